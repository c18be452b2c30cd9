#include "platform/FileUtils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

void Touch(const QString& path, const QByteArray& content = "x") { ASSERT_TRUE(WriteFileBytes(path, content)); }

}   // namespace

TEST(NormalizePath, Cases)
{
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {" /music//rock///album/ ", "/music/rock/album"},
        {"/music/rock", "/music/rock"},
        {"", ""},
        {"   ", ""},
        {"/", "/"},
        {"//", "/"},
        {"relative//path/", "relative/path"},
        {"/a/b\\c", "/a/b\\c"},   // a backslash is part of a name here
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizePath(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(ParentFolderPath, Cases)
{
    EXPECT_EQ(ParentFolderPath(QStringLiteral("/music/rock/album")), QStringLiteral("/music/rock/"));
    EXPECT_EQ(ParentFolderPath(QStringLiteral("/music/rock/album/")), QStringLiteral("/music/rock/"));
    EXPECT_EQ(ParentFolderPath(QStringLiteral("album")), QStringLiteral("album"));
    EXPECT_EQ(ParentFolderPath(QStringLiteral("/music")), QStringLiteral("/"));
}

TEST(ReplaceNotAdmissible, EveryForbiddenCharacter)
{
    QString s = QStringLiteral("a\"b*c/d:e<f>g?h\\i|j — ok");
    ReplaceNotAdmissible(s, QLatin1Char('_'));
    EXPECT_EQ(s, QStringLiteral("a_b_c_d_e_f_g_h_i_j — ok"));
}

TEST(UniqueFileName, CountsUpFromOne)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.mp3"));
    EXPECT_EQ(UniqueFileName(a), a);
    Touch(a);
    EXPECT_EQ(UniqueFileName(a), dir.filePath(QStringLiteral("a (1).mp3")));
    Touch(dir.filePath(QStringLiteral("a (1).mp3")));
    EXPECT_EQ(UniqueFileName(a), dir.filePath(QStringLiteral("a (2).mp3")));
    const QString noExt = dir.filePath(QStringLiteral("readme"));
    Touch(noExt);
    EXPECT_EQ(UniqueFileName(noExt), dir.filePath(QStringLiteral("readme (1)")));
}

TEST(IsDriveRoot, OnlyTheRoot)
{
    EXPECT_TRUE(IsDriveRoot(QStringLiteral("/")));
    EXPECT_FALSE(IsDriveRoot(QStringLiteral("/music")));
    EXPECT_FALSE(IsDriveRoot(QString()));
    EXPECT_FALSE(IsDriveRoot(QStringLiteral("music")));
}

TEST(LowerExtension, TakesTheLastDotOfTheName)
{
    EXPECT_EQ(LowerExtension(QStringLiteral("/a/Song.MP3")), QStringLiteral(".mp3"));
    EXPECT_EQ(LowerExtension(QStringLiteral("/a.b/song")), QString());
    EXPECT_EQ(LowerExtension(QStringLiteral("x.tar.gz")), QStringLiteral(".gz"));
    EXPECT_EQ(FileNameOnly(QStringLiteral("/a/b/c.flac")), QStringLiteral("c.flac"));
}

TEST(CopyPath, WildcardIntoFolderKeepsExistingFiles)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString dst = dir.filePath(QStringLiteral("dst"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    QDir().mkpath(dst);
    Touch(src + QStringLiteral("/a.ini"), "new");
    Touch(src + QStringLiteral("/sub/b.txt"), "b");
    Touch(dst + QStringLiteral("/a.ini"), "old");
    ASSERT_TRUE(CopyPath(src + QStringLiteral("/*"), dst));
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/a.ini")), QByteArray("old"));
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/a (1).ini")), QByteArray("new"));
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/sub/b.txt")), QByteArray("b"));
}

TEST(DeletePath, WildcardAndFolders)
{
    QTemporaryDir dir;
    Touch(dir.filePath(QStringLiteral("a.wav")));
    Touch(dir.filePath(QStringLiteral("b.wav")));
    Touch(dir.filePath(QStringLiteral("keep.mp3")));
    QDir().mkpath(dir.filePath(QStringLiteral("tree/deep")));
    Touch(dir.filePath(QStringLiteral("tree/deep/x")));
    EXPECT_TRUE(DeletePath(dir.filePath(QStringLiteral("*.wav"))));
    EXPECT_TRUE(DeletePath(dir.filePath(QStringLiteral("tree"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a.wav"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("tree"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("keep.mp3"))));
}

TEST(DeleteOlderFiles, CountsWhatItDeleted)
{
    QTemporaryDir dir;
    const QString old1 = dir.filePath(QStringLiteral("old1")), old2 = dir.filePath(QStringLiteral("old2"));
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    for (const QString& p : {old1, old2, fresh})
        Touch(p);
    const QDateTime past = QDateTime::currentDateTime().addDays(-10);
    for (const QString& p : {old1, old2}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(past, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(DeleteOlderFiles(dir.path(), QDateTime::currentDateTime().addDays(-1)), 2);
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

TEST(EnsureFileExists, CreatesEmptyAndKeepsExisting)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("x.wav"));
    EXPECT_TRUE(EnsureFileExists(p));
    EXPECT_EQ(QFileInfo(p).size(), 0);
    Touch(p, "data");
    EXPECT_TRUE(EnsureFileExists(p));
    EXPECT_EQ(ReadFileBytes(p), QByteArray("data"));
    EXPECT_EQ(ShortPathName(dir.path() + QStringLiteral("/")), dir.path());
    EXPECT_EQ(ShortPathName(dir.filePath(QStringLiteral("missing"))), QString());
}
