/*
 * Path helpers for the rest of the program. They normalize and split paths with the platform
 * separator, and make names admissible and unique. Delete and copy accept wildcards through
 * WildcardMatches, which expands a last component holding * or ? into the matching entries of its
 * folder. Copies never write over existing files; those get numbered names from UniqueFileName.
 * RenameNoReplace moves a file without replacing another, recording the move in the undo journal
 * before it starts and closing the record afterwards. IsSameFile and OnNetworkFileSystem answer
 * from lstat and statfs.
 */
#include "platform/FileUtils.h"

#include "platform/NewFile.h"

#include "platform/UndoJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/vfs.h>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

QChar PathSeparator() { return QDir::separator(); }

namespace {

// On Windows a forward slash also separates names, and NormalizePath turns it into PathSeparator.
bool IsForeignSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/');
#else
    Q_UNUSED(c);
    return false;   // a backslash is an ordinary character in names here
#endif
}

// Without wildcards the path alone matches when it exists, and a dangling symlink counts as
// existing. With wildcards, hidden and system entries match too, sorted by name ignoring case.
// Only the last component is a pattern; the folder part is taken literally.
QStringList WildcardMatches(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) {
        if (info.exists() || info.isSymLink())
            return {path};
        return {};
    }
    QDir folder = info.dir();
    QStringList result;
    const auto entries = folder.entryInfoList({name},
                                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& e : entries)
        result << e.filePath();
    return result;
}

// Folders are rebuilt with mkpath and filled entry by entry. A symlink to a folder is not recursed
// into but handed to QFile::copy. One failing entry does not stop the rest, because the call
// stands before && ok.
bool CopyOne(const QFileInfo& from, const QString& to)
{
    if (from.isDir() && !from.isSymLink()) {
        if (!QDir().mkpath(to))
            return false;
        bool ok = true;
        const auto entries =
            QDir(from.filePath()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& e : entries) {
            const QString target = QDir(to).filePath(e.fileName());
            // An existing file in the target gets a numbered name, while an existing folder is
            // merged into.
            ok = CopyOne(e, QFileInfo::exists(target) && !e.isDir() ? UniqueFileName(target) : target) && ok;
        }
        return ok;
    }
    return QFile::copy(from.filePath(), to);
}

}   // namespace

// Trims, then collapses repeated separators and drops a trailing one unless the path is one
// character or a drive root. Example: "  /a//b/ " becomes "/a/b".
QString NormalizePath(const QString& path)
{
    const QChar sep = PathSeparator();
    QString s = path.trimmed();
    for (QChar& c : s)
        if (IsForeignSeparator(c))
            c = sep;
    const QString doubled = QString(2, sep);
    // A single replace pass is not enough: "///" becomes "//" after one pass, so the loop repeats
    // until no doubled separator is left.
    while (s.contains(doubled))
        s.replace(doubled, QString(sep));
    if (s.size() > 1 && s.endsWith(sep) && !IsDriveRoot(s))
        s.chop(1);
    return s;
}

// Keeps a trailing separator. For example, "/a/b/c" splits into "", a, b, c and yields "/a/b/",
// and "a/b/" yields "a/". A path of one component, such as "x" or "x/", comes back unchanged.
QString ParentFolderPath(const QString& path)
{
    const QChar sep = PathSeparator();
    QStringList parts = path.split(sep);
    if (parts.size() <= 1)
        return path;
    if (parts.last().isEmpty())
        parts.removeLast();
    if (parts.size() <= 1)
        return path;
    parts.removeLast();
    QString result;
    for (const QString& p : parts)
        result += p + sep;
    return result;
}

bool IsNotAdmissibleChar(QChar c)
{
    switch (c.unicode()) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: return false;
    }
}

void ReplaceNotAdmissible(QString& text, QChar replacement)
{
    for (QChar& c : text)
        if (IsNotAdmissibleChar(c))
            c = replacement;
}

// Has no upper bound: it returns the first n whose NumberedFileName is free. A dangling link
// counts as taken.
QString UniqueFileName(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    for (int n = 1;; ++n) {
        QString candidate = NumberedFileName(path, n);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// Only an absolute path whose cleaned form is a root counts, so a relative "." is never a drive
// root.
bool IsDriveRoot(const QString& path)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return false;
    return QDir::isAbsolutePath(p) && QDir(QDir::cleanPath(p)).isRoot();
}

// Drops one trailing separator, except from a one-character path, and returns empty when the
// result does not exist.
QString ShortPathName(const QString& path)
{
    QString p = path;
    if (p.size() > 1 && p.endsWith(PathSeparator()))
        p.chop(1);
    return QFileInfo::exists(p) ? p : QString();
}

bool EnsureFileExists(const QString& path)
{
    if (QFileInfo(path).isFile())
        return true;
    QFile f(path);
    // NewOnly never truncates a file created meanwhile. The second isFile turns that race into
    // success, while a folder at the path stays a failure.
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo(path).isFile();
}

// Folders are removed recursively and symlinks are removed themselves, not followed. Every match
// is attempted even after a failure.
bool DeletePath(const QString& path)
{
    bool ok = true;
    for (const QString& match : WildcardMatches(path)) {
        const QFileInfo info(match);
        if (info.isDir() && !info.isSymLink())
            ok = QDir(match).removeRecursively() && ok;
        else
            ok = QFile::remove(match) && ok;
    }
    return ok;
}

bool CopyPath(const QString& source, const QString& destination)
{
    const QStringList matches = WildcardMatches(source);
    if (matches.isEmpty())
        return false;
    // Copies into destination as a folder when it is one, when several entries match, or when the
    // name holds '*'. A '?' pattern with one match is copied to destination itself.
    const bool intoFolder = QFileInfo(destination).isDir() || matches.size() > 1 ||
                            QFileInfo(source).fileName().contains(QLatin1Char('*'));
    if (intoFolder && !QDir().mkpath(destination))
        return false;
    bool ok = true;
    for (const QString& m : matches) {
        const QFileInfo from(m);
        QString to = intoFolder ? QDir(destination).filePath(from.fileName()) : destination;
        // An existing target is renamed with a number, unless a folder is copied onto a folder,
        // which CopyOne merges.
        if (QFileInfo::exists(to) && !(from.isDir() && QFileInfo(to).isDir()))
            to = UniqueFileName(to);
        ok = CopyOne(from, to) && ok;
    }
    return ok;
}

// Removes only files directly in folder, hidden ones included, modified at or before limit, and
// returns how many were removed.
int DeleteOlderFiles(const QString& folder, const QDateTime& limit)
{
    int count = 0;
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries)
        if (e.lastModified() <= limit && QFile::remove(e.filePath()))
            ++count;
    return count;
}

// Keeps the dot and lowercases, so "Song.MP3" gives ".mp3". A dot before the last separator, as in
// "a.b/c", gives empty.
QString LowerExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep = qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(PathSeparator()));
    if (dot < 0 || dot < sep)
        return {};
    return fileName.mid(dot).toLower();
}

// Without any separator the whole path is the name.
QString FileNameOnly(const QString& path)
{
    const qsizetype sep = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(PathSeparator()));
    return path.mid(sep + 1);
}

bool RenameNoReplace(const QString& from, const QString& to, QString* error)
{
    const auto fail = [&](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // Recorded before the move: a process killed during it leaves a record the next start can act on.
    quint64 token = 0;
    if (!JournalRenameBegin(from, to, token, error))
        return false;
    const auto failMove = [&](int code) {
        JournalRenameEnd(token, false);
        return fail(code);
    };
    bool moved = false;
#if defined(Q_OS_LINUX) && defined(SYS_renameat2)
    // EINVAL or ENOSYS means the file system or kernel lacks the call, and the code falls back
    // below. Any other error ends the move.
    if (::syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), 1 /* RENAME_NOREPLACE */) == 0)
        moved = true;
    else if (errno != EINVAL && errno != ENOSYS)
        return failMove(errno);
#endif
    if (!moved) {
        // A file system without the atomic form: look first, then move.
        struct stat st;
        // Using lstat means a dangling link at the destination still blocks the move. When the
        // destination already names the same file as from, the move goes on.
        if (::lstat(dst.constData(), &st) == 0 && !IsSameFile(from, to))
            return failMove(EEXIST);
        if (std::rename(src.constData(), dst.constData()) != 0)
            return failMove(errno);
    }
    // Every failure after JournalRenameBegin goes through failMove, so the record is always closed
    // with the outcome.
    JournalRenameEnd(token, true);
    return true;
}

bool IsSameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    // Links are compared themselves, not their targets, and a missing path gives false.
    if (::lstat(QFile::encodeName(a).constData(), &sa) != 0 || ::lstat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool OnNetworkFileSystem(const QString& path)
{
    // The kernel's magic numbers of the file systems whose calls go over a network.
    constexpr unsigned long kNetwork[] = {
        0x6969,       // NFS
        0x517B,       // SMB
        0xFF534D42,   // CIFS
        0xFE534D42,   // SMB2
        0x65735546,   // FUSE (sshfs, rclone, gvfs, ...)
        0x01021997,   // 9p
        0x00C36400,   // Ceph
        0x6B414653,   // AFS
        0x5346414F,   // OpenAFS
        0x73757245,   // Coda
        0x564C,       // NCP
        0x0BD00BD0,   // Lustre
        0x01161970,   // GFS2
        0x7461636F,   // OCFS2
    };
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    // The width and sign of f_type vary. Going through unsigned int keeps values like 0xFF534D42
    // equal to the table entries even when f_type is a negative signed value.
    const auto type = static_cast<unsigned long>(static_cast<unsigned int>(fs.f_type));
    return std::find(std::begin(kNetwork), std::end(kNetwork), type) != std::end(kNetwork);
}
