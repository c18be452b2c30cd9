// The operation page "Имя файла": new file names for the selected songs from their tags or from the lines
// of a text file, previewed in the song list's first column; on a cue sheet, new audio file references.
#pragma once

#include "patterns/RenameGenerator.h"
#include "ui/patterns/PatternPage.h"

class QLineEdit;
class QSpinBox;
class TIniDocument;
class TSongListView;
class TMaskFilePanel;

class TRenameGeneratorPage : public TPatternPage {
    Q_OBJECT
public:
    // Settings: masks, "FrmNmTrk" and "RSymbol" (the settings document when null); Rules: the rule file.
    explicit TRenameGeneratorPage(TIniDocument* settings = nullptr, const TIniDocument* rules = nullptr,
                                QWidget* parent = nullptr);

    void ReadFiles(TSongListView* list, const TSongs& songs) override;
    // Renames the selected songs' files to their previewed names (or, on a cue sheet, gives their tracks
    // the cue edit's reference); the songs follow. One box names the failures; true when none.
    bool RenameFiles(TSongListView* list, TSongs& songs);
    void SetInterfaceMode(TInterfaceMode mode);
    void SelectPage(int page);
    void SetTrackWidth(int width);
    // "Замена недопустимых символов": the question, then the preview again.
    void NotAdmissibleSymbolsClick();
    // Typing in the cue edit.
    void CueEditChanged(const QString& text);
    TRenameGenerator& Logic() { return FLogic; }

    // PageButtons: "Тег файла", "Импорт"; the cue page has none.
    TMaskFilePanel* frMaskFile = nullptr;
    QList<QToolButton*> TrackButtons;    // spTrackParam_x, _0x, _00x
    QLineEdit* edCue = nullptr;
    QToolButton* bCueBrowse = nullptr;
    QToolButton* tbNotAdmissibleSymbols = nullptr;
    QToolButton* tbUnicodeCharsUse = nullptr;
    QToolButton* tbCutFileName = nullptr;
    QSpinBox* seCutLength = nullptr;

private:
    // The controls read into the logic, as every preview and rename takes them.
    void TakeControls();
    void ControlsChanged();
    void CueBrowseClick();
    // The folder of the loaded cue sheet in cue mode, else empty.
    QString CueFolder() const;
    TIniDocument& Settings() const;

    TRenameGenerator FLogic;
    TIniDocument* FSettings;
    QWidget* FToolBar = nullptr;
    bool ReadNow = false;
};
