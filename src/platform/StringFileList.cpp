#include "platform/StringFileList.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// "*.*" means every name, as it always has, even names without a dot.
QString ExpandMask(const QString& piece) { return piece == QLatin1String("*.*") ? QStringLiteral("*") : piece; }

// "*" any run, "?" one character; both texts already in lower case.
bool WildcardMatch(QStringView mask, QStringView name)
{
    qsizetype m = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            star = m++;
            resume = n;
        } else if (star >= 0) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

}   // namespace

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
    const QByteArray path = QFile::encodeName(FDirectory);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // One pass of readdir with our own wildcard test: QDir compiles a regular expression per mask and
    // pays for it on every folder of a large library.
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        FReadable = false;
        FError = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    QStringList masks;
    for (const QString& raw : FMask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        masks << ExpandMask(raw.trimmed()).toLower();
    const bool wantDirs = FFileType == TFileKind::Directory;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;   // ".", ".." and hidden entries
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat es {};
            if (::fstatat(::dirfd(dir), name, &es, 0) != 0)
                continue;
            isDir = S_ISDIR(es.st_mode);
            if (!isDir && !S_ISREG(es.st_mode))
                continue;
        } else if (!isDir && entry->d_type != DT_REG) {
            continue;
        }
        if (isDir != wantDirs)
            continue;
        const QString fileName = QFile::decodeName(name);
        const QString lower = fileName.toLower();
        for (const QString& mask : masks)
            if (WildcardMatch(mask, lower)) {
                FItems << fileName;
                break;
            }
    }
    ::closedir(dir);
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved))
        FDirectory = QFile::decodeName(resolved);
    SortFileNames(FItems);
}
