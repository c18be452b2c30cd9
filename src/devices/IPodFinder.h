// Finding iPods: a mounted file system whose root holds "iPod_Control". The list is read again whenever the
// drive watch reports a change (Rescan), and the finder says when it changed.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct TMountEntry {
    QString Device;   // "/dev/sdb1"
    QString Mount;    // "/media/user/IPOD"
};

// The lines of a mount table ("/proc/self/mounts" format: device, folder, type, options, two numbers);
// octal escapes such as "\040" for a space are decoded. Lines with fewer than two fields are skipped.
QVector<TMountEntry> ParseMountTable(const QByteArray& text);
// True when Folder holds a folder "iPod_Control" (any letter case, as FAT file systems show it).
bool IsIPodFolder(const QString& folder);
// The device mounted at Mount according to the system's mount table; empty when it is not a mount point.
QString MountedDevice(const QString& mount, const QString& table = QStringLiteral("/proc/self/mounts"));

class TIPodFinder {
public:
    // Table is the mount table to read (tests give their own file).
    explicit TIPodFinder(const QString& table = QStringLiteral("/proc/self/mounts")) : FTable(table) {}

    // Folders watched besides the mount table (a folder given on the command line, or by tests).
    void AddFolder(const QString& folder);
    void RemoveFolder(const QString& folder);

    // Reads the mounted file systems again; calls Changed when the set of iPod folders differs from the
    // last one. Returns true when it did.
    bool Rescan();
    // The iPod folders found by the last Rescan, in mount-table order, then the added folders.
    const QStringList& Folders() const { return FFolders; }

    std::function<void(const QStringList& folders)> Changed;

private:
    QString FTable;
    QStringList FExtra;
    QStringList FFolders;
};
