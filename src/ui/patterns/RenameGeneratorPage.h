// The operation page "Имя файла": new file names for the selected songs from their tags or from the lines
// of a text file, previewed in the song list's first column; on a cue sheet, new audio file references.
#pragma once

#include "patterns/RenameGenerator.h"
#include "ui/patterns/PatternPage.h"

class QLineEdit;
class QSpinBox;
class TIniDocument;
class TMaskFilePanel;

class TRenameGeneratorPage : public TPatternPage {
    Q_OBJECT
public:
    // Settings: masks, "FrmNmTrk" and "RSymbol" (the settings document when null); Rules: the rule file.
    explicit TRenameGeneratorPage(TIniDocument* settings = nullptr, const TIniDocument* rules = nullptr,
                                  QWidget* parent = nullptr);

    // Files: the segmented button, the track number and tool bar, the rules; a cue sheet: only the cue edit.
    void SetInterfaceMode(TInterfaceMode mode) override;
    void SelectPage(int page);
    void SetTrackWidth(int width);
    // "Замена недопустимых символов": the question, then the preview again.
    void NotAdmissibleSymbolsClick();
    // Typing in the cue edit.
    void CueEditChanged(const QString& text);
    TRenameGenerator& Logic() { return FLogic; }

    // Renames the selected songs' files to their previewed names (or, on a cue sheet, gives their tracks
    // the cue edit's reference); the songs follow. One box names the failures; true when none.
    bool RenameFiles(TSongListView* list, TSongs& songs);
    bool RunAction(TSongListView* list, TSongs& songs) override { return RenameFiles(list, songs); }

    // PageButtons: "Тег файла", "Импорт"; the cue page has none.
    TMaskFilePanel* frMaskFile = nullptr;
    QList<QToolButton*> TrackButtons;   // spTrackParam_x, _0x, _00x
    QLineEdit* edCue = nullptr;
    QToolButton* bCueBrowse = nullptr;
    QToolButton* tbNotAdmissibleSymbols = nullptr;
    QToolButton* tbUnicodeCharsUse = nullptr;
    QToolButton* tbCutFileName = nullptr;
    QSpinBox* seCutLength = nullptr;

private:
    void TakeControls() override;
    // The new names in the first column; the cue edit as the logic leaves it.
    void ShowPreview(TSongListView* list, const TSongs& songs, const TSongListRows& rows) override;
    void CueBrowseClick();
    // The folder of the loaded cue sheet in cue mode, else empty.
    QString CueFolder() const;
    TIniDocument& Settings() const;

    TRenameGenerator FLogic;
    TIniDocument* FSettings;
    QWidget* FToolBar = nullptr;
    bool ReadNow = false;
};
