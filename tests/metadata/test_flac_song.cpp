// The FLAC row of the song model: what ReadSong shows and what WriteSong leaves in the file.
#include "metadata/FlacSong.h"
#include "formats/ogg/OpusTag.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/OggSong.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"
#include "TwoWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <thread>

using namespace testing_support;

namespace {

class FlacSongTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterFlacSong(); }
    QString Make(const QString& name, const QStringList& extra)
    {
        QString path = FDir.filePath(name);
        EXPECT_TRUE(MakeFlac(path, 2.0, extra));
        return path;
    }
    QTemporaryDir FDir;
};

const QStringList kTags = {QStringLiteral("-T"), QStringLiteral("TITLE=Кукушка"),
                           QStringLiteral("-T"), QStringLiteral("ARTIST=Kino"),
                           QStringLiteral("-T"), QStringLiteral("tracknumber=7"),
                           QStringLiteral("-T"), QStringLiteral("LYRICS=one\ntwo"),
                           QStringLiteral("-T"), QStringLiteral("COMMENT=to be removed"),
                           QStringLiteral("-T"), QStringLiteral("DATE=1990")};

QByteArray Jpeg()
{
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 2000; ++i)
        jpeg.append(char(i * 7));
    return jpeg + QByteArray("\xFF\xD9", 2);
}

void ExpectFlacTestPasses(const QString& path)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("flac")), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_TRUE(r.Ok()) << "flac -t failed on " << path.toStdString() << ": " << r.Output.toStdString();
}

}   // namespace

TEST_F(FlacSongTest, ReadSongShowsCommentsAndStreamInfo)
{
    const QString path = Make(QStringLiteral("Song.FLAC"), kTags);
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    EXPECT_EQ(song.Title, QStringLiteral("Кукушка"));
    EXPECT_EQ(song.Artist, QStringLiteral("Kino"));
    EXPECT_EQ(song.Track, QStringLiteral("7"));
    EXPECT_EQ(song.Year, QStringLiteral("1990"));
    EXPECT_EQ(song.Lyrics, QStringLiteral("one\ntwo"));   // FLAC lyrics keep their lone LF
    EXPECT_EQ(song.Performance.FileSize, QFileInfo(path).size());
    EXPECT_NEAR(song.Performance.Duration, 2.0, 1e-6);
    EXPECT_EQ(song.Performance.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(song.Performance.Channel, QStringLiteral("Stereo"));
    EXPECT_TRUE(song.Performance.Encoder.startsWith(QStringLiteral("reference libFLAC")));
    EXPECT_GT(song.Performance.BitRate.toInt(), 0);
    EXPECT_EQ(song.Performance.BitRateInt, 0);
}

TEST_F(FlacSongTest, WriteSongSetsCommentsAndDropsEmptiedOnes)
{
    const QString path = Make(QStringLiteral("w.flac"), kTags);
    const QByteArray pcm = DecodedPcmHash(path);
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    song.Album = QStringLiteral("Группа крови");
    song.Comment.clear();
    song.Composer = QStringLiteral("Цой");
    song.Band = QStringLiteral("Кино");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(LastWriteError().isEmpty());
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    const TRunResult r =
        RunPython(QStringLiteral("import sys\nfrom mutagen.flac import FLAC\n"
                                 "print(sorted(k.upper() + '=' + v for k, v in FLAC(sys.argv[1]).tags))"),
                  {path});
    EXPECT_EQ(r.StdOut.trimmed(),
              QStringLiteral("['ALBUM=Группа крови', 'ALBUMARTIST=Кино', 'ARTIST=Kino', 'COMPOSER=Цой', 'DATE=1990', "
                             "'LYRICS=one\\ntwo', 'TITLE=Кукушка', 'TRACKNUMBER=7']"));
}

TEST_F(FlacSongTest, FailedWriteReportsWhyAndLeavesFileAlone)
{
    const QString path = FDir.filePath(QStringLiteral("broken.flac"));
    WriteFileBytes(path, "fLaC but nothing a decoder would accept");
    TSong song;
    song.Title = QStringLiteral("x");
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(path), QByteArray("fLaC but nothing a decoder would accept"));
}

// Two "lyrevane set" runs on one FLAC file destroyed its audio: each read the layout through one open and
// copied the audio through another, so one copied from where the other had just moved it. Two writers now
// grow the same file at once, round after round; the audio never changes and the last edit is whole.
TEST_F(FlacSongTest, TwoWritersGrowingTheSameFileAtOnceKeepItsAudio)
{
    const QString cover = FDir.filePath(QStringLiteral("cover.jpg"));
    WriteFileBytes(cover, Jpeg());
    const QString path = Make(QStringLiteral("shared.flac"),
                              QStringList(kTags) << QStringLiteral("-T") << QStringLiteral("MOOD=calm")
                                                 << QStringLiteral("--picture=3|image/jpeg||1x1x24|%1").arg(cover));
    const QByteArray pcm = DecodedPcmHash(path);
    constexpr int kRounds = 30;
    const QStringList errors = WriteFromTwoThreadsAtOnce(path, kRounds, [](int who, int round) {
        const QChar mark = QLatin1Char(who == 0 ? 'a' : 'b');
        TSong song;
        song.Title = QStringLiteral("%1%2").arg(mark).arg(round);
        // Beyond the padding nearly every time: most writes rebuild the file.
        song.Lyrics = QString(round * 5000 + who * 2500, mark);
        return song;
    });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    TSong last;
    ASSERT_TRUE(ReadSong(path, last));
    ASSERT_TRUE(last.Title == QStringLiteral("a30") || last.Title == QStringLiteral("b30")) << last.Title.toStdString();
    const int who = last.Title.startsWith(QLatin1Char('a')) ? 0 : 1;
    EXPECT_EQ(last.Lyrics, QString(kRounds * 5000 + who * 2500, last.Title[0]));
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText("MOOD"), QStringLiteral("calm"));
    EXPECT_EQ(tag.CoverArtCount(), 1);
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

// A file whose only metadata block is STREAMINFO got no cover ("the cover could not be written"): its load
// says there is no comment block, which the cover writer took for a failure. It gets one through a rebuild.
TEST_F(FlacSongTest, StreamInfoOnlyFileGetsACoverAndComments)
{
    const QString path = Make(QStringLiteral("bare.flac"), {QStringLiteral("--no-padding")});
    const TRunResult strip =
        testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                             {QStringLiteral("--remove-all"), QStringLiteral("--dont-use-padding"), path});
    ASSERT_TRUE(strip.Ok()) << strip.Output.toStdString();
    const QByteArray pcm = DecodedPcmHash(path);
    const auto blockTypes = [&] {
        const TRunResult list =
            testing_support::Run(RequireTool(QStringLiteral("metaflac")), {QStringLiteral("--list"), path});
        EXPECT_TRUE(list.Ok()) << list.Output.toStdString();
        QStringList types;
        for (const QString& line : list.StdOut.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("  type: ")))
                types << line.mid(8);
        return types;
    };
    ASSERT_EQ(blockTypes(), QStringList{QStringLiteral("0 (STREAMINFO)")});

    ASSERT_TRUE(WriteFlacSongCover(path, Jpeg(), false)) << LastWriteError().toStdString();
    EXPECT_TRUE(blockTypes().contains(QStringLiteral("6 (PICTURE)")));
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    EXPECT_EQ(ReadFlacSongCover(path), Jpeg());
    const TRunResult exported =
        testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                             {QStringLiteral("--export-picture-to=") + FDir.filePath(QStringLiteral("out.jpg")), path});
    EXPECT_TRUE(exported.Ok()) << exported.Output.toStdString();
    EXPECT_EQ(ReadFileBytes(FDir.filePath(QStringLiteral("out.jpg"))), Jpeg());

    // The same for comments, on a file stripped again.
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                                     {QStringLiteral("--remove-all"), QStringLiteral("--dont-use-padding"), path})
                    .Ok());
    ASSERT_EQ(blockTypes(), QStringList{QStringLiteral("0 (STREAMINFO)")});
    TSong song;
    song.Title = QStringLiteral("Первая");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(blockTypes().contains(QStringLiteral("4 (VORBIS_COMMENT)")));
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    TSong again;
    ASSERT_TRUE(ReadSong(path, again));
    EXPECT_EQ(again.Title, QStringLiteral("Первая"));
}

// An empty file must never become a file holding nothing but tags.
TEST_F(FlacSongTest, EmptyFileIsRefusedNotTurnedIntoATagOnlyFile)
{
    const QString path = FDir.filePath(QStringLiteral("empty.flac"));
    WriteFileBytes(path, QByteArray());
    TSong song;
    song.Title = QStringLiteral("x");
    EXPECT_FALSE(WriteSong(path, song));
    EXPECT_EQ(LastWriteError(), QStringLiteral("the file is empty"));
    EXPECT_FALSE(WriteFlacSongCover(path, Jpeg(), false));
    EXPECT_EQ(LastWriteError(), QStringLiteral("the file is empty"));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

// ---- The field model in Vorbis comments: FLAC, Ogg Vorbis and Opus files go through one table ----

namespace {

class VorbisFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterFlacSong();
        RegisterOggSong();
    }
    // A file of each kind, tagged with Tags ("KEY=value") by its encoder.
    QString Make(const QString& name, const QStringList& tags = {})
    {
        QString path = FDir.filePath(name);
        QStringList extra;
        const bool flac = name.endsWith(QLatin1String(".flac"));
        const bool opus = name.endsWith(QLatin1String(".opus"));
        for (const QString& t : tags)
            extra << (flac ? QStringLiteral("-T") : opus ? QStringLiteral("--comment") : QStringLiteral("-c")) << t;
        const bool made = flac   ? MakeFlac(path, 1.0, extra)
                          : opus ? MakeOpus(path, 1.0, extra)
                                 : MakeOggVorbis(path, 1.0, extra);
        EXPECT_TRUE(made);
        return path;
    }
    QTemporaryDir FDir;
};

const QStringList kKinds = {QStringLiteral("k.flac"), QStringLiteral("k.ogg"), QStringLiteral("k.opus")};

// Every field with the comment name our peers give it, and a value of its own.
struct TVorbisFieldCase {
    QString TSong::*Member;
    const char* Key;
    const char* Value;
};
const TVorbisFieldCase kVorbisFieldCases[] = {
    {&TSong::Title, "TITLE", "Название"},
    {&TSong::Artist, "ARTIST", "Исполнитель"},
    {&TSong::Album, "ALBUM", "Альбом"},
    {&TSong::Year, "DATE", "1999-05-01"},
    {&TSong::Genre, "GENRE", "Рок"},
    {&TSong::Comment, "COMMENT", "Комментарий"},
    {&TSong::Composer, "COMPOSER", "Композитор"},
    {&TSong::Copyright, "COPYRIGHT", "© 1999"},
    {&TSong::URL, "URL", "https://example.org/"},
    {&TSong::Encoder, "ENCODER", "Кодировщик"},
    {&TSong::Lyrics, "LYRICS", "Текст"},
    {&TSong::Band, "ALBUMARTIST", "Исполнитель альбома"},
    {&TSong::Publisher, "LABEL", "Мелодия"},
    {&TSong::Track, "TRACKNUMBER", "3"},
    {&TSong::TrackTotal, "TRACKTOTAL", "12"},
    {&TSong::Disc, "DISCNUMBER", "1"},
    {&TSong::DiscTotal, "DISCTOTAL", "2"},
    {&TSong::Compilation, "COMPILATION", "1"},
    {&TSong::ArtistSort, "ARTISTSORT", "Artist, The"},
    {&TSong::AlbumArtistSort, "ALBUMARTISTSORT", "Band, The"},
    {&TSong::AlbumSort, "ALBUMSORT", "Album sort"},
    {&TSong::TitleSort, "TITLESORT", "Title sort"},
    {&TSong::OriginalDate, "ORIGINALDATE", "1970-01-02"},
    {&TSong::BPM, "BPM", "120"},
    {&TSong::ISRC, "ISRC", "RUA019900001"},
    {&TSong::CatalogNumber, "CATALOGNUMBER", "C60-12345"},
    {&TSong::MusicBrainzRecordingId, "MUSICBRAINZ_TRACKID", "11111111-1111-1111-1111-111111111111"},
    {&TSong::MusicBrainzTrackId, "MUSICBRAINZ_RELEASETRACKID", "22222222-2222-2222-2222-222222222222"},
    {&TSong::MusicBrainzReleaseId, "MUSICBRAINZ_ALBUMID", "33333333-3333-3333-3333-333333333333"},
    {&TSong::MusicBrainzReleaseGroupId, "MUSICBRAINZ_RELEASEGROUPID", "44444444-4444-4444-4444-444444444444"},
    {&TSong::MusicBrainzArtistId, "MUSICBRAINZ_ARTISTID", "55555555-5555-5555-5555-555555555555"},
    {&TSong::MusicBrainzAlbumArtistId, "MUSICBRAINZ_ALBUMARTISTID", "66666666-6666-6666-6666-666666666666"},
    {&TSong::MusicBrainzDiscId, "MUSICBRAINZ_DISCID", "aBcDeFgHiJkLmNoPqRsTuVwXyZ0-"},
    {&TSong::DiscogsReleaseId, "DISCOGS_RELEASE_ID", "123456"},
    {&TSong::ReplayGainTrackGain, "REPLAYGAIN_TRACK_GAIN", "-6.54 dB"},
    {&TSong::ReplayGainTrackPeak, "REPLAYGAIN_TRACK_PEAK", "0.988"},
    {&TSong::ReplayGainAlbumGain, "REPLAYGAIN_ALBUM_GAIN", "-7.01 dB"},
    {&TSong::ReplayGainAlbumPeak, "REPLAYGAIN_ALBUM_PEAK", "0.999"},
};

// Mutagen's view of the comments: name as stored -> values.
QJsonObject MutagenComments(const QString& path)
{
    const TRunResult r =
        RunPython(QStringLiteral("import sys, json, mutagen\nd = {}\n"
                                 "for k, v in mutagen.File(sys.argv[1]).tags: d.setdefault(k, []).append(v)\n"
                                 "print(json.dumps(d))"),
                  {path});
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
}

// The raw comment entries of the file, "name=value" as bytes, read without mutagen's decoding: the
// VORBIS_COMMENT block of a native FLAC file, or the second packet of an Ogg stream.
const char* kRawComments = R"(import sys, json
from mutagen.ogg import OggPage
data = open(sys.argv[1], 'rb').read()
if data[:4] == b'fLaC':
    pos = 4
    while True:
        kind, size = data[pos] & 0x7f, int.from_bytes(data[pos + 1:pos + 4], 'big')
        if kind == 4:
            block, p = data[pos + 4:pos + 4 + size], 0
            break
        pos += 4 + size
else:
    packets, f = [], open(sys.argv[1], 'rb')
    while len(packets) < 3:
        page = OggPage(f)
        for i, packet in enumerate(page.packets):
            if i == 0 and page.continued:
                packets[-1] += packet
            else:
                packets.append(packet)
    block = packets[1]
    p = 7 if block[:7] == b'\x03vorbis' else 8
n = int.from_bytes(block[p:p + 4], 'little'); p += 4 + n
count = int.from_bytes(block[p:p + 4], 'little'); p += 4
out = []
for _ in range(count):
    n = int.from_bytes(block[p:p + 4], 'little'); p += 4
    out.append(block[p:p + n].hex()); p += n
print(json.dumps(out))
)";

QList<QByteArray> RawComments(const QString& path)
{
    QList<QByteArray> entries;
    const TRunResult r = RunPython(QString::fromLatin1(kRawComments), {path});
    for (const auto& v : QJsonDocument::fromJson(r.StdOut.toUtf8()).array())
        entries << QByteArray::fromHex(v.toString().toLatin1());
    return entries;
}

// Replaces the comments of the file with Entries exactly as given, through the format classes.
void PutRawComments(const QString& path, const QList<QByteArray>& entries)
{
    if (path.endsWith(QLatin1String(".flac"))) {
        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        tag.DeleteAllFrames();
        for (const QByteArray& e : entries) {
            TVorbisComment* c = tag.AddTag(e.left(e.indexOf('=')));
            c->Stream = e.mid(e.indexOf('=') + 1);
            c->Format = vcfText;
        }
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    } else {
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        tag.DeleteAllFrames();
        for (const QByteArray& e : entries) {
            TOpusTagFrame* f = tag.AddFrame(e.left(e.indexOf('=')));
            f->Stream = e.mid(e.indexOf('=') + 1);
            f->Format = otffText;
        }
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    }
    ASSERT_EQ(RawComments(path), entries);
}

// Comments other taggers leave: several values, names in odd case and not in Latin letters, empty values,
// text that is not UTF-8, fields the song knows in forms it does not write.
QList<QByteArray> UnusualComments()
{
    QList<QByteArray> c = {
        "TITLE=Old title",
        "ARTIST=First",
        "ARTIST=Second",
        "artist=third, in lower case",
        "Album=Альбом",
        "ALBUMARTIST=Группа",
        "COMMENT=",
        "EMPTY=",
        "КЛЮЧ=значение",
        "Ключ2=Ωμέγα",
        "TRACKNUMBER=3/12",
        "DISCNUMBER=1",
        "TOTALDISCS=2",
        "COMPOSER=\xC3(",
        "BROKEN=\xFF\xFE\xFD",
        "LYRICS=line one\nline two",
        "replaygain_track_gain=-6.54 dB",
        "MUSICBRAINZ_ALBUMID=33333333-3333-3333-3333-333333333333",
        "LABEL=Мелодия",
        "ORGANIZATION=Other label",
        "COMPILATION=0",
        "key with spaces=v",
        "MiXeD_CaSe=value",
        "EMOJI=\xF0\x9F\x8E\xB5",
        "GENRE=Rock",
        "GENRE=Pop",
        "DATE=1999",
        "WITH=EQUALS=inside",
        "TRAILING = spaces ",
        "CR=line\r\nwindows",
        "METADATA_BLOCK_PICTURE=AAAA",
        "LONG=" + QByteArray(3000, 'x'),
    };
    for (qsizetype i = c.size(); i < 40; ++i)
        c << "X_" + QByteArray::number(i) + "=значение " + QByteArray::number(i);
    return c;
}

QStringList PropertyLines(const QString& path) { return TagLibProperties(path).StdOut.split(QLatin1Char('\n')); }

}   // namespace

TEST_F(VorbisFieldsTest, EveryFieldWeWriteReadsTheSameInMutagenAndTagLib)
{
    for (const QString& kind : kKinds) {
        SCOPED_TRACE(kind.toStdString());
        const QString path = Make(kind);
        const QByteArray pcm = DecodedPcmHash(path);
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        for (const TVorbisFieldCase& f : kVorbisFieldCases)
            song.*f.Member = QString::fromUtf8(f.Value);
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(DecodedPcmHash(path), pcm);

        for (const TSongFieldInfo& info : SongFieldTable())
            EXPECT_TRUE(SongFieldStored(path, info.Member)) << info.Name;
        const QJsonObject mutagen = MutagenComments(path);
        const QStringList taglib = PropertyLines(path);
        TSong back;
        ASSERT_TRUE(ReadSong(path, back));
        for (const TVorbisFieldCase& f : kVorbisFieldCases) {
            SCOPED_TRACE(f.Key);
            const QString value = QString::fromUtf8(f.Value);
            EXPECT_EQ(mutagen[QLatin1String(f.Key)].toArray(), QJsonArray{value});
            QStringList lines;
            for (const QString& line : taglib)
                if (line.startsWith(QLatin1String(f.Key) + QLatin1Char('=')))
                    lines << line;
            EXPECT_EQ(lines, QStringList{QLatin1String(f.Key) + QLatin1Char('=') + value});
            EXPECT_EQ(back.*f.Member, value);
        }
    }
}

TEST_F(VorbisFieldsTest, FieldsMutagenAndTagLibWriteReadTheSameInOurs)
{
    for (const QString& kind : kKinds)
        for (const bool byTagLib : {false, true}) {
            SCOPED_TRACE(kind.toStdString() + (byTagLib ? " TagLib" : " mutagen"));
            const QString path = Make(kind);
            QStringList sets;
            for (const TVorbisFieldCase& f : kVorbisFieldCases)
                sets << QLatin1String(f.Key) + QLatin1Char('=') + QString::fromUtf8(f.Value);
            if (byTagLib) {
                TagLibProperties(path, sets);
            } else {
                RunPython(QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                         "for kv in sys.argv[2:]:\n    k, v = kv.split('=', 1)\n    f[k] = v\n"
                                         "f.save()"),
                          QStringList{path} + sets);
            }
            TSong song;
            ASSERT_TRUE(ReadSong(path, song));
            for (const TVorbisFieldCase& f : kVorbisFieldCases)
                EXPECT_EQ(song.*f.Member, QString::fromUtf8(f.Value)) << f.Key;
        }
}

// Totals and the other fields with more than one form: each is read in every form and written back in the
// form the file has; a file with none gets the first.
TEST_F(VorbisFieldsTest, FieldsOfSeveralFormsAreWrittenInTheFormTheFileHas)
{
    struct Case {
        QStringList Tags;
        QString TSong::*Member;
        QString Read;   // what Member reads as
        QString TSong::*Also = nullptr;
        QString AlsoRead;
        QString NewValue;    // then Member is set to this
        QStringList After;   // mutagen's sorted comments after the write
    } cases[] = {
        {{"TRACKNUMBER=3/12"}, &TSong::TrackTotal, "12", &TSong::Track, "3", "13", {"TRACKNUMBER=3/13"}},
        {{"TRACKNUMBER=3", "TRACKTOTAL=12"},
         &TSong::Track,
         "3",
         &TSong::TrackTotal,
         "12",
         "4",
         {"TRACKNUMBER=4", "TRACKTOTAL=12"}},
        {{"TRACKNUMBER=3", "TOTALTRACKS=12"},
         &TSong::TrackTotal,
         "12",
         nullptr,
         {},
         "13",
         {"TOTALTRACKS=13", "TRACKNUMBER=3"}},
        {{}, &TSong::Track, "", nullptr, {}, "4/13", {"TRACKNUMBER=4", "TRACKTOTAL=13"}},
        {{"DISCNUMBER=1/2"}, &TSong::DiscTotal, "2", &TSong::Disc, "1", "", {"DISCNUMBER=1"}},
        {{"DISCNUMBER=1", "TOTALDISCS=2"},
         &TSong::Disc,
         "1",
         &TSong::DiscTotal,
         "2",
         "2",
         {"DISCNUMBER=2", "TOTALDISCS=2"}},
        {{"ORGANIZATION=Мелодия"}, &TSong::Publisher, "Мелодия", nullptr, {}, "Фирма", {"ORGANIZATION=Фирма"}},
        {{"PUBLISHER=A", "LABEL=B"}, &TSong::Publisher, "B", nullptr, {}, "", {}},
        {{"ALBUM ARTIST=X"}, &TSong::Band, "X", nullptr, {}, "Y", {"ALBUM ARTIST=Y"}},
        {{"COMPILATION=0"}, &TSong::Compilation, "", nullptr, {}, "", {"COMPILATION=0"}},
        {{"COMPILATION=1"}, &TSong::Compilation, "1", nullptr, {}, "", {}},
        {{"ARTIST=a", "ARTIST=b"}, &TSong::Artist, "a", nullptr, {}, "c", {"ARTIST=c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tags.join(QLatin1Char(' ')).toStdString() + " -> " + c.NewValue.toStdString());
        const QString path = Make(QStringLiteral("forms.flac"), c.Tags);
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.*c.Member, c.Read);
        if (c.Also)
            EXPECT_EQ(song.*c.Also, c.AlsoRead);
        song.*c.Member = c.NewValue;
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        QStringList after;
        const QJsonObject comments = MutagenComments(path);
        for (auto it = comments.begin(); it != comments.end(); ++it)
            for (const auto& v : it.value().toArray())
                after << it.key() + QLatin1Char('=') + v.toString();
        after.sort();
        EXPECT_EQ(after, c.After);
        QFile::remove(path);
    }
}

// A title edit used to write every other comment anew: names upper-cased, empty ones dropped. Now each comment
// the song does not change keeps its bytes and its place.
TEST_F(VorbisFieldsTest, TitleEditKeepsEveryOtherCommentByteForByte)
{
    for (const QString& kind : kKinds) {
        SCOPED_TRACE(kind.toStdString());
        const QString path = Make(kind);
        const QList<QByteArray> entries = UnusualComments();
        PutRawComments(path, entries);
        const QByteArray pcm = DecodedPcmHash(path);
        // The FLAC frames themselves, byte for byte.
        auto frames = [&] {
            TFlacTag tag;
            return kind.endsWith(QLatin1String(".flac")) && tag.LoadFromFile(path) == tsDone
                       ? HashRange(path, tag.AudioOffset())
                       : QByteArray();
        };
        const QByteArray framesBefore = frames();
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.Artist, QStringLiteral("First"));
        EXPECT_EQ(song.Album, QStringLiteral("Альбом"));
        EXPECT_EQ(song.Band, QStringLiteral("Группа"));
        EXPECT_EQ(song.Publisher, QStringLiteral("Мелодия"));
        EXPECT_EQ(song.Track, QStringLiteral("3"));
        EXPECT_EQ(song.TrackTotal, QStringLiteral("12"));
        EXPECT_EQ(song.Disc, QStringLiteral("1"));
        EXPECT_EQ(song.DiscTotal, QStringLiteral("2"));
        EXPECT_EQ(song.Compilation, QString());
        EXPECT_EQ(song.ReplayGainTrackGain, QStringLiteral("-6.54 dB"));
        song.Title = QStringLiteral("Новое название");
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        QList<QByteArray> expected = entries;
        expected[0] = QByteArray("TITLE=") + QStringLiteral("Новое название").toUtf8();
        EXPECT_EQ(RawComments(path), expected);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        EXPECT_EQ(frames(), framesBefore);
    }
}

TEST_F(VorbisFieldsTest, RawFieldsAreListedAddedChangedAndRemoved)
{
    for (const QString& kind : kKinds) {
        SCOPED_TRACE(kind.toStdString());
        const QString path = Make(kind);
        const QList<QByteArray> entries = UnusualComments();
        PutRawComments(path, entries);
        const QByteArray pcm = DecodedPcmHash(path);

        TTagFields fields;
        ASSERT_TRUE(ReadTagFields(path, fields)) << LastWriteError().toStdString();
        QStringList listed, expectedList;
        for (const TTagField& f : fields)
            listed << f.Name + QLatin1Char('=') + f.Value;
        for (const QByteArray& e : entries)
            if (!e.startsWith("METADATA_BLOCK_PICTURE="))   // pictures are covers, not fields
                expectedList << QString::fromUtf8(e.left(e.indexOf('=')).toUpper() + e.mid(e.indexOf('=')));
        EXPECT_EQ(listed, expectedList);
        EXPECT_TRUE(listed.contains(QStringLiteral("Ключ2=Ωμέγα")));   // only ASCII letters change case

        // Names that cannot be written leave the file as it was.
        const QByteArray before = ReadFileBytes(path);
        for (const char* bad : {"A=B", "", "METADATA_BLOCK_PICTURE", "ТЕГ"}) {
            EXPECT_FALSE(WriteTagFields(path, {{QString::fromUtf8(bad), {QStringLiteral("x")}}})) << bad;
            EXPECT_FALSE(LastWriteError().isEmpty());
            EXPECT_EQ(ReadFileBytes(path), before);
        }

        ASSERT_TRUE(WriteTagFields(path,
                                   {
                                       {QStringLiteral("artist"), {QStringLiteral("Один")}},
                                       {QStringLiteral("GENRE"), {"Rock", "Pop", "Джаз"}},
                                       {QStringLiteral("EMPTY"), {}},
                                       {QStringLiteral("Ключ2"), {QStringLiteral("изменено")}},
                                       {QStringLiteral("new_key"), {"новое", "второе"}},
                                   }))
            << LastWriteError().toStdString();
        QList<QByteArray> expected = entries;
        expected[1] = QByteArray("ARTIST=") + QStringLiteral("Один").toUtf8();
        expected[9] = QByteArray("Ключ2=") + QStringLiteral("изменено").toUtf8();
        expected.insert(26, QByteArray("GENRE=") + QStringLiteral("Джаз").toUtf8());
        expected.removeAt(7);   // EMPTY
        expected.removeAt(3);   // artist
        expected.removeAt(2);   // ARTIST=Second
        expected << QByteArray("NEW_KEY=") + QStringLiteral("новое").toUtf8()
                 << QByteArray("NEW_KEY=") + QStringLiteral("второе").toUtf8();
        EXPECT_EQ(RawComments(path), expected);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        EXPECT_EQ(MutagenComments(path)[QStringLiteral("NEW_KEY")].toArray(), (QJsonArray{"новое", "второе"}));

        // Values the field already has change nothing, not even the file's time.
        const timespec time = FileModificationTime(path);
        ASSERT_TRUE(WriteTagFields(path, {{QStringLiteral("GENRE"), {"Rock", "Pop", "Джаз"}}}));
        EXPECT_TRUE(SameTime(FileModificationTime(path), time));
    }
}
