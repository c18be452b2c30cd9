#include "platform/StringFileList.h"

#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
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

QStringList LowerMasks(const QString& mask)
{
    QStringList masks;
    for (const QString& raw : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        masks << ExpandMask(raw.trimmed()).toLower();
    return masks;
}

bool MatchesAny(const QStringList& masks, const QString& name)
{
    if (masks.size() == 1 && masks.first() == QLatin1String("*"))
        return true;
    const QString lower = name.toLower();
    return std::any_of(masks.begin(), masks.end(), [&](const QString& mask) { return WildcardMatch(mask, lower); });
}

bool FileNameLess(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

}   // namespace

TEntryKind ListedEntryKind(int folder, const char* name, unsigned char type, bool& isLink)
{
    isLink = type == DT_LNK;
    if (type == DT_DIR)
        return TEntryKind::Folder;
    if (type == DT_REG)
        return TEntryKind::File;
    struct stat st {};
    if (type == DT_UNKNOWN) {
        // One look without following tells a link from the rest.
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return TEntryKind::Other;
        isLink = S_ISLNK(st.st_mode);
    } else if (!isLink) {
        return TEntryKind::Other;   // devices, pipes, sockets
    }
    if (isLink && ::fstatat(folder, name, &st, 0) != 0)
        return TEntryKind::Other;   // a dangling link
    return S_ISDIR(st.st_mode) ? TEntryKind::Folder : S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Other;
}

void SortFileNames(QStringList& names) { std::stable_sort(names.begin(), names.end(), FileNameLess); }

TFolderContents ReadFolderContents(const QString& directory, const QString& fileMask, const QString& folderMask,
                                   bool realPath)
{
    TFolderContents contents;
    if (directory.isEmpty())
        return contents;
    const QByteArray path = QFile::encodeName(directory);
    // One pass of readdir for folders and files together, with our own wildcard test: QDir compiles a
    // regular expression per mask and pays for it on every folder of a large library.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.constData(), realPath ? flags | O_NOFOLLOW : flags);
    if (fd < 0 && realPath && (errno == ELOOP || errno == ENOTDIR)) {
        realPath = false;   // it became a link since its parent was read (ENOTDIR beside O_DIRECTORY)
        fd = ::open(path.constData(), flags);
    }
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            contents.Readable = false;
            contents.Error = QString::fromLocal8Bit(std::strerror(error));
        }
        return contents;
    }
    const QStringList fileMasks = LowerMasks(fileMask);
    const QStringList folderMasks = LowerMasks(folderMask);
    std::vector<std::pair<QString, bool>> folders;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;   // ".", ".." and hidden entries
        bool isLink = false;
        const TEntryKind kind = ListedEntryKind(::dirfd(dir), entry->d_name, entry->d_type, isLink);
        const QStringList& masks = kind == TEntryKind::Folder ? folderMasks : fileMasks;
        if (kind == TEntryKind::Other || masks.isEmpty())
            continue;
        QString name = QFile::decodeName(entry->d_name);
        if (!MatchesAny(masks, name))
            continue;
        if (kind == TEntryKind::Folder)
            folders.emplace_back(std::move(name), isLink);
        else
            contents.Files << std::move(name);
    }
    ::closedir(dir);
    contents.Directory = directory;
    if (!realPath) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            contents.Directory = QFile::decodeName(resolved);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return FileNameLess(a.first, b.first); });
    contents.Folders.reserve(qsizetype(folders.size()));
    contents.FolderIsLink.reserve(qsizetype(folders.size()));
    for (auto& [name, isLink] : folders) {
        contents.Folders << std::move(name);
        contents.FolderIsLink << isLink;
    }
    SortFileNames(contents.Files);
    return contents;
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
    const bool folders = FFileType == TFileKind::Directory;
    TFolderContents contents = ReadFolderContents(FDirectory, folders ? QString() : FMask, folders ? FMask : QString());
    FReadable = contents.Readable;
    FError = contents.Error;
    if (!contents.Directory.isEmpty())
        FDirectory = contents.Directory;
    FItems = std::move(folders ? contents.Folders : contents.Files);
}
