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
