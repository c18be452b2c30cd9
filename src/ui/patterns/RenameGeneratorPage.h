// The operation page "Имя файла": new file names for the selected songs from their tags or from the lines
// of a text file, previewed in the song list's first column; on a cue sheet, new audio file references.
#pragma once

#include "patterns/RenameGenerator.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class TIniDocument;
class TSongListView;
class TImportFilePanel;
class TMaskFilePanel;
class TRegRepPanel;

class TRenameGeneratorPage : public QWidget {
    Q_OBJECT
public:
    // Settings: masks, "FrmNmTrk" and "RSymbol" (the settings document when null); Rules: the rule file.
    explicit TRenameGeneratorPage(TIniDocument* settings = nullptr, const TIniDocument* rules = nullptr,
                                QWidget* parent = nullptr);

    void ReadFiles(TSongListView* list, const TSongs& songs);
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

    QList<QToolButton*> PageButtons;     // "Тег файла", "Импорт"
    QStackedWidget* Pages = nullptr;
    TMaskFilePanel* frMaskFile = nullptr;
    QList<QToolButton*> TrackButtons;    // spTrackParam_x, _0x, _00x
    TImportFilePanel* frImport = nullptr;
    QLineEdit* edCue = nullptr;
    QToolButton* bCueBrowse = nullptr;
    QToolButton* tbNotAdmissibleSymbols = nullptr;
    QToolButton* tbUnicodeCharsUse = nullptr;
    QToolButton* tbCutFileName = nullptr;
    QSpinBox* seCutLength = nullptr;
    TRegRepPanel* frRegRep = nullptr;

private:
    void Recompute();
    // The controls read into the logic, as every preview and rename takes them.
    void TakeControls();
    void ControlsChanged();
    void CueBrowseClick();
    // The folder of the loaded cue sheet in cue mode, else empty.
    QString CueFolder() const;
    TIniDocument& Settings() const;

    TRenameGenerator FLogic;
    TIniDocument* FSettings;
    QWidget* FSegments = nullptr;
    QWidget* FToolBar = nullptr;
    QPointer<TSongListView> ListViewGlobal;   // the list may go with its source page
    TSongs SongsGlobal;
    bool ReadNow = false;
};
