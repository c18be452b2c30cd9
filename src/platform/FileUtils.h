// Small path and file helpers shared by the browser, renaming, conversion and the tools runner.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The native separator; the helpers below speak of it where the pages speak of "\".
QChar PathSeparator();

// Trims blanks, turns foreign separators into the native one, collapses doubled separators and removes
// one trailing separator. The root folder stays as it is; an empty text stays empty.
QString NormalizePath(const QString& path);
// The path without its last component, every remaining component followed by a separator;
// a path of one component comes back unchanged.
QString ParentFolderPath(const QString& path);
// The nine characters that file names may not hold: " * / : < > ? \ |
bool IsNotAdmissibleChar(QChar c);
void ReplaceNotAdmissible(QString& text, QChar replacement);
// Path itself when nothing exists there, else the first free "name (N).ext", N from 1.
QString UniqueFileName(const QString& path);
// True for the root of a file system ("/" here; "C:\" on Windows).
bool IsDriveRoot(const QString& path);
// This platform has no 8.3 names: the path itself without trailing separator, empty when nothing is there.
QString ShortPathName(const QString& path);
// Creates an empty file when none exists; true when a file exists afterwards.
bool EnsureFileExists(const QString& path);
// Deletes files and folders (recursively) without asking; the last component may hold wildcards.
// True when everything matched is gone.
bool DeletePath(const QString& path);
// Copies files and folders; the last component of Source may hold wildcards. Into an existing folder,
// entries keep their names; a name already taken gets the next free "name (N)" instead of replacing it.
bool CopyPath(const QString& source, const QString& destination);
// Deletes every file directly in Folder whose modification time is not later than Limit; returns the count.
int DeleteOlderFiles(const QString& folder, const QDateTime& limit);
// Lower-case extension with its dot, taken after the last separator (".mp3"); empty when there is none.
QString LowerExtension(const QString& fileName);
// The name after the last separator.
QString FileNameOnly(const QString& path);

// Moves From to To unless something exists at To (check and move are one step where the file system
// allows it); the move is recorded in the undo batch being recorded before it is made, and a journal that
// cannot be written refuses it. On failure Error gets the system's text. Works for folders too.
bool RenameNoReplace(const QString& from, const QString& to, QString* error = nullptr);
// True when both paths name one existing file (the same file under another letter case, or a link).
bool IsSameFile(const QString& a, const QString& b);
// True when the file or folder at Path lies on a network file system (NFS, SMB, a FUSE one such as sshfs, 9p,
// ...), where every call waits for a round trip and many can be in flight at once.
bool OnNetworkFileSystem(const QString& path);
