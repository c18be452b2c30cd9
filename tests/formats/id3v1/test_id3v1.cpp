// ID3v1 and Lyrics3 v2.00: the version heuristics, the genre list, long fields through Lyrics3, the sizes,
// and writes that never cut a file's audio end.
#include "formats/id3v1/ID3v1.h"
#include "platform/FileEdit.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/resource.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {

const QByteArray kAudio = QByteArray(2000, '\x55');

QByteArray V1(const QByteArray& title, uint8_t b125, uint8_t b126, uint8_t genre = 17)
{
    QByteArray t(128, '\0');
    t.replace(0, 3, "TAG");
    t.replace(3, title.size(), title);
    t.replace(33, 6, "Artist");
    t.replace(63, 5, "Album");
    t.replace(93, 4, "1999");
    t.replace(97, 7, "Comment");
    t[125] = char(b125);
    t[126] = char(b126);
    t[127] = char(genre);
    return t;
}

QByteArray Lyrics3(const QByteArray& fields)
{
    const QByteArray block = "LYRICSBEGIN" + fields;
    return block + QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
}

QByteArray Field(const char* id, const QByteArray& value)
{
    return QByteArray(id) + QByteArray::number(value.size()).rightJustified(5, '0') + value;
}

// mutagen's reading of a file's ID3v1 tag.
QString MutagenV1(const QString& path)
{
    return RunPython(QStringLiteral(R"(
import sys
from mutagen.id3 import ParseID3v1
data = open(sys.argv[1], 'rb').read()[-128:]
f = ParseID3v1(data)
v = [str(f[k]) if k in f else '' for k in ('TIT2', 'TPE1', 'TALB', 'TDRC', 'TRCK')]
print('|'.join(v + [f['TCON'].genres[0] if 'TCON' in f else '']))
)"),
                     {path})
        .StdOut.trimmed();
}

}   // namespace

TEST(ID3v1, VersionHeuristicsAndFields)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        uint8_t b125, b126;
        int version, track;
        const char* comment;
    };
    const Case cases[] = {
        {"zero then track", 0, 7, 2, 7, "Comment"},
        {"space then letter", ' ', 'A', 2, 'A', "Comment"},
        {"plain v1.0", 'x', 'y', 1, 0, "Comment\0"},
        {"two zeros", 0, 0, 1, 0, "Comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("a.mp3"));
        WriteFileBytes(path, kAudio + V1("Title", c.b125, c.b126));
        TID3v1 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        EXPECT_TRUE(tag.Exists());
        EXPECT_EQ(tag.VersionID(), c.version);
        EXPECT_EQ(tag.Track(), c.track);
        EXPECT_EQ(tag.Title(), QStringLiteral("Title"));
        EXPECT_EQ(tag.Year(), QStringLiteral("1999"));
        EXPECT_EQ(tag.Genre(), QStringLiteral("Rock"));
        EXPECT_TRUE(tag.Comment().startsWith(QStringLiteral("Comment")));
        EXPECT_EQ(tag.TagSize(), 128);
    }
}

TEST(ID3v1, GenreList)
{
    EXPECT_EQ(ID3v1GenreCount(), 148);
    EXPECT_EQ(ID3v1GenreName(40), QStringLiteral("Alt. Rock"));
    EXPECT_EQ(ID3v1GenreName(67), QStringLiteral("Psychadelic"));
    EXPECT_EQ(ID3v1GenreName(147), QStringLiteral("Synthpop"));
    TID3v1 tag;
    tag.SetGenre(QStringLiteral("hip-hop"));
    EXPECT_EQ(tag.GenreID(), 7);
    tag.SetGenre(QStringLiteral("Not a genre"));
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_EQ(tag.Genre(), QString());
}

TEST(ID3v1, LongFieldsOnlyTravelThroughLyrics3)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp3"));
    const QString longTitle(40, QLatin1Char('T'));

    WriteFileBytes(path, kAudio);
    TID3v1 tag;
    tag.SetTitle(longTitle);
    tag.SetArtist(QStringLiteral("Band"));
    tag.SetYear(QStringLiteral("2001-05-06"));
    tag.SetTrack(4);
    tag.SetGenre(QStringLiteral("Jazz"));
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(QFileInfo(path).size(), kAudio.size() + 128) << "no lyrics, writer or link: only the 128 bytes";
    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Title(), QString(30, QLatin1Char('T')));
    EXPECT_FALSE(back.ExistsLyrics2());

    tag.Lyrics = QStringLiteral("one\r\ntwo");
    tag.Writer = QStringLiteral("Author");
    ASSERT_TRUE(tag.SaveToFile(path));
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Title(), longTitle);
    EXPECT_EQ(back.Lyrics, QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(back.Writer, QStringLiteral("Author"));
    EXPECT_TRUE(back.ExistsLyrics2());
    EXPECT_EQ(QFileInfo(path).size(), kAudio.size() + back.TagSize());
    EXPECT_EQ(ReadFileBytes(path).left(kAudio.size()), kAudio);
    EXPECT_EQ(MutagenV1(path), QString(30, QLatin1Char('T')) + QStringLiteral("|Band||2001|4|Jazz"));

    ASSERT_TRUE(back.RemoveFromFile(path, true));
    EXPECT_EQ(QFileInfo(path).size(), kAudio.size() + 128);
    ASSERT_TRUE(back.RemoveFromFile(path, false));
    EXPECT_EQ(ReadFileBytes(path), kAudio);
}

TEST(ID3v1, Lyrics3ByteBuilt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp3"));
    const QByteArray block = Lyrics3("IND0000210" + Field("LYR", "line1\rline2\r\nline3") + Field("AUT", "  Writer ") +
                                     Field("EAR", QByteArray(35, 'A')) + Field("IMG", "pic.jpg"));
    WriteFileBytes(path, kAudio + block + V1("Title", 0, 3));
    TID3v1 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    ASSERT_TRUE(tag.ExistsLyrics2());
    EXPECT_EQ(tag.Lyrics, QStringLiteral("line1\r\nline2\r\nline3"));
    EXPECT_EQ(tag.Writer, QStringLiteral("Writer"));
    EXPECT_EQ(tag.Artist(), QString(35, QLatin1Char('A')));
    EXPECT_EQ(tag.Image(), QStringLiteral("pic.jpg"));
    EXPECT_EQ(tag.TagSize(), block.size() + 128);
    EXPECT_EQ(tag.Lyrics2Size(), block.size());

    // A size that points at no "LYRICSBEGIN" is a damaged trailer: no block.
    QByteArray damaged = kAudio + block + V1("Title", 0, 3);
    damaged[kAudio.size()] = 'X';
    WriteFileBytes(path, damaged);
    ASSERT_TRUE(tag.ReadFromFile(path));
    EXPECT_FALSE(tag.ExistsLyrics2());
    EXPECT_EQ(tag.TagSize(), 128);
}

// Regression: writing used to cut the old tags off and then append, so a failure in between lost the end
// of the audio; and read-only files were made writable and changed.
TEST(ID3v1, FailedWritesKeepTheAudioEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp3"));
    const QByteArray before = kAudio + V1("Title", 0, 3);
    WriteFileBytes(path, before);
    TID3v1 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    tag.Lyrics = QString(3000, QLatin1Char('L'));   // the tail grows

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = rlim_t(before.size() + 100);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = tag.SaveToFile(path);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(path), before);

    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_FALSE(tag.SaveToFile(path));
    EXPECT_FALSE(tag.RemoveFromFile(path, false));
    EXPECT_EQ(ReadFileBytes(path), before);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Another writer holds the file past our wait.
    SetFileLockWait(100);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(tag.SaveToFile(path));
    ::close(fd);
    SetFileLockWait(10000);
    EXPECT_EQ(ReadFileBytes(path), before);

    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(ReadFileBytes(path).left(kAudio.size()), kAudio);
}

// Regression (found by fuzzing): a comment holding a zero byte, or 30 bytes ending in a blank and a
// character, was written so that it read back as an ID3v1.1 track number.
TEST(ID3v1, WrittenCommentNeverReadsBackAsATrack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp3"));
    const QString comments[] = {
        QString(27, QLatin1Char('c')) + QChar(0) + QChar(0) + QLatin1Char('a'),
        QString(28, QLatin1Char('c')) + QStringLiteral(" a"),
    };
    for (const QString& comment : comments) {
        WriteFileBytes(path, kAudio);
        TID3v1 tag;
        tag.SetComment(comment);
        ASSERT_TRUE(tag.SaveToFile(path));
        TID3v1 back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Track(), 0);
        EXPECT_EQ(back.VersionID(), 1);
        EXPECT_TRUE(comment.startsWith(back.Comment()));
    }
}
