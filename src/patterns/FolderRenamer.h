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
    // The folder as the renaming takes it: absolute, links followed, no "." or ".." left; empty when there is
    // no such folder. Every caller resolves it once, before anything else.
    static QString ResolveFolder(const QString& folder);
    // The first audio file of Folder (in listing order) whose song reads: audio found or tags in it. False when
    // none does.
    static bool FirstReadableSong(const QString& folder, TSong& song);
    // True when the song read from the file holds something: audio properties or a tag field.
    static bool SongReads(const TSong& song);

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
    // Why the proposed name may not be used, or empty: a name made by the mask when every field the mask
    // names is empty in the song (an unreadable file would name the folder "-").
    QString Refusal() const;
    // Renames Folder (a path, with or without trailing separator, resolved by ResolveFolder) to its parent plus
    // the trimmed new name;
    // on success Folder becomes the new path and the mask is stored in "Main"/"MaskDir". Never replaces
    // an existing folder or file; on failure Error is "Ошибка " and the system's reason.
    bool Rename(QString& folder, TIniDocument* ini, QString* error = nullptr);

private:
    void Compute();

    TSong FSong;
    QChar FReplaceSymbol = QLatin1Char('_');
    QString FMask;
    QString FNewName;
    bool FTyped = false;   // the name was typed, not made by the mask
};
