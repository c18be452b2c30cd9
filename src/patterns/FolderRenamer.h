// Proposing a new name for the folder being browsed from the tags of one of its songs, and renaming it.
// Holds the dialog's state with no widget.
#pragma once

#include "metadata/Song.h"
#include "platform/IniDocument.h"

#include <QChar>
#include <QString>
#include <QStringList>

class TFolderRenamer {
public:
    // Reads "Main"/"RSymbol" and "Main"/"MaskDir" and computes the first proposal.
    TFolderRenamer(const TSong& song, const TIniDocument& ini);

    const TSong& Song() const { return FSong; }
    QChar ReplaceSymbol() const { return FReplaceSymbol; }
    // The replacement-symbol question, as on the renaming page; recomputes the name when taken.
    bool SetReplaceSymbol(const QString& answer, TIniDocument* ini, QString* message = nullptr);

    const QString& Mask() const { return FMask; }
    void SetMask(const QString& mask);
    const QString& NewName() const { return FNewName; }
    // Typing in the edit: characters file names may not hold become the replacement symbol at once.
    void SetNewName(const QString& typed);
    // Recomputes the name from the mask and appends one ending (an empty ending only recomputes).
    void AppendEnding(const QString& ending);
    static QStringList Endings();

    bool CanRename() const { return !FNewName.trimmed().isEmpty(); }
    // Renames Folder (a path, with or without trailing separator) to its parent plus the trimmed new name;
    // on success Folder becomes the new path and the mask is stored in "Main"/"MaskDir". Never replaces
    // an existing folder or file; on failure Error is "Ошибка " and the system's reason.
    bool Rename(QString& folder, TIniDocument* ini, QString* error = nullptr);

private:
    void Compute();

    TSong FSong;
    QChar FReplaceSymbol = QLatin1Char('_');
    QString FMask;
    QString FNewName;
};
