// The operation page "Имя файла в тег": the selected songs' tags filled from their file names, from a
// string built of their own tags, or from the lines of a text file, previewed in the song list.
#pragma once

#include "patterns/TagGenerator.h"
#include "ui/patterns/PatternPage.h"

class TIniDocument;
class TMaskFilePanel;

class TTagGeneratorPage : public TPatternPage {
    Q_OBJECT
public:
    // Settings holds the stored masks (the settings document when null); Rules the rule file (shared when null).
    explicit TTagGeneratorPage(TIniDocument* settings = nullptr, const TIniDocument* rules = nullptr,
                               QWidget* parent = nullptr);

    // Writes the previewed fields of the selected songs; the songs take them on success. True when every
    // song was saved; otherwise one box names the failures.
    bool SaveFiles(TSongListView* list, TSongs& songs);
    bool RunAction(TSongListView* list, TSongs& songs) override { return SaveFiles(list, songs); }
    void SetInterfaceMode(TInterfaceMode mode) override;
    TInterfaceMode InterfaceMode() const { return FLogic.Mode; }
    // The segmented button: button I of the ones the mode offers.
    void SelectButton(int button);
    TTagSourcePage Page() const { return FLogic.Page; }
    TTagGenerator& Logic() { return FLogic; }

    TMaskFilePanel* frFileNameMask = nullptr;   // "Имя файла"
    TMaskFilePanel* frTagString = nullptr;      // "Из тега": the string built from the tags
    TMaskFilePanel* frTagMask = nullptr;        // "Из тега": its mask
    TMaskFilePanel* frImportMask = nullptr;     // "Импорт": the mask of each line

private:
    void PageChanged();
    // The four masks.
    void TakeControls() override;
    // The first column's title and caption, the six tag columns.
    void ShowPreview(TSongListView* list, const TSongs& songs, const TSongListRows& rows) override;

    TTagGenerator FLogic;
};
