#include "platform/StringFileList.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

TEST(StringFileList, MasksKindsAndCaseInsensitiveOrder)
{
    QTemporaryDir dir;
    for (const char* name : {"b.mp3", "A.MP3", "c.flac", "notes.txt", ".hidden.mp3", "noext"})
        ASSERT_TRUE(WriteFileBytes(dir.filePath(QString::fromLatin1(name)), "x"));
    QDir(dir.path()).mkdir(QStringLiteral("Zeta"));
    QDir(dir.path()).mkdir(QStringLiteral("alpha"));

    TStringFileList list;
    list.SetMask(QStringLiteral("*.mp3;*.flac"));
    list.SetDirectory(dir.path());
    EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("A.MP3"), QStringLiteral("b.mp3"), QStringLiteral("c.flac")}));

    list.SetMask(QStringLiteral("*.*"));
    EXPECT_EQ(list.Count(), 5);   // every visible file, names without a dot too

    list.SetFileType(TFileKind::Directory);
    list.SetMask(QStringLiteral("*"));
    EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Zeta")}));
}

TEST(StringFileList, WildcardsMatchWithoutRegardToCase)
{
    QTemporaryDir dir;
    for (const char* name : {"a.mp3", "ab.MP3", "abc.mp3", "x.mp3.bak", "Track 01.flac", "track.flac"})
        ASSERT_TRUE(WriteFileBytes(dir.filePath(QString::fromLatin1(name)), "x"));
    const struct {
        const char* Mask;
        QStringList Names;
    } cases[] = {
        {"?.mp3", {QStringLiteral("a.mp3")}},
        {"a?*.mp3", {QStringLiteral("ab.MP3"), QStringLiteral("abc.mp3")}},
        {"*.MP3", {QStringLiteral("a.mp3"), QStringLiteral("ab.MP3"), QStringLiteral("abc.mp3")}},
        {"track*0?.flac", {QStringLiteral("Track 01.flac")}},
        {"*.bak;*k.flac", {QStringLiteral("track.flac"), QStringLiteral("x.mp3.bak")}},
        {"*b*c*", {QStringLiteral("abc.mp3")}},
    };
    TStringFileList list;
    list.SetDirectory(dir.path());
    for (const auto& c : cases) {
        list.SetMask(QString::fromLatin1(c.Mask));
        EXPECT_EQ(list.Items(), c.Names) << c.Mask;
    }
}

TEST(StringFileList, MissingFolderGivesEmptyList)
{
    TStringFileList list;
    list.SetDirectory(QStringLiteral("/nonexistent/folder"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Readable());
}

// A walk reads each folder once: subfolders and files together, each sorted, hidden entries left out, links
// counted as what they point to and links to folders marked so that the walk can step over them.
TEST(StringFileList, OneReadingGivesFoldersFilesAndLinks)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("real"));
    for (const char* folder : {"real/b", "real/A", "real/.hidden", "real/x.mp3", "elsewhere"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
    for (const char* name : {"real/2.mp3", "real/1.MP3", "real/notes.txt", "real/.h.mp3", "elsewhere/e.mp3"})
        ASSERT_TRUE(WriteFileBytes(dir.filePath(QString::fromLatin1(name)), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), root + QStringLiteral("/c-link")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere/e.mp3")), root + QStringLiteral("/3-link.mp3")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone.mp3")), root + QStringLiteral("/dangling.mp3")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.mp3")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(root, dir.filePath(QStringLiteral("via-link"))));

    const TFolderContents contents =
        ReadFolderContents(dir.filePath(QStringLiteral("via-link")), QStringLiteral("*.mp3"));
    EXPECT_TRUE(contents.Readable);
    EXPECT_EQ(contents.Directory, QFileInfo(root).canonicalFilePath());
    EXPECT_EQ(contents.Folders, (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c-link"),
                                             QStringLiteral("x.mp3")}));
    EXPECT_EQ(contents.FolderIsLink, (QList<bool>{false, false, true, false}));
    EXPECT_EQ(contents.Files,
              (QStringList{QStringLiteral("1.MP3"), QStringLiteral("2.mp3"), QStringLiteral("3-link.mp3")}));

    // A folder taken for its own real path that has become a link meanwhile is still resolved.
    const TFolderContents linked =
        ReadFolderContents(root + QStringLiteral("/c-link"), QStringLiteral("*.mp3"), QStringLiteral("*"), true);
    EXPECT_EQ(linked.Directory, QFileInfo(dir.filePath(QStringLiteral("elsewhere"))).canonicalFilePath());
    EXPECT_EQ(linked.Files, QStringList{QStringLiteral("e.mp3")});

    const TFolderContents missing = ReadFolderContents(root + QStringLiteral("/none"), QStringLiteral("*"));
    EXPECT_TRUE(missing.Readable);
    EXPECT_TRUE(missing.Directory.isEmpty());
    EXPECT_TRUE(missing.Folders.isEmpty() && missing.Files.isEmpty());
}

// File systems that give no entry types (DT_UNKNOWN) must list the same as those that do.
TEST(StringFileList, UnknownEntryTypesAreLookedAt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("file")), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("folder-link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("file")), dir.filePath(QStringLiteral("file-link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    const struct {
        const char* Name;
        unsigned char Type;
        TEntryKind Kind;
        bool Link;
    } cases[] = {
        {"folder", DT_DIR, TEntryKind::Folder, false},     {"file", DT_REG, TEntryKind::File, false},
        {"folder-link", DT_LNK, TEntryKind::Folder, true}, {"file-link", DT_LNK, TEntryKind::File, true},
        {"dangling", DT_LNK, TEntryKind::Other, true},     {"pipe", DT_FIFO, TEntryKind::Other, false},
    };
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (const auto& c : cases)
        for (const unsigned char type : {c.Type, static_cast<unsigned char>(DT_UNKNOWN)}) {
            bool link = !c.Link;
            EXPECT_EQ(ListedEntryKind(folder, c.Name, type, link), c.Kind) << c.Name << " type " << int(type);
            if (c.Kind != TEntryKind::Other) {
                EXPECT_EQ(link, c.Link) << c.Name << " type " << int(type);
            }
        }
    bool link = true;
    EXPECT_EQ(ListedEntryKind(folder, "missing", DT_UNKNOWN, link), TEntryKind::Other);
    ::close(folder);
}
