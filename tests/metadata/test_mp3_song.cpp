// The MP3 row of the song model: fields as mutagen reads them from files tagged by mutagen, eyeD3 and
// id3v2 and from byte-built tags; writes that mutagen and ffmpeg accept and that never touch the audio.
#include "formats/id3v2/ID3TestBytes.h"
#include "formats/mpeg/MpegAudio.h"
#include "metadata/Mp3Song.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/resource.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;
using namespace id3_bytes;

namespace {

// mutagen's values for the song fields: several values joined by CR LF, genres as names, the first
// comment and lyrics frame whatever their language and description.
const char* const kMutagenFields = R"(
import sys, json
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    t = ID3(sys.argv[1])
except ID3NoHeaderError:
    t = {}
def text(k):
    return '\r\n'.join(str(x) for x in t[k].text) if k in t else ''
def first(k):
    frames = t.getall(k) if hasattr(t, 'getall') else []
    return frames[0] if frames else None
out = {k: text(f) for k, f in (('Track', 'TRCK'), ('Title', 'TIT2'), ('Artist', 'TPE1'), ('Album', 'TALB'),
    ('Composer', 'TCOM'), ('Copyright', 'TCOP'), ('Encoder', 'TENC'), ('Publisher', 'TPUB'))}
out['Year'] = text('TYER') or text('TDRC')
out['Genre'] = '\r\n'.join(t['TCON'].genres) if 'TCON' in t else ''
c = first('COMM'); out['Comment'] = c.text[0] if c and c.text else ''
u = first('USLT'); out['Lyrics'] = u.text.replace('\r\n', '\r').replace('\r', '\r\n') if u else ''
w = first('WXXX'); out['URL'] = w.url if w else ''
out['Version'] = t.version[1] if hasattr(t, 'version') else 0
out['HasTYER'] = 'TYER' in t
print(json.dumps(out))
)";

QJsonObject Mutagen(const QString& path)
{
    return QJsonDocument::fromJson(RunPython(QString::fromLatin1(kMutagenFields), {path}).StdOut.toUtf8()).object();
}

void ExpectSameAsMutagen(const QString& path)
{
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    const QJsonObject m = Mutagen(path);
    const std::pair<const char*, QString> fields[] = {
        {"Title", song.Title}, {"Artist", song.Artist},   {"Album", song.Album},         {"Year", song.Year},
        {"Genre", song.Genre}, {"Comment", song.Comment}, {"Composer", song.Composer},   {"Copyright", song.Copyright},
        {"URL", song.URL},     {"Encoder", song.Encoder}, {"Publisher", song.Publisher}, {"Lyrics", song.Lyrics},
        {"Track", song.Track},
    };
    for (const auto& [name, value] : fields) {
        // A song without any track reads "0", which lists as empty.
        const QString shown = QLatin1String(name) == QLatin1String("Track") && value == QLatin1String("0") ? QString()
                                                                                                           : value;
        EXPECT_EQ(shown, m.value(QLatin1String(name)).toString()) << name;
    }
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The MPEG audio bytes of a file, hashed.
QByteArray AudioHash(const QString& path)
{
    TMpegAudio mpeg;
    EXPECT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_TRUE(mpeg.Frame().Found);
    return HashRange(path, mpeg.MPEGStart(), mpeg.MPEGEnd() - mpeg.MPEGStart());
}

// What ffmpeg reports while decoding the whole file; empty for a clean file.
QString FfmpegErrors(const QString& path)
{
    const TRunResult r = testing_support::Run(RequireTool("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    // ffmpeg knows no Lyrics3 and reports that block as broken audio; that report may stay, none may come.
    QString out = r.Output.trimmed();
    out.remove(QRegularExpression(QStringLiteral("\\[mp3float @ 0x[0-9a-f]+\\] ")));
    return out;
}

class Mp3Song : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitSongFormats(); }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FClean = FDir.filePath(QStringLiteral("clean.mp3"));
        ASSERT_TRUE(MakeMp3(FClean, 1.0, {QStringLiteral("-V"), QStringLiteral("4")}));
        ASSERT_TRUE(MakeJpeg());
    }
    QString Copy(const QString& name)
    {
        QString path = FDir.filePath(name);
        QFile::remove(path);
        QFile::copy(FClean, path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    bool MakeJpeg()
    {
        FJpeg = FDir.filePath(QStringLiteral("cover.jpg"));
        return testing_support::Run(RequireTool("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                                            "testsrc=s=64x64:d=0.04", "-frames:v", "1", FJpeg})
            .Ok();
    }
    QTemporaryDir FDir;
    QString FClean;
    QString FJpeg;
};

}   // namespace

TEST_F(Mp3Song, MutagenTaggedFilesReadAsMutagenReadsThem)
{
    const QString script = QStringLiteral(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCOM, TCOP, TENC, TPUB, TRCK, TYER, TDRC, TCON, COMM, USLT, APIC, WXXX
path, version, pad, jpeg = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
t = ID3()
t.add(TIT2(encoding=1, text=['Песня']))
t.add(TPE1(encoding=3 if version == 4 else 1, text=['Один', 'Two']))
t.add(TALB(encoding=0, text=['Album']))
t.add(TCOM(encoding=2 if version == 4 else 1, text=['Composer BE']))
t.add(TCOP(encoding=3 if version == 4 else 0, text=['(c) 2020']))
t.add(TENC(encoding=1, text=['enc']))
t.add(TPUB(encoding=1, text=['Label']))
t.add(TRCK(encoding=0, text=['3/12']))
t.add(TDRC(encoding=0, text=['2011']) if version == 4 else TYER(encoding=0, text=['2011']))
t.add(TCON(encoding=1, text=['(17)' if version == 3 else 'Jazz']))
t.add(COMM(encoding=1, lang='rus', desc='note', text=['Коммент']))
t.add(USLT(encoding=1, lang='deu', desc='words', text='a\rb\r\nc'))
t.add(WXXX(encoding=1, desc='site', url='http://example.org/x'))
t.add(APIC(encoding=1, mime='image/jpeg', type=3, desc='front', data=open(jpeg, 'rb').read()))
t.save(path, v2_version=version, padding=lambda info: pad)
)");
    for (const int version : {3, 4}) {
        for (const int padding : {0, 30000}) {
            SCOPED_TRACE(QStringLiteral("v2.%1 padding %2").arg(version).arg(padding).toStdString());
            const QString path = Copy(QStringLiteral("m.mp3"));
            RunPython(script, {path, QString::number(version), QString::number(padding), FJpeg});
            ExpectSameAsMutagen(path);
            TSong song;
            ReadSong(path, song);
            EXPECT_EQ(song.Year, QStringLiteral("2011"));
            EXPECT_EQ(song.Genre, version == 3 ? QStringLiteral("Rock") : QStringLiteral("Jazz"));
            EXPECT_EQ(song.Lyrics, QStringLiteral("a\r\nb\r\nc"));
            EXPECT_TRUE(song.Performance.BitRate.startsWith(QStringLiteral("VBR ")));
            EXPECT_EQ(song.Performance.SampleRate, QStringLiteral("44100"));
            EXPECT_GT(song.Performance.Duration, 0.9);
        }
    }
}

TEST_F(Mp3Song, EyeD3AndId3v2ToolFiles)
{
    const QString eyed3 = Copy(QStringLiteral("e.mp3"));
    ASSERT_TRUE(testing_support::Run(RequireTool("eyeD3"),
                                     {"--quiet", "-a", "Eye Artist", "-t", "Eye Title", "-A", "Eye Album", "-n", "5",
                                      "-G", "Rock", "--recording-date", "2005", "-c", "eye comment", eyed3})
                    .Ok());
    ExpectSameAsMutagen(eyed3);
    TSong song;
    ReadSong(eyed3, song);
    EXPECT_EQ(song.Year, QStringLiteral("2005"));   // ID3v2.4 keeps it in "TDRC"
    EXPECT_EQ(song.Artist, QStringLiteral("Eye Artist"));

    const QString id3v2 = Copy(QStringLiteral("i.mp3"));
    ASSERT_TRUE(testing_support::Run(RequireTool("id3v2"),
                                     {"-a", "Tool Artist", "-t", "Tool Title", "-A", "Tool Album", "-T", "7", "-g",
                                      "17", "-y", "1999", "-c", "tool comment", id3v2})
                    .Ok());
    ExpectSameAsMutagen(id3v2);
    TSong other;
    ReadSong(id3v2, other);
    EXPECT_EQ(other.Genre, QStringLiteral("Rock"));   // stored as "(17)"
    EXPECT_EQ(other.Track, QStringLiteral("7"));
}

TEST_F(Mp3Song, ByteBuiltTagsGenresAndFallbacks)
{
    const QByteArray audio = ReadFileBytes(FClean);
    struct Case {
        const char* name;
        QByteArray tag;
        const char* title;
        const char* genre;
    };
    const QByteArray text16 = B("\x01\xFF\xFE", 3) + QByteArray("\xFF\x00\xFF\x00", 4) + B("\0\0", 2);   // "ÿÿ"
    const QByteArray zipped = qCompress(QByteArray(1, '\0') + "Packed").mid(4);
    const Case cases[] = {
        {"ID3v2.2", Tag(2, Frame2("TT2", B("\0Old", 4)) + Frame2("TCO", B("\0(RX)", 5))), "Old", "Remix"},
        {"unsynchronised ID3v2.3",
         Tag(3, ApplyUnsynchronisationBytes(Frame3("TIT2", text16) + Frame3("TCON", B("\0(17)Rock", 9))), 0, 0x80),
         "\u00FF\u00FF", "Rock"},
        {"compressed frame", Tag(3, Frame3("TIT2", BE(7, 4) + zipped, 0x0080) + Frame3("TCON", B("\0(CR)", 5))),
         "Packed", "Cover"},
        {"v2.4 unsynchronised frame", Tag(4, Frame4("TIT2", ApplyUnsynchronisationBytes(text16), 0x0002)),
         "\u00FF\u00FF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = FDir.filePath(QStringLiteral("b.mp3"));
        WriteFileBytes(path, c.tag + audio);
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.Title, QString::fromUtf8(c.title));
        EXPECT_EQ(song.Genre, QString::fromUtf8(c.genre));
        ExpectSameAsMutagen(path);
        // Written back, mutagen reads the same title.
        ASSERT_TRUE(WriteSong(path, song));
        EXPECT_EQ(Mutagen(path).value("Title").toString(), QString::fromUtf8(c.title));
    }

    // ID3v1 only: every ID3v1 field shows; an empty "TIT2" falls back to ID3v1 too.
    QByteArray v1(128, '\0');
    v1.replace(0, 3, "TAG");
    v1.replace(3, 5, "V1Tit");
    v1.replace(33, 5, "V1Art");
    v1.replace(63, 5, "V1Alb");
    v1.replace(93, 4, "1987");
    v1.replace(97, 5, "V1Com");
    v1[126] = 9;
    v1[127] = 8;
    const QString path = FDir.filePath(QStringLiteral("v1.mp3"));
    WriteFileBytes(path, Tag(3, Frame3("TIT2", B("\x01\xFF\xFE\0\0", 5))) + audio + v1);
    TSongs songs;
    const TSong& song = songs[AddFileToSongs(path, songs)];
    EXPECT_EQ(song.Title, QStringLiteral("V1Tit"));
    EXPECT_EQ(song.Artist, QStringLiteral("V1Art"));
    EXPECT_EQ(song.Album, QStringLiteral("V1Alb"));
    EXPECT_EQ(song.Year, QStringLiteral("1987"));
    EXPECT_EQ(song.Comment, QStringLiteral("V1Com"));
    EXPECT_EQ(song.Track, QStringLiteral("9"));
    EXPECT_EQ(song.Genre, QStringLiteral("Jazz"));
    EXPECT_EQ(songs[AddFileToSongs(FClean, songs)].Track, QString());
}

TEST_F(Mp3Song, WritesReadBackInMutagenAndNeverTouchTheAudio)
{
    TSong song;
    song.Track = QStringLiteral("3/12");
    song.Title = QStringLiteral("Заголовок");
    song.Artist = QStringLiteral("One\r\nTwo");
    song.Album = QStringLiteral("Album");
    song.Year = QStringLiteral("2020");
    song.Genre = QStringLiteral("Jazz");
    song.Comment = QStringLiteral("multi\r\nline");
    song.Composer = QStringLiteral("Comp");
    song.Copyright = QStringLiteral("Copy");
    song.URL = QStringLiteral("http://example.net/");
    song.Encoder = QStringLiteral("Enc");
    song.Lyrics = QStringLiteral("la\r\nla");

    struct Case {
        const char* name;
        QString prepare;   // a mutagen statement run on the copy first, or empty
        bool grows;
    };
    const Case cases[] = {
        {"no tag at all", QString(), true},
        {"v2.3 with room",
         QStringLiteral(
             "t = ID3(); t.add(TIT2(encoding=0, text=['old'])); t.save(p, v2_version=3, padding=lambda i: 8000)"),
         false},
        {"v2.4 with room and ID3v1",
         QStringLiteral(
             "t = ID3(); t.add(TYER(encoding=0, text=['1990'])); t.add(TDRC(encoding=0, text=['1990'])); t.save(p, v2_version=4, v1=2, padding=lambda i: 8000)"),
         false},
        {"tight v2.3",
         QStringLiteral(
             "t = ID3(); t.add(TIT2(encoding=0, text=['old'])); t.save(p, v2_version=3, padding=lambda i: 0)"),
         true},
        {"Lyrics3 and ID3v1 at the end",
         QStringLiteral("d = open(p, 'rb').read(); b = b'LYRICSBEGININD0000200AUT00003abc'\n"
                        "open(p, 'wb').write(d + b + str(len(b)).zfill(6).encode() + b'LYRICS200TAG' + bytes(125))"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Copy(QStringLiteral("w.mp3"));
        if (!c.prepare.isEmpty())
            RunPython(QStringLiteral("import sys\nfrom mutagen.id3 import ID3, TIT2, TYER, TDRC\np = sys.argv[1]\n") +
                          c.prepare,
                      {path});
        const QByteArray audio = AudioHash(path);
        const QString ffmpegBefore = FfmpegErrors(path);
        EXPECT_EQ(ffmpegBefore.isEmpty(), !QString(c.name).contains("Lyrics3"));
        const qint64 size = QFileInfo(path).size();
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(AudioHash(path), audio);
        if (!c.grows) {
            // In place: the tag keeps its size; only an ID3v1 tag may be added at the end.
            EXPECT_EQ(QFileInfo(path).size(), size + (QString(c.name).contains("ID3v1") ? 0 : 128));
        }
        EXPECT_EQ(FfmpegErrors(path), ffmpegBefore);
        const QJsonObject m = Mutagen(path);
        TSong back;
        ReadSong(path, back);
        EXPECT_EQ(m.value("Title").toString(), song.Title);
        EXPECT_EQ(m.value("Artist").toString(), song.Artist);
        EXPECT_EQ(m.value("Track").toString(), song.Track);
        EXPECT_EQ(m.value("Year").toString(), song.Year);
        EXPECT_EQ(m.value("Genre").toString(), song.Genre);
        EXPECT_EQ(m.value("Comment").toString(), song.Comment);
        EXPECT_EQ(m.value("URL").toString(), song.URL);
        EXPECT_EQ(m.value("Lyrics").toString(), song.Lyrics);
        EXPECT_EQ(back.Title, song.Title);
        EXPECT_EQ(back.Year, song.Year);
        if (m.value("Version").toInt() == 4) {
            EXPECT_FALSE(m.value("HasTYER").toBool()) << "ID3v2.4 keeps the year in TDRC only";
        }
        TMpegAudio mpeg;
        mpeg.ReadFromFile(path);
        EXPECT_EQ(mpeg.ID3v1().Track(), 0) << "3/12 is no plain number";
        EXPECT_EQ(mpeg.ID3v1().Album(), QStringLiteral("Album"));
        if (QString(c.name).contains("Lyrics3")) {
            EXPECT_EQ(mpeg.ID3v1().Writer, QStringLiteral("abc")) << "the Lyrics3 block is kept";
        }
        EXPECT_EQ(Entries(FDir.path()).size(), 3);
    }
}

// A failed write changes nothing and says why: read-only files, a file another writer holds, a full disk.
TEST_F(Mp3Song, FailedWritesLeaveTheFileUntouched)
{
    const QString path = Copy(QStringLiteral("f.mp3"));
    RunPython(QStringLiteral(
                  "import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3(); t.add(TIT2(encoding=0, text=['keep']));"
                  "t.save(sys.argv[1], v2_version=3, padding=lambda i: 0)"),
              {path});
    const QByteArray before = ReadFileBytes(path);
    TSong song;
    ReadSong(path, song);
    song.Title = QString(500, QLatin1Char('x'));   // needs a rewrite

    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadFileBytes(path), before);

    // Another writer holds the file past our wait.
    SetFileLockWait(100);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    ::close(fd);
    SetFileLockWait(10000);
    EXPECT_EQ(ReadFileBytes(path), before);

    EXPECT_FALSE(WithFileSizeLimit(before.size(), [&] { return WriteSong(path, song); }));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(Entries(FDir.path()).size(), 3) << "no temporary file stays behind";

    EXPECT_FALSE(WriteSong(FDir.filePath(QStringLiteral("missing.mp3")), song));
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("missing.mp3"))));
}

// The ID3v1 tag used to be written after the ID3v2 tag with its result ignored: a failed ID3v1 write left the
// new ID3v2 tag, the old ID3v1 tag and an exit status of success. Both are now one edit of the file.
TEST_F(Mp3Song, Id3v1WriteThatFailsFailsTheSongAndLeavesTheFileAsItWas)
{
    const QString path = Copy(QStringLiteral("v1.mp3"));
    RunPython(QStringLiteral(
                  "import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3(); t.add(TIT2(encoding=3, text=['old']));"
                  "t.save(sys.argv[1], v2_version=3, padding=lambda i: 2048)"),
              {path});
    const QByteArray before = ReadFileBytes(path);
    TSong song;
    ReadSong(path, song);
    song.Title = QStringLiteral("new");   // fits the padding: written in place; the ID3v1 tag grows the file

    EXPECT_FALSE(WithFileSizeLimit(before.size(), [&] { return WriteSong(path, song); }));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(path), before);

    ASSERT_TRUE(WriteSong(path, song)) << qPrintable(LastWriteError());
    TMpegAudio mpeg;
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_EQ(mpeg.ID3v2().GetUnicodeText("TIT2"), QStringLiteral("new"));
    EXPECT_EQ(mpeg.ID3v1().Title(), QStringLiteral("new"));
}
