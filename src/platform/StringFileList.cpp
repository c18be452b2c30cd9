#include "platform/StringFileList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace {

// "*.*" means every name, as it always has, even names without a dot.
QString ExpandMask(const QString& piece) { return piece == QLatin1String("*.*") ? QStringLiteral("*") : piece; }

}  // namespace

void SortFileNames(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
}

void TStringFileList::SetDirectory(const QString& directory)
{
    FDirectory = directory;
    Refresh();
}

void TStringFileList::SetMask(const QString& mask)
{
    FMask = mask;
    Refresh();
}

void TStringFileList::SetFileType(TFileKind kind)
{
    FFileType = kind;
    Refresh();
}

void TStringFileList::Refresh()
{
    FItems.clear();
    FReadable = true;
    FError.clear();
    if (FDirectory.isEmpty())
        return;
    const QFileInfo info(FDirectory);
    if (!info.isDir())
        return;
    // QDir hides why a folder could not be read; ask the system once.
    if (DIR* d = ::opendir(QFile::encodeName(FDirectory).constData())) {
        ::closedir(d);
    } else {
        FReadable = false;
        FError = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    FDirectory = info.canonicalFilePath().isEmpty() ? FDirectory : QDir::toNativeSeparators(info.canonicalFilePath());
    const QDir dir(FDirectory);
    const QDir::Filters filters = (FFileType == TFileKind::Directory ? QDir::Dirs : QDir::Files) |
                                  QDir::NoDotAndDotDot;  // hidden entries (".name") stay hidden, as they do in a file manager
    QStringList seen;
    for (const QString& raw : FMask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList names = dir.entryList({ExpandMask(raw.trimmed())}, filters, QDir::NoSort);
        for (const QString& n : names)
            FItems << n;
    }
    FItems.removeDuplicates();
    SortFileNames(FItems);
}
