// The dialog "Имя папки" behind the browser's "Переименовать текущую папку": a new name for the folder
// from the tags of one of its songs through a folder mask, an ending if wanted, and the renaming.
#pragma once

#include "patterns/FolderRenamer.h"

#include <QDialog>

class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TMaskFilePanel;

class TRenameDirDialog : public QDialog {
    Q_OBJECT
public:
    // Settings: "RSymbol", "MaskDir" and the stored masks (the settings document when null).
    TRenameDirDialog(const QString& folder, const TSong& song, TIniDocument* settings = nullptr,
                     QWidget* parent = nullptr);

    // The folder's path after the dialog (resolved: absolute, links followed): the new one when it was renamed.
    const QString& Folder() const { return FFolder; }
    void AppendEnding(const QString& ending);
    void ReplaceSymbolClick();
    // "Переименовать": renames, closes on success; on failure says why and stays open.
    void RenameClick();
    const TFolderRenamer& Logic() const { return FLogic; }

    TMaskFilePanel* frMaskFile = nullptr;
    QLineEdit* edNewName = nullptr;
    QToolButton* bEndings = nullptr;
    QMenu* pmEndings = nullptr;
    QToolButton* bReplaceSymbol = nullptr;
    QPushButton* bRename = nullptr;

private:
    void ShowName();
    void NameEdited(const QString& text);
    TIniDocument& Settings() const;

    TIniDocument* FSettings;
    TFolderRenamer FLogic;
    QString FFolder;
};

// The browser's handler: shows the dialog for Folder and Song; returns the new folder path, or an empty
// text when the folder was not renamed.
QString RenameFolderDialog(QWidget* parent, const QString& folder, const TSong& song, TIniDocument* settings = nullptr);
