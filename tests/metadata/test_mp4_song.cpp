// The MP4 row of the song model: fields to atoms and back, properties, and what a failed write leaves.
#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "metadata/Mp4Song.h"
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

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

class Mp4Song : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMp4Song();
        FPath = FDir.filePath(QStringLiteral("song.m4a"));
        ASSERT_TRUE(MakeM4a(FPath, 1.0));
    }

    // Sets items through mutagen: Python statements on f (an MP4 object) before saving.
    void Mutagen(const QString& statements)
    {
        RunPython(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n") + statements +
                      QStringLiteral("\nf.save()\n"),
                  {FPath});
    }

    QJsonObject MutagenTexts()
    {
        const TRunResult r =
            RunPython(QStringLiteral("import sys, json\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n"
                                     "print(json.dumps({k: str(v[0]) for k, v in f.tags.items()}))\n"),
                      {FPath});
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    }

    TSong Read()
    {
        TSong song;
        EXPECT_TRUE(ReadSong(FPath, song));
        return song;
    }

    QTemporaryDir FDir;
    QString FPath;
};

}   // namespace

TEST_F(Mp4Song, ReadsEveryFieldFromItsAtom)
{
    Mutagen(QStringLiteral("f['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['Artist']\nf['\\xa9alb'] = ['Album']\n"
                           "f['\\xa9day'] = ['1999']\nf['\\xa9gen'] = ['Chiptune']\nf['\\xa9cmt'] = ['Comment']\n"
                           "f['\\xa9wrt'] = ['Composer']\nf['cprt'] = ['(c)']\nf['\\xa9url'] = ['http://x']\n"
                           "f['\\xa9enc'] = ['Encoded by']\nf['\\xa9lyr'] = ['one\\rtwo\\r\\nthree\\nfour']\n"
                           "f['trkn'] = [(3, 12)]"));
    const TSong s = Read();
    EXPECT_EQ(s.Track, QStringLiteral("3"));
    EXPECT_EQ(s.Title, QStringLiteral("Title"));
    EXPECT_EQ(s.Artist, QStringLiteral("Artist"));
    EXPECT_EQ(s.Album, QStringLiteral("Album"));
    EXPECT_EQ(s.Year, QStringLiteral("1999"));
    EXPECT_EQ(s.Genre, QStringLiteral("Chiptune"));
    EXPECT_EQ(s.Comment, QStringLiteral("Comment"));
    EXPECT_EQ(s.Composer, QStringLiteral("Composer"));
    EXPECT_EQ(s.Copyright, QStringLiteral("(c)"));
    EXPECT_EQ(s.URL, QStringLiteral("http://x"));
    EXPECT_EQ(s.Encoder, QStringLiteral("Encoded by"));
    EXPECT_EQ(s.Lyrics, QStringLiteral("one\r\ntwo\r\nthree\nfour"));   // lone LF stays

    const TSongPerformance& p = s.Performance;
    EXPECT_EQ(p.FileSize, QFileInfo(FPath).size());
    EXPECT_NEAR(p.Duration, 1.0, 0.001);
    EXPECT_EQ(p.BitRateInt, MP4BitRate(p.FileSize, p.Duration));
    EXPECT_EQ(p.BitRate, QString::number(p.BitRateInt));
    EXPECT_EQ(p.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(p.Channel, QStringLiteral("2"));
    EXPECT_TRUE(p.Encoder.isEmpty());
}

TEST_F(Mp4Song, MissingTrackReadsAsZeroAndListsEmpty)
{
    EXPECT_EQ(Read().Track, QStringLiteral("0"));
    TSongs songs;
    EXPECT_TRUE(songs[AddFileToSongs(FPath, songs)].Track.isEmpty());
}

TEST_F(Mp4Song, WriteSplitsTypedTrackTotalAndMapsEveryField)
{
    Mutagen(QStringLiteral("f['trkn'] = [(2, 12)]\nf['\\xa9cmt'] = ['old comment']\nf['\\xa9gen'] = ['Old']"));
    TSong song = Read();
    const QString tool = MutagenTexts().value(QStringLiteral("\u00a9too")).toString();
    song.Track = QStringLiteral("5/10");
    song.Title = QStringLiteral("Новое");
    song.Comment.clear();
    song.Genre = QStringLiteral("rock");
    song.Encoder = QStringLiteral("Me");
    song.Lyrics = QStringLiteral("a\r\nb");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();

    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(FPath), 0);
    EXPECT_EQ(tag.GetTrack(), 5);
    EXPECT_EQ(tag.GetTotalTracks(), 10);   // the total typed with the number wins over the one read
    EXPECT_EQ(tag.FindAtom(QByteArrayLiteral("\xA9"
                                             "cmt")),
              nullptr);
    EXPECT_EQ(tag.GetInteger16("gnre"), 18);
    const QJsonObject m = MutagenTexts();
    EXPECT_EQ(m[QStringLiteral("\u00a9nam")].toString(), QStringLiteral("Новое"));
    EXPECT_EQ(m[QStringLiteral("\u00a9gen")].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(m[QStringLiteral("\u00a9enc")].toString(), QStringLiteral("Me"));
    EXPECT_EQ(m[QStringLiteral("\u00a9lyr")].toString(), QStringLiteral("a\r\nb"));
    EXPECT_FALSE(m.contains(QStringLiteral("\u00a9cmt")));

    // What was written reads back unchanged, and the encoder's own "\xA9too" survives.
    const TSong again = Read();
    EXPECT_EQ(again.Track, QStringLiteral("5"));
    EXPECT_EQ(again.Title, QStringLiteral("Новое"));
    EXPECT_EQ(again.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(again.Encoder, QStringLiteral("Me"));
    EXPECT_FALSE(tool.isEmpty());
    EXPECT_EQ(MutagenTexts().value(QStringLiteral("\u00a9too")).toString(), tool);
}

TEST_F(Mp4Song, FailedWriteLeavesTheFileAndSaysWhy)
{
    TSong song = Read();
    song.Title = QString(5000, QLatin1Char('x'));
    const QByteArray before = ReadFileBytes(FPath);
    QFile::setPermissions(FPath, QFileDevice::ReadOwner);
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadFileBytes(FPath), before);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.m4a")});

    // Not an MP4 file at all: refused, untouched.
    const QString fake = FDir.filePath(QStringLiteral("fake.m4b"));
    ASSERT_TRUE(WriteFileBytes(fake, QByteArray("ID3\3\0\0\0\0\0\0 not a movie")));
    EXPECT_FALSE(WriteSong(fake, song));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(ReadFileBytes(fake), QByteArray("ID3\3\0\0\0\0\0\0 not a movie"));
}

TEST_F(Mp4Song, RegisteredForTheThreeExtensions)
{
    for (const char* ext : {"a.mp4", "b.M4A", "c.m4b"})
        EXPECT_NE(FindSongFormat(QString::fromLatin1(ext)), nullptr) << ext;
}

TEST_F(Mp4Song, DamagedItemListIsNeverSavedWithoutTheItemsBehindTheDamage)
{
    // The window saved such a file as if its tag were whole: the title and both covers were gone.
    const QString jpeg = FDir.filePath(QStringLiteral("c.jpg"));
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=64x48"),
                                      QStringLiteral("-frames:v"), QStringLiteral("1"), jpeg})
                    .Ok());
    RunPython(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
                             "f['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['Artist']\n"
                             "c = open(sys.argv[2], 'rb').read()\nf['covr'] = [MP4Cover(c), MP4Cover(c)]\nf.save()\n"),
              {FPath, jpeg});
    // The first item of the list claims more bytes than the list has.
    QByteArray bytes = ReadFileBytes(FPath);
    const qsizetype ilst = bytes.indexOf("ilst") - 4;
    ASSERT_GT(ilst, 0);
    const uint32_t ilstSize = Bytes::BE32(bytes.constData() + ilst);
    Bytes::PutBE32(bytes.data() + ilst + 8, ilstSize);
    ASSERT_TRUE(WriteFileBytes(FPath, bytes));

    TSong song = Read();
    song.Album = QStringLiteral("New album");
    EXPECT_FALSE(WriteSong(FPath, song));
    EXPECT_TRUE(LastWriteError().contains(QStringLiteral("damaged"))) << LastWriteError().toStdString();
    EXPECT_EQ(ReadFileBytes(FPath), bytes);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}

TEST_F(Mp4Song, ClearingEveryFieldWritesAnEmptyTag)
{
    // Clearing every field used to fail with "nothing to write" and keep the old tags.
    Mutagen(QStringLiteral("f.tags.clear()\nf['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['Artist']\n"
                           "f['trkn'] = [(3, 12)]\nf['\\xa9gen'] = ['Chiptune']\nf['\\xa9lyr'] = ['la']"));
    const QByteArray pcm = DecodedPcmHash(FPath);
    ASSERT_TRUE(WriteSong(FPath, TSong())) << LastWriteError().toStdString();
    EXPECT_EQ(MutagenTexts(), QJsonObject());
    EXPECT_TRUE(Read().Title.isEmpty());
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);

    Mutagen(QStringLiteral("f.tags.clear()\nf['\\xa9nam'] = ['Title']"));
    ASSERT_TRUE(WriteSong(FPath, TSong())) << LastWriteError().toStdString();
    EXPECT_EQ(MutagenTexts(), QJsonObject());
    const TRunResult probe = testing_support::Run(RequireTool(QStringLiteral("ffprobe")),
                                                  {QStringLiteral("-v"), QStringLiteral("error"), FPath});
    EXPECT_TRUE(probe.Ok() && probe.Output.trimmed().isEmpty()) << probe.Output.toStdString();
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);
}

TEST_F(Mp4Song, FilesWithoutMp4AudioAreRefusedNotMadeTagOnly)
{
    // A 0-byte .m4a became a file of tags and no audio.
    const QString video = FDir.filePath(QStringLiteral("video.mp4"));
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("testsrc=s=64x48:d=0.2"), QStringLiteral("-c:v"),
                                      QStringLiteral("mpeg4"), video})
                    .Ok());
    QByteArray noMdat = ReadFileBytes(FPath);
    const qsizetype mdat = noMdat.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    noMdat.replace(mdat, 4, "free");
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    };
    const Case cases[] = {
        {"empty.m4a", {}, "the file is empty"},  {"empty.mp4", {}, "the file is empty"},
        {"empty.m4b", {}, "the file is empty"},  {"video.mp4", ReadFileBytes(video), "no sound track"},
        {"nomdat.m4a", noMdat, "no media data"}, {"text.m4a", QByteArray("not a movie at all"), "not an MP4 file"},
    };
    TSong song;
    song.Title = QStringLiteral("Title");
    for (const Case& c : cases) {
        const QString path = FDir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, c.Bytes));
        EXPECT_FALSE(WriteSong(path, song)) << c.Name;
        EXPECT_TRUE(LastWriteError().contains(QLatin1String(c.Reason)))
            << c.Name << ": " << LastWriteError().toStdString();
        EXPECT_EQ(ReadFileBytes(path), c.Bytes) << c.Name;
    }
}

TEST_F(Mp4Song, TwoWritersAtOnceNeverDestroyTheAudio)
{
    // Two "lyrevane set" runs on one file at once: each grows the tag past the padding, so most writes
    // rebuild the file while the other waits for it.
    const QByteArray pcm = DecodedPcmHash(FPath);
    const int rounds = 30;
    const auto song = [](int who, int round) {
        TSong s;
        s.Title = QStringLiteral("W%1-%2").arg(who).arg(round);
        s.Lyrics = QString(5000 * (round + 1) + who, QLatin1Char('l'));
        return s;
    };
    EXPECT_EQ(WriteFromTwoProcessesAtOnce(FPath, rounds, song), 0);
    const TSong last = Read();
    const int who = last.Title == QStringLiteral("W0-29") ? 0 : 1;
    EXPECT_EQ(last.Title, song(who, rounds - 1).Title);
    EXPECT_EQ(last.Lyrics.size(), song(who, rounds - 1).Lyrics.size());   // not printed: it is long
    EXPECT_TRUE(last.Lyrics == song(who, rounds - 1).Lyrics);
    EXPECT_EQ(DecodedPcmHash(FPath), pcm);
    const TRunResult decode =
        testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), FPath,
                              QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_TRUE(decode.Ok() && decode.Output.trimmed().isEmpty()) << decode.Output.toStdString();
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.m4a")});
}

namespace {

// The item atoms of a file's "ilst", each whole, in file order.
std::vector<QByteArray> ItemBytes(const QString& path)
{
    const QByteArray bytes = ReadFileBytes(path);
    TMP4MemorySource source(bytes);
    TMP4Box moov, udta, meta, ilst, item;
    std::vector<QByteArray> items;
    if (!FindBox(source, 0, bytes.size(), "moov", moov, true) ||
        !FindBox(source, moov.Body(), moov.End(), "udta", udta) ||
        !FindBox(source, udta.Body(), udta.End(), "meta", meta) ||
        !FindBox(source, MetaChildren(source, meta), meta.End(), "ilst", ilst))
        return items;
    for (qint64 at = ilst.Body(); ReadBox(source, at, ilst.End(), item); at = item.End())
        items.push_back(bytes.mid(item.Offset, item.Size));
    return items;
}

// SHA-256 of the "mdat" payload.
QByteArray MdatHash(const QString& path)
{
    const QByteArray bytes = ReadFileBytes(path);
    TMP4MemorySource source(bytes);
    TMP4Box mdat;
    if (!FindBox(source, 0, bytes.size(), "mdat", mdat, true))
        return {};
    return HashRange(path, mdat.Body(), mdat.BodySize());
}

// Every item as text values, as mutagen's raw keys give them: pairs "N/M" (or "N"), flags "1"/"0", numbers
// in decimal, freeform payloads decoded as UTF-8.
const char* const kMutagenRawDump = R"(import sys, json
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
out = {}
for k, v in f.tags.items():
    vals = []
    for x in (v if isinstance(v, list) else [v]):
        if isinstance(x, tuple):
            vals.append('%d/%d' % x if x[1] else str(x[0]))
        elif isinstance(x, bool):
            vals.append('1' if x else '0')
        elif isinstance(x, bytes):
            try:
                vals.append(x.decode('utf-8'))
            except UnicodeDecodeError:
                vals.append(x.hex())
        else:
            vals.append(str(x))
    out[k] = vals
print(json.dumps(out))
)";

QJsonObject Dump(const QString& script, const QString& path)
{
    return QJsonDocument::fromJson(RunPython(script, {path}).StdOut.toUtf8()).object();
}

QString FirstValue(const QJsonObject& o, const QString& key) { return o.value(key).toArray().at(0).toString(); }

// Where each field after the fourteen lives in MP4, as mutagen's raw keys and EasyMP4 and TagLib's property
// map name it; an empty name where that peer has none.
struct TPeerRow {
    QString TSong::*Member;
    const char* Value;
    const char* Raw;
    const char* Easy;
    const char* TagLib;
};

const TPeerRow kPeerRows[] = {
    {&TSong::Band, "Альбомный исполнитель", "aART", "albumartist", "ALBUMARTIST"},
    {&TSong::Publisher, "Label", "----:com.apple.iTunes:LABEL", "", "LABEL"},
    {&TSong::Compilation, "1", "cpil", "", "COMPILATION"},
    {&TSong::ArtistSort, "Artist, The", "soar", "artistsort", "ARTISTSORT"},
    {&TSong::AlbumArtistSort, "Album Artist, The", "soaa", "albumartistsort", "ALBUMARTISTSORT"},
    {&TSong::AlbumSort, "Album, The", "soal", "albumsort", "ALBUMSORT"},
    {&TSong::TitleSort, "Title, The", "sonm", "titlesort", "TITLESORT"},
    {&TSong::OriginalDate, "1987-05-04", "----:com.apple.iTunes:originaldate", "", "ORIGINALDATE"},
    {&TSong::BPM, "128", "tmpo", "bpm", "BPM"},
    {&TSong::ISRC, "USRC17607839", "----:com.apple.iTunes:ISRC", "", "ISRC"},
    {&TSong::CatalogNumber, "CAT-001", "----:com.apple.iTunes:CATALOGNUMBER", "", "CATALOGNUMBER"},
    {&TSong::MusicBrainzRecordingId, "rec-id", "----:com.apple.iTunes:MusicBrainz Track Id", "musicbrainz_trackid",
     "MUSICBRAINZ_TRACKID"},
    {&TSong::MusicBrainzTrackId, "reltrack-id", "----:com.apple.iTunes:MusicBrainz Release Track Id", "",
     "MUSICBRAINZ_RELEASETRACKID"},
    {&TSong::MusicBrainzReleaseId, "album-id", "----:com.apple.iTunes:MusicBrainz Album Id", "musicbrainz_albumid",
     "MUSICBRAINZ_ALBUMID"},
    {&TSong::MusicBrainzReleaseGroupId, "rg-id", "----:com.apple.iTunes:MusicBrainz Release Group Id", "",
     "MUSICBRAINZ_RELEASEGROUPID"},
    {&TSong::MusicBrainzArtistId, "artist-id", "----:com.apple.iTunes:MusicBrainz Artist Id", "musicbrainz_artistid",
     "MUSICBRAINZ_ARTISTID"},
    {&TSong::MusicBrainzAlbumArtistId, "aa-id", "----:com.apple.iTunes:MusicBrainz Album Artist Id",
     "musicbrainz_albumartistid", "MUSICBRAINZ_ALBUMARTISTID"},
    {&TSong::MusicBrainzDiscId, "disc-id", "----:com.apple.iTunes:MusicBrainz Disc Id", "", ""},
    {&TSong::DiscogsReleaseId, "12345", "----:com.apple.iTunes:DISCOGS_RELEASE_ID", "", ""},
    {&TSong::ReplayGainTrackGain, "-6.54 dB", "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "", ""},
    {&TSong::ReplayGainTrackPeak, "0.988525", "----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK", "", ""},
    {&TSong::ReplayGainAlbumGain, "-7.10 dB", "----:com.apple.iTunes:REPLAYGAIN_ALBUM_GAIN", "", ""},
    {&TSong::ReplayGainAlbumPeak, "0.999969", "----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK", "", ""},
};

}   // namespace

TEST_F(Mp4Song, EveryLaterFieldWrittenReadsTheSameInMutagenAndTagLib)
{
    TSong song = Read();
    for (const TPeerRow& row : kPeerRows)
        song.*row.Member = QString::fromUtf8(row.Value);
    song.Track = QStringLiteral("3");
    song.TrackTotal = QStringLiteral("12");
    song.Disc = QStringLiteral("1/2");   // typed as a pair: split before writing
    const QByteArray audio = MdatHash(FPath);
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();

    const QJsonObject raw = Dump(QString::fromLatin1(kMutagenRawDump), FPath);
    const QJsonObject easy =
        QJsonDocument::fromJson(
            RunPython(QStringLiteral("import sys, json\nfrom mutagen.easymp4 import EasyMP4\n"
                                     "f = EasyMP4(sys.argv[1])\n"
                                     "print(json.dumps({k: list(v) for k, v in f.tags.items()}))\n"),
                      {FPath})
                .StdOut.toUtf8())
            .object();
    const QString props = TagLibProperties(FPath).StdOut;
    for (const TPeerRow& row : kPeerRows) {
        const QString value = QString::fromUtf8(row.Value);
        EXPECT_EQ(raw.value(QString::fromLatin1(row.Raw)).toArray(), QJsonArray({value})) << row.Raw;
        if (*row.Easy) {
            EXPECT_EQ(FirstValue(easy, QString::fromLatin1(row.Easy)), value) << row.Easy;
        }
        if (*row.TagLib) {
            EXPECT_TRUE(props.contains(QString::fromLatin1(row.TagLib) + QLatin1Char('=') + value + QLatin1Char('\n')))
                << row.TagLib << "\n"
                << props.toStdString();
        }
    }
    EXPECT_EQ(FirstValue(raw, QStringLiteral("trkn")), QStringLiteral("3/12"));
    EXPECT_EQ(FirstValue(raw, QStringLiteral("disk")), QStringLiteral("1/2"));
    EXPECT_EQ(FirstValue(easy, QStringLiteral("tracknumber")), QStringLiteral("3/12"));
    EXPECT_EQ(FirstValue(easy, QStringLiteral("discnumber")), QStringLiteral("1/2"));
    EXPECT_TRUE(props.contains(QStringLiteral("TRACKNUMBER=3/12\n")) &&
                props.contains(QStringLiteral("DISCNUMBER=1/2\n")));

    const TSong back = Read();
    for (const TPeerRow& row : kPeerRows)
        EXPECT_EQ(back.*row.Member, QString::fromUtf8(row.Value)) << row.Raw;
    EXPECT_EQ(back.Track + QLatin1Char('/') + back.TrackTotal, QStringLiteral("3/12"));
    EXPECT_EQ(back.Disc + QLatin1Char('/') + back.DiscTotal, QStringLiteral("1/2"));
    EXPECT_EQ(MdatHash(FPath), audio);

    // Cleared fields leave no item behind.
    TSong cleared = back;
    for (const TPeerRow& row : kPeerRows)
        (cleared.*row.Member).clear();
    cleared.TrackTotal.clear();
    cleared.Disc.clear();
    cleared.DiscTotal.clear();
    ASSERT_TRUE(WriteSong(FPath, cleared)) << LastWriteError().toStdString();
    const QJsonObject left = Dump(QString::fromLatin1(kMutagenRawDump), FPath);
    for (const TPeerRow& row : kPeerRows)
        EXPECT_FALSE(left.contains(QString::fromLatin1(row.Raw))) << row.Raw;
    EXPECT_FALSE(left.contains(QStringLiteral("disk")));
    EXPECT_EQ(FirstValue(left, QStringLiteral("trkn")), QStringLiteral("3"));
}

TEST_F(Mp4Song, FieldsWrittenByMutagenAndTagLibReadTheSame)
{
    // mutagen: the raw items, freeform names in another case than ours.
    QJsonObject items;
    for (const TPeerRow& row : kPeerRows) {
        QString key = QString::fromLatin1(row.Raw);
        if (key.startsWith(QLatin1String("----:")))
            key = key.left(22) + key.mid(22).toLower();
        items[key] = QString::fromUtf8(row.Value);
    }
    RunPython(QStringLiteral(R"(import sys, json
from mutagen.mp4 import MP4, MP4FreeForm
f = MP4(sys.argv[1])
for k, v in json.loads(sys.argv[2]).items():
    if k.startswith('----:'):
        f[k] = [MP4FreeForm(v.encode('utf-8'))]
    elif k == 'cpil':
        f[k] = v == '1'
    elif k == 'tmpo':
        f[k] = [int(v)]
    else:
        f[k] = [v]
f['trkn'] = [(4, 9)]
f['disk'] = [(2, 3)]
f.save()
)"),
              {FPath, QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact))});
    TSong song = Read();
    for (const TPeerRow& row : kPeerRows)
        EXPECT_EQ(song.*row.Member, QString::fromUtf8(row.Value)) << row.Raw;
    EXPECT_EQ(QStringList({song.Track, song.TrackTotal, song.Disc, song.DiscTotal}),
              QStringList({QStringLiteral("4"), QStringLiteral("9"), QStringLiteral("2"), QStringLiteral("3")}));

    // TagLib: its property map.
    ASSERT_TRUE(MakeM4a(FPath, 1.0));
    QStringList sets{QStringLiteral("TRACKNUMBER=5/10"), QStringLiteral("DISCNUMBER=1/4")};
    for (const TPeerRow& row : kPeerRows)
        if (*row.TagLib)
            sets << QString::fromLatin1(row.TagLib) + QLatin1Char('=') + QString::fromUtf8(row.Value);
    TagLibProperties(FPath, sets);
    song = Read();
    for (const TPeerRow& row : kPeerRows)
        if (*row.TagLib) {
            EXPECT_EQ(song.*row.Member, QString::fromUtf8(row.Value)) << row.TagLib;
        }
    EXPECT_EQ(QStringList({song.Track, song.TrackTotal, song.Disc, song.DiscTotal}),
              QStringList({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("4")}));
}

TEST_F(Mp4Song, UnusualItemsStayByteEqualAfterATitleEdit)
{
    // A freeform item whose "name" came before its "mean", one with a child we do not know, one with an empty
    // data atom: rewritten from the model they came out reordered or shortened.
    RunPython(QStringLiteral(R"(import sys
from mutagen.mp4 import MP4, MP4FreeForm, MP4Cover, AtomDataType
f = MP4(sys.argv[1])
u = lambda s: s.encode('utf-8').decode('latin-1')
ff = lambda *vs: [MP4FreeForm(v.encode('utf-8')) for v in vs]
t = f.tags
t['\xa9nam'] = ['Old title']
t['\xa9ART'] = ['Artist', 'Second artist']
t['aART'] = ['Альбомный исполнитель']
t['\xa9grp'] = ['Группа']
t['desc'] = ['Description']
t['ldes'] = ['Long description']
t['soco'] = ['Composer sort']
t['sonm'] = ['Title sort']
t['cpil'] = False
t['pgap'] = True
t['tmpo'] = [0]
t['trkn'] = [(0, 12)]
t['disk'] = [(2, 0)]
t['stik'] = [1]
t['rtng'] = [2]
t['tvsn'] = [3]
t['plID'] = [12345678901]
t['covr'] = [MP4Cover(b'\xff\xd8\xff\xe0 not a real jpeg', MP4Cover.FORMAT_JPEG), MP4Cover(b'\x89PNG not real', MP4Cover.FORMAT_PNG)]
t['----:com.apple.iTunes:MusicBrainz Artist Id'] = ff('id one', 'id two')
t['----:com.apple.iTunes:ARTISTS'] = ff('A', 'B', 'C')
t['----:com.apple.iTunes:' + u('Настроение')] = ff('Весёлое')
t['----:' + u('org.пример') + ':' + u('名前')] = ff('値')
t['----:com.apple.iTunes:iTunNORM'] = ff(' 00000000 00000000 00000000')
t['----:com.apple.iTunes:BINARY'] = [MP4FreeForm(b'\x00\x01\x02', AtomDataType.IMPLICIT)]
t['----:com.apple.iTunes:UTF16'] = [MP4FreeForm('utf16'.encode('utf-16-be'), AtomDataType.UTF16)]
t['----:com.apple.iTunes:isrc'] = ff('lower-case isrc')
t['----:com.apple.iTunes:replaygain_track_gain'] = ff('-6.00 dB')
t['----:com.apple.iTunes:MusicBrainz Album Id'] = ff('album id')
t['----:com.apple.iTunes:LABEL'] = ff('Label one', 'Label two')
t['----:com.apple.iTunes:ORIGINALDATE'] = ff('2000')
t['----:com.apple.iTunes:originaldate'] = ff('1999-01-01')
t['----:org.musicbrainz:odd mean'] = ff('x')
t['----:com.apple.iTunes:SWAPPED'] = ff('name before mean')
t['----:com.apple.iTunes:EXTRA'] = ff('first', 'becomes xtra')
t['----:com.apple.iTunes:EMPTYDATA'] = ff('', 'after an empty one')
t['----:com.apple.iTunes:'] = ff('empty name')
t['\xa9day'] = ['2001-02-03']
t['\xa9cmt'] = ['Comment', 'Second comment']
t['\xa9wrt'] = ['Composer']
t['cprt'] = ['© 2001']
f.save()
# Same-size patches mutagen cannot make.
b = bytearray(open(sys.argv[1], 'rb').read())
def patch(marker, fix):
    at = b.find(marker)
    assert at > 0, marker
    fix(at)
def swap(at):
    item = at - 8 - 28 - 4            # the item's size field: mean box is 28 bytes, name header 8
    mean = bytes(b[item + 8:item + 36])
    name_size = int.from_bytes(b[item + 36:item + 40], 'big')
    name = bytes(b[item + 36:item + 36 + name_size])
    b[item + 8:item + 36 + name_size] = name + mean
patch(b'name\0\0\0\0SWAPPED', swap)
def extra(at):
    second = b.find(b'data', b.find(b'data', at) + 4)
    b[second:second + 4] = b'xtra'
patch(b'name\0\0\0\0EXTRA', extra)
open(sys.argv[1], 'wb').write(b)
)"),
              {FPath});
    const std::vector<QByteArray> before = ItemBytes(FPath);
    ASSERT_GE(before.size(), 40u);
    const QByteArray audio = MdatHash(FPath);
    TTagFields listed;
    ASSERT_TRUE(ReadTagFields(FPath, listed));

    TSong song = Read();
    EXPECT_EQ(song.ISRC, QStringLiteral("lower-case isrc"));
    EXPECT_EQ(song.OriginalDate, QStringLiteral("2000"));   // the first of two spellings
    EXPECT_EQ(song.Publisher, QStringLiteral("Label one"));
    song.Title = QStringLiteral("A new and much longer title than before");
    ASSERT_TRUE(WriteSong(FPath, song)) << LastWriteError().toStdString();

    const std::vector<QByteArray> after = ItemBytes(FPath);
    ASSERT_EQ(after.size(), before.size());
    int titles = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].mid(4, 4) == QByteArrayLiteral("\xA9nam")) {
            ++titles;
            EXPECT_TRUE(after[i].endsWith("A new and much longer title than before"));
            continue;
        }
        EXPECT_TRUE(after[i] == before[i]) << "item " << i << ": " << before[i].left(64).toHex().constData();
    }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(MdatHash(FPath), audio);

    // The raw listing is the same but for the title.
    TTagFields again;
    ASSERT_TRUE(ReadTagFields(FPath, again));
    ASSERT_EQ(again.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(again[i].Name, listed[i].Name);
        if (listed[i].Name != QStringLiteral("\u00a9nam")) {
            EXPECT_EQ(again[i].Value, listed[i].Value) << listed[i].Name.toStdString();
        }
    }
}

TEST_F(Mp4Song, RawFieldsListAddChangeAndRemove)
{
    Mutagen(QStringLiteral("f['\\xa9nam'] = ['Title']\nf['\\xa9ART'] = ['One', 'Two']\nf['trkn'] = [(3, 12)]\n"
                           "f['cpil'] = True\nf['tmpo'] = [120]\nf['aART'] = ['Band']\n"
                           "f['covr'] = [MP4Cover(b'\\xff\\xd8 jpeg')]\n"
                           "f['----:com.apple.iTunes:MusicBrainz Artist Id'] = [b'a1', b'a2']\n"
                           "f['----:com.apple.iTunes:BIN'] = [MP4FreeForm(b'\\x00', AtomDataType.IMPLICIT)]")
                .prepend(QStringLiteral("from mutagen.mp4 import MP4Cover, MP4FreeForm, AtomDataType\n")));
    TTagFields fields;
    ASSERT_TRUE(ReadTagFields(FPath, fields));
    const auto listed = [&] {
        QStringList out;
        for (const TTagField& f : fields)
            if (f.Name != QStringLiteral("\u00a9too"))
                out << f.Name + QLatin1Char('=') + f.Value;
        return out;
    };
    EXPECT_EQ(listed(), QStringList({
                            QStringLiteral("\u00a9nam=Title"),
                            QStringLiteral("\u00a9ART=One"),
                            QStringLiteral("\u00a9ART=Two"),
                            QStringLiteral("trkn=3/12"),
                            QStringLiteral("cpil=1"),
                            QStringLiteral("tmpo=120"),
                            QStringLiteral("----:com.apple.iTunes:MusicBrainz Artist Id=a1"),
                            QStringLiteral("----:com.apple.iTunes:MusicBrainz Artist Id=a2"),
                            QStringLiteral("aART=Band"),
                        }));

    const QByteArray audio = MdatHash(FPath);
    const TTagFieldEdits edits = {
        {QStringLiteral("\u00a9ART"), {QStringLiteral("Только один")}},
        {QStringLiteral("aART"), {}},
        {QStringLiteral("trkn"), {QStringLiteral("4/9")}},
        {QStringLiteral("cpil"), {QStringLiteral("0")}},
        {QStringLiteral("tmpo"), {QStringLiteral("95")}},
        {QStringLiteral("----:com.apple.iTunes:musicbrainz artist id"), {QStringLiteral("b1")}},
        {QStringLiteral("----:org.example:Новое"), {QStringLiteral("x"), QStringLiteral("y")}},
        {QStringLiteral("\u00a9grp"), {QStringLiteral("g1"), QStringLiteral("g2")}},
    };
    ASSERT_TRUE(WriteTagFields(FPath, edits)) << LastWriteError().toStdString();
    ASSERT_TRUE(ReadTagFields(FPath, fields));
    EXPECT_EQ(listed(), QStringList({
                            QStringLiteral("\u00a9nam=Title"),
                            QStringLiteral("\u00a9ART=Только один"),
                            QStringLiteral("trkn=4/9"),
                            QStringLiteral("cpil=0"),
                            QStringLiteral("tmpo=95"),
                            QStringLiteral("----:com.apple.iTunes:MusicBrainz Artist Id=b1"),
                            QStringLiteral("----:org.example:Новое=x"),
                            QStringLiteral("----:org.example:Новое=y"),
                            QStringLiteral("\u00a9grp=g1"),
                            QStringLiteral("\u00a9grp=g2"),
                        }));
    const QJsonObject raw = Dump(QString::fromLatin1(kMutagenRawDump), FPath);
    EXPECT_EQ(raw.value(QStringLiteral("\u00a9grp")).toArray(),
              QJsonArray({QStringLiteral("g1"), QStringLiteral("g2")}));
    EXPECT_EQ(raw.value(QStringLiteral("cpil")).toArray(), QJsonArray({QStringLiteral("0")}));
    EXPECT_EQ(raw.value(QStringLiteral("----:com.apple.iTunes:BIN")).toArray().size(), 1);   // kept, binary
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(FPath), 0);
    EXPECT_EQ(tag.GetCovers().size(), 1u);
    EXPECT_EQ(MdatHash(FPath), audio);

    // Refused, the file untouched: pictures, binary items, numbers that are not numbers, bad names.
    const QByteArray bytes = ReadFileBytes(FPath);
    const TTagFieldEdit refused[] = {
        {QStringLiteral("covr"), {QStringLiteral("x")}},
        {QStringLiteral("----:com.apple.iTunes:BIN"), {QStringLiteral("text")}},
        {QStringLiteral("trkn"), {QStringLiteral("three")}},
        {QStringLiteral("tmpo"), {QStringLiteral("fast")}},
        {QStringLiteral("cpil"), {QStringLiteral("300")}},
        {QStringLiteral("toolong"), {QStringLiteral("x")}},
        {QStringLiteral("----:nomean"), {QStringLiteral("x")}},
    };
    for (const TTagFieldEdit& e : refused) {
        EXPECT_FALSE(WriteTagFields(FPath, {{QStringLiteral("\u00a9nam"), {QStringLiteral("changed")}}, e}))
            << e.Name.toStdString();
        EXPECT_TRUE(LastWriteError().startsWith(e.Name)) << LastWriteError().toStdString();
        EXPECT_EQ(ReadFileBytes(FPath), bytes) << e.Name.toStdString();
    }
}
