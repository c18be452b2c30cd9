// A sorted listing of one folder by name masks ("*.mp3;*.flac"), names only.
#pragma once

#include <QString>
#include <QStringList>

enum class TFileKind { Normal, Directory };

class TStringFileList {
public:
    TStringFileList() = default;

    // Changing any of the three re-reads the list at once. A folder that does not exist gives an empty
    // list; Readable() then tells why.
    void SetDirectory(const QString& directory);
    void SetMask(const QString& mask);
    void SetFileType(TFileKind kind);

    const QString& Directory() const { return FDirectory; }
    const QString& Mask() const { return FMask; }
    TFileKind FileType() const { return FFileType; }
    const QStringList& Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }
    const QString& operator[](int i) const { return FItems.at(i); }
    // False when the folder exists but could not be opened; ErrorString says why.
    bool Readable() const { return FReadable; }
    const QString& ErrorString() const { return FError; }

private:
    void Refresh();

    QString FDirectory;
    QString FMask = QStringLiteral("*.*");
    TFileKind FFileType = TFileKind::Normal;
    QStringList FItems;
    bool FReadable = true;
    QString FError;
};

// Sort order of every listing: text order without regard to case.
void SortFileNames(QStringList& names);

// What an entry of a folder listing is. Type is the entry's d_type (DT_UNKNOWN where the file system does not
// say); the entry is looked at only when the type does not tell. A link counts as what it points to and sets
// IsLink; a dangling link, a device, a pipe or a socket is Other.
enum class TEntryKind { Other, File, Folder };
TEntryKind ListedEntryKind(int folder, const char* name, unsigned char type, bool& isLink);

// One reading of a folder for a walk: its visible subfolders and the files matching a mask, each in listing
// order. Hidden names (a leading dot) are left out; a symbolic link counts as what it points to, and a link to
// a folder is marked so that a walk can keep out of loops.
struct TFolderContents {
    QString Directory;   // the folder's real path (as given when it cannot be resolved); empty when unread
    QStringList Folders;
    QList<bool> FolderIsLink;   // beside Folders
    QStringList Files;
    // False when the folder exists but could not be opened; Error says why. A folder that does not exist
    // reads as empty.
    bool Readable = true;
    QString Error;
};

// RealPath: Directory is known to be its own real path (a subfolder that is no link, below a real path), so
// it is not resolved again; should it have become a link meanwhile, it is resolved after all.
TFolderContents ReadFolderContents(const QString& directory, const QString& fileMask,
                                   const QString& folderMask = QStringLiteral("*"), bool realPath = false);
