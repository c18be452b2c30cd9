// Mount table reading and the iPod folder test.
#include "devices/IPodFinder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// "\040" stands for a space, "\011" a tab, "\012" a newline and "\134" a backslash.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char((a - '0') * 64 + (b - '0') * 8 + (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QFile::decodeName(out);
}

}   // namespace

QVector<TMountEntry> ParseMountTable(const QByteArray& text)
{
    QVector<TMountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[0].isEmpty() || fields[1].isEmpty())
            continue;
        entries.append({Unescape(fields[0]), Unescape(fields[1])});
    }
    return entries;
}

bool IsIPodFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(QStringLiteral("iPod_Control"))).isDir())
        return true;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name.compare(QLatin1String("iPod_Control"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString MountedDevice(const QString& mount, const QString& table)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString wanted = QDir::cleanPath(mount);
    QString device;
    // The last entry wins: a later mount over the same folder hides the earlier one.
    for (const TMountEntry& e : ParseMountTable(file.readAll())) {
        if (QDir::cleanPath(e.Mount) == wanted)
            device = e.Device;
    }
    return device;
}

void TIPodFinder::AddFolder(const QString& folder)
{
    if (!FExtra.contains(folder))
        FExtra.append(folder);
}

void TIPodFinder::RemoveFolder(const QString& folder) { FExtra.removeAll(folder); }

bool TIPodFinder::Rescan()
{
    QStringList found;
    QFile file(FTable);
    if (!FTable.isEmpty() && file.open(QIODevice::ReadOnly)) {
        for (const TMountEntry& e : ParseMountTable(file.readAll())) {
            // Pseudo file systems never hold an iPod and some of them are slow to list.
            if (!e.Device.startsWith(QLatin1Char('/')))
                continue;
            if (!found.contains(e.Mount) && IsIPodFolder(e.Mount))
                found.append(e.Mount);
        }
    }
    for (const QString& folder : FExtra) {
        if (!found.contains(folder) && IsIPodFolder(folder))
            found.append(folder);
    }
    if (found == FFolders)
        return false;
    FFolders = found;
    if (Changed)
        Changed(FFolders);
    return true;
}
