#include "platform/StringFileList.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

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
