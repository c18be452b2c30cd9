// The song fields and raw fields in the ID3v2 frames of MP3, WAV and AIFF files: every field against mutagen
// (its raw frames and EasyID3) and TagLib in both directions, ID3v2.3 and 2.4; frames no edit names stay byte
// for byte, and the audio with them.
#include "formats/id3v2/ID3TestBytes.h"
#include "formats/mpeg/MpegAudio.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

using namespace testing_support;
using namespace id3_bytes;

namespace {

// The tag's frames as mutagen reads them without translating between versions: "frames" as [key, [values]]
// in file order (keys "TXXX:description", "COMM:description:language", "UFID:owner", else the frame ID), and
// "raw" as each frame's stored bytes, header included, in hex.
const char* const kMutagenFrames = R"(
import sys, io, json
from mutagen.id3 import ID3
def tag_bytes(path):
    d = open(path, 'rb').read()
    if d[:4] in (b'RIFF', b'FORM'):
        big = d[:4] == b'FORM'
        pos = 12
        while pos + 8 <= len(d):
            size = int.from_bytes(d[pos + 4:pos + 8], 'big' if big else 'little')
            if d[pos:pos + 4] in (b'id3 ', b'ID3 '):
                return d[pos + 8:pos + 8 + size]
            pos += 8 + size + (size & 1)
        return b''
    return d[:10 + synchsafe(d[6:10])] if d[:3] == b'ID3' else b''
def synchsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]
data = tag_bytes(sys.argv[1])
out = {'version': 0, 'frames': [], 'raw': []}
if data[:3] == b'ID3':
    t = ID3(io.BytesIO(data), translate=False)
    out['version'] = t.version[1]
    for f in t.values():
        i = f.FrameID
        if i == 'UFID':
            out['frames'].append(['UFID:' + f.owner, [f.data.decode('latin-1')]])
        elif i == 'USLT':
            out['frames'].append(['USLT:%s:%s' % (f.desc, f.lang), [f.text]])
        elif i == 'COMM':
            out['frames'].append(['COMM:%s:%s' % (f.desc, f.lang), [str(x) for x in f.text]])
        elif i == 'TXXX':
            out['frames'].append(['TXXX:' + f.desc, [str(x) for x in f.text]])
        elif i == 'WXXX':
            out['frames'].append(['WXXX:' + f.desc, [f.url]])
        elif i.startswith('W'):
            out['frames'].append([i, [f.url]])
        elif i.startswith('T') and hasattr(f, 'text'):
            out['frames'].append([i, [str(x) for x in f.text]])
    version, size, pos = data[3], synchsafe(data[6:10]), 10
    while pos + 10 <= 10 + size and data[pos] != 0:
        n = synchsafe(data[pos + 4:pos + 8]) if version == 4 else int.from_bytes(data[pos + 4:pos + 8], 'big')
        out['raw'].append(data[pos:pos + 10 + n].hex())
        pos += 10 + n
print(json.dumps(out))
)";

// Frames given as [key, [values]] (keys as above) written by mutagen into a new tag of the file.
const char* const kMutagenWrite = R"(
import sys, json, mutagen
from mutagen.id3 import Frames, TXXX, COMM, USLT, UFID, WXXX
path, version, spec = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
f = mutagen.File(path)
if f.tags is not None:
    f.delete()
    f = mutagen.File(path)
f.add_tags()
enc = 3 if version == 4 else 1
for key, values in spec:
    parts = key.split(':')
    i = parts[0]
    if i == 'TXXX':
        f.tags.add(TXXX(encoding=enc, desc=parts[1], text=values))
    elif i == 'WXXX':
        f.tags.add(WXXX(encoding=enc, desc=parts[1], url=values[0]))
    elif i == 'COMM':
        f.tags.add(COMM(encoding=enc, desc=parts[1], lang=parts[2], text=values))
    elif i == 'USLT':
        f.tags.add(USLT(encoding=enc, desc=parts[1], lang=parts[2], text=values[0]))
    elif i == 'UFID':
        f.tags.add(UFID(owner=':'.join(parts[1:]), data=values[0].encode()))
    else:
        f.tags.add(Frames[i](encoding=enc, text=values))
f.save(v2_version=version, v23_sep=None)
)";

using TFrameList = std::vector<std::pair<QString, QStringList>>;

struct TMutagenTag {
    int Version = 0;
    TFrameList Frames;
    QStringList Raw;
};

TMutagenTag MutagenTag(const QString& path)
{
    const QJsonObject o =
        QJsonDocument::fromJson(RunPython(QString::fromLatin1(kMutagenFrames), {path}).StdOut.toUtf8()).object();
    TMutagenTag tag;
    tag.Version = o.value("version").toInt();
    for (const QJsonValue& f : o.value("frames").toArray()) {
        QStringList values;
        for (const QJsonValue& v : f.toArray().at(1).toArray())
            values << v.toString();
        tag.Frames.emplace_back(f.toArray().at(0).toString(), values);
    }
    for (const QJsonValue& r : o.value("raw").toArray())
        tag.Raw << r.toString();
    return tag;
}

QStringList FrameValues(const TFrameList& frames, const QString& key)
{
    QStringList values;
    for (const auto& [k, v] : frames)
        if (k == key)
            values << v;
    return values;
}

void MutagenWrite(const QString& path, int version, const TFrameList& frames)
{
    QJsonArray spec;
    for (const auto& [key, values] : frames)
        spec.append(QJsonArray{key, QJsonArray::fromStringList(values)});
    RunPython(QString::fromLatin1(kMutagenWrite),
              {path, QString::number(version), QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact))});
}

QMap<QString, QStringList> EasyID3(const QString& path)
{
    const QJsonObject o =
        QJsonDocument::fromJson(RunPython(QStringLiteral("import sys, json\nfrom mutagen.easyid3 import EasyID3\n"
                                                         "print(json.dumps(dict(EasyID3(sys.argv[1]).items())))"),
                                          {path})
                                    .StdOut.toUtf8())
            .object();
    QMap<QString, QStringList> out;
    for (auto it = o.begin(); it != o.end(); ++it)
        for (const QJsonValue& v : it.value().toArray())
            out[it.key()] << v.toString();
    return out;
}

QMap<QString, QStringList> TagLibMap(const QString& path)
{
    QMap<QString, QStringList> out;
    for (const QString& line : TagLibProperties(path).StdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        out[line.left(eq)] << line.mid(eq + 1);
    }
    return out;
}

// A song with every field of the record.
TSong EveryField()
{
    TSong s;
    s.Track = "3";
    s.TrackTotal = "12";
    s.Title = "Заголовок";
    s.Artist = "Один\r\nTwo";
    s.Album = "Альбом";
    s.Year = "2011";
    s.Genre = "Jazz";
    s.Comment = "Коммент";
    s.Composer = "Композитор";
    s.Band = "Исполнитель альбома";
    s.Copyright = "(c) 2011";
    s.URL = "http://example.org/";
    s.Encoder = "LAME";
    s.Publisher = "Лейбл";
    s.Lyrics = "Строка песни";
    s.Disc = "1";
    s.DiscTotal = "2";
    s.Compilation = "1";
    s.ArtistSort = "Один, Two";
    s.AlbumArtistSort = "Исполнитель, Альбом";
    s.AlbumSort = "Album, The";
    s.TitleSort = "Title, The";
    s.OriginalDate = "2001-05-03";
    s.BPM = "120";
    s.ISRC = "USRC17607839";
    s.CatalogNumber = "CAT-001";
    s.MusicBrainzRecordingId = "b1a9c0e9-d987-4042-ae91-78d6a3267d69";
    s.MusicBrainzTrackId = "c2b9d1f0-0000-4000-8000-000000000001";
    s.MusicBrainzReleaseId = "d3c0e2a1-0000-4000-8000-000000000002";
    s.MusicBrainzReleaseGroupId = "e4d1f3b2-0000-4000-8000-000000000003";
    s.MusicBrainzArtistId = "f5e2a4c3-0000-4000-8000-000000000004\r\na6f3b5d4-0000-4000-8000-000000000005";
    s.MusicBrainzAlbumArtistId = "b7a4c6e5-0000-4000-8000-000000000006";
    s.MusicBrainzDiscId = "Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-";
    s.DiscogsReleaseId = "123456";
    s.ReplayGainTrackGain = "-6.54 dB";
    s.ReplayGainTrackPeak = "0.988553";
    s.ReplayGainAlbumGain = "-5.20 dB";
    s.ReplayGainAlbumPeak = "1.000000";
    return s;
}

// Where each field of EveryField() sits, and what the peers call it.
struct TPeerRow {
    const char* Frame;    // mutagen's key of the frame
    const char* Values;   // its values, "|" between several
    int Version;          // 3 or 4 for a frame of that version only, else 0
    const char* Easy;     // EasyID3's key, or null where it has none
    const char* TagLib;   // TagLib's property, or null
};

const TPeerRow kPeerRows[] = {
    {"TRCK", "3/12", 0, "tracknumber", "TRACKNUMBER"},
    {"TIT2", "Заголовок", 0, "title", "TITLE"},
    {"TPE1", "Один|Two", 0, "artist", "ARTIST"},
    {"TALB", "Альбом", 0, "album", "ALBUM"},
    {"TYER", "2011", 3, "date", "DATE"},
    {"TDRC", "2011", 4, "date", "DATE"},
    {"TCON", "Jazz", 0, "genre", "GENRE"},
    {"COMM::eng", "Коммент", 0, nullptr, "COMMENT"},
    {"TCOM", "Композитор", 0, "composer", "COMPOSER"},
    {"TPE2", "Исполнитель альбома", 0, "albumartist", "ALBUMARTIST"},
    {"TCOP", "(c) 2011", 0, "copyright", "COPYRIGHT"},
    {"WXXX:", "http://example.org/", 0, nullptr, "URL"},
    {"TENC", "LAME", 0, "encodedby", "ENCODEDBY"},
    {"TPUB", "Лейбл", 0, "organization", "LABEL"},
    {"USLT::eng", "Строка песни", 0, nullptr, "LYRICS"},
    {"TPOS", "1/2", 0, "discnumber", "DISCNUMBER"},
    {"TCMP", "1", 0, "compilation", "COMPILATION"},
    {"TSOP", "Один, Two", 0, "artistsort", "ARTISTSORT"},
    // EasyID3 keeps its album artist sort in "TXXX:ALBUMARTISTSORT".
    {"TSO2", "Исполнитель, Альбом", 0, nullptr, "ALBUMARTISTSORT"},
    {"TSOA", "Album, The", 0, "albumsort", "ALBUMSORT"},
    {"TSOT", "Title, The", 0, "titlesort", "TITLESORT"},
    {"TORY", "2001", 3, "originaldate", "ORIGINALDATE"},
    {"TDOR", "2001-05-03", 4, "originaldate", "ORIGINALDATE"},
    {"TBPM", "120", 0, "bpm", "BPM"},
    {"TSRC", "USRC17607839", 0, "isrc", "ISRC"},
    {"TXXX:CATALOGNUMBER", "CAT-001", 0, "catalognumber", "CATALOGNUMBER"},
    {"UFID:http://musicbrainz.org", "b1a9c0e9-d987-4042-ae91-78d6a3267d69", 0, "musicbrainz_trackid",
     "MUSICBRAINZ_TRACKID"},
    {"TXXX:MusicBrainz Release Track Id", "c2b9d1f0-0000-4000-8000-000000000001", 0, "musicbrainz_releasetrackid",
     "MUSICBRAINZ_RELEASETRACKID"},
    {"TXXX:MusicBrainz Album Id", "d3c0e2a1-0000-4000-8000-000000000002", 0, "musicbrainz_albumid",
     "MUSICBRAINZ_ALBUMID"},
    {"TXXX:MusicBrainz Release Group Id", "e4d1f3b2-0000-4000-8000-000000000003", 0, "musicbrainz_releasegroupid",
     "MUSICBRAINZ_RELEASEGROUPID"},
    {"TXXX:MusicBrainz Artist Id", "f5e2a4c3-0000-4000-8000-000000000004|a6f3b5d4-0000-4000-8000-000000000005", 0,
     "musicbrainz_artistid", "MUSICBRAINZ_ARTISTID"},
    {"TXXX:MusicBrainz Album Artist Id", "b7a4c6e5-0000-4000-8000-000000000006", 0, "musicbrainz_albumartistid",
     "MUSICBRAINZ_ALBUMARTISTID"},
    // TagLib has no name of its own for the disc id and shows the description.
    {"TXXX:MusicBrainz Disc Id", "Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-", 0, "musicbrainz_discid", "MUSICBRAINZ DISC ID"},
    {"TXXX:DISCOGS_RELEASE_ID", "123456", 0, nullptr, "DISCOGS_RELEASE_ID"},
    // EasyID3's ReplayGain keys read "RVA2" frames; TagLib and the taggers keep these.
    {"TXXX:REPLAYGAIN_TRACK_GAIN", "-6.54 dB", 0, nullptr, "REPLAYGAIN_TRACK_GAIN"},
    {"TXXX:REPLAYGAIN_TRACK_PEAK", "0.988553", 0, nullptr, "REPLAYGAIN_TRACK_PEAK"},
    {"TXXX:REPLAYGAIN_ALBUM_GAIN", "-5.20 dB", 0, nullptr, "REPLAYGAIN_ALBUM_GAIN"},
    {"TXXX:REPLAYGAIN_ALBUM_PEAK", "1.000000", 0, nullptr, "REPLAYGAIN_ALBUM_PEAK"},
};

bool RowIn(const TPeerRow& row, int version) { return row.Version == 0 || row.Version == version; }

QStringList RowValues(const TPeerRow& row) { return QString::fromUtf8(row.Values).split(QLatin1Char('|')); }

// Every field of the record alike in both songs; v2.3 keeps the year alone of the original date.
void ExpectSameFields(const TSong& got, const TSong& want, int version)
{
    for (const TSongFieldInfo& f : SongFieldTable()) {
        QString expected = want.*f.Member;
        if (f.Member == &TSong::OriginalDate && version == 3)
            expected = expected.left(4);
        EXPECT_EQ(got.*f.Member, expected) << f.Name;
    }
}

enum class TContainer { Mp3, Wav, Aiff };

class Id3Fields : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitSongFormats(); }
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    // A new file of that kind without tags; an ID3v2.4 tag holding one title when Version is 4.
    QString Make(TContainer kind, int version = 3, const QString& name = QString())
    {
        const char* ext = kind == TContainer::Mp3 ? ".mp3" : kind == TContainer::Wav ? ".wav" : ".aiff";
        const QString path = FDir.filePath((name.isEmpty() ? QStringLiteral("song") : name) + QLatin1String(ext));
        QFile::remove(path);
        if (kind == TContainer::Mp3)
            EXPECT_TRUE(MakeMp3(path, 0.5));
        else if (kind == TContainer::Wav)
            EXPECT_TRUE(MakeWav(path, 0.3, 22050, 1));
        else
            EXPECT_TRUE(testing_support::Run(RequireTool("ffmpeg"),
                                             {"-v", "error", "-f", "lavfi", "-i", "sine=d=0.3", path})
                            .Ok());
        if (version == 4)
            MutagenWrite(path, 4, {{"TIT2", {"old"}}});
        return path;
    }

    static QByteArray AudioHash(const QString& path)
    {
        if (!path.endsWith(QLatin1String(".mp3")))
            return DecodedPcmHash(path);
        TMpegAudio mpeg;
        EXPECT_TRUE(mpeg.ReadFromFile(path));
        return HashRange(path, mpeg.MPEGStart(), mpeg.MPEGEnd() - mpeg.MPEGStart());
    }

    QTemporaryDir FDir;
};

}   // namespace

TEST_F(Id3Fields, EveryFieldWeWriteReadsTheSameInMutagenAndTagLib)
{
    for (const TContainer kind : {TContainer::Mp3, TContainer::Wav, TContainer::Aiff}) {
        for (const int version : {3, 4}) {
            SCOPED_TRACE(QStringLiteral("container %1, ID3v2.%2").arg(int(kind)).arg(version).toStdString());
            const QString path = Make(kind, version);
            for (const TSongFieldInfo& f : SongFieldTable())
                EXPECT_EQ(SongFieldStored(path, f.Member), f.Member != &TSong::Lang) << f.Name;
            const QByteArray audio = AudioHash(path);
            const TSong song = EveryField();
            ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
            EXPECT_EQ(AudioHash(path), audio);

            const TMutagenTag tag = MutagenTag(path);
            EXPECT_EQ(tag.Version, version);
            const QMap<QString, QStringList> easy = kind == TContainer::Mp3 ? EasyID3(path)
                                                                            : QMap<QString, QStringList>();
            const QMap<QString, QStringList> taglib = TagLibMap(path);
            size_t rows = 0;
            for (const TPeerRow& row : kPeerRows) {
                if (!RowIn(row, version))
                    continue;
                ++rows;
                const QStringList values = RowValues(row);
                EXPECT_EQ(FrameValues(tag.Frames, QString::fromUtf8(row.Frame)), values) << row.Frame;
                if (row.Easy && kind == TContainer::Mp3) {
                    EXPECT_EQ(easy.value(row.Easy), values) << row.Easy;
                }
                if (row.TagLib) {
                    EXPECT_EQ(taglib.value(row.TagLib), values) << row.TagLib;
                }
            }
            EXPECT_EQ(tag.Frames.size(), rows) << "no frame beyond the fields";

            TSong back;
            ASSERT_TRUE(ReadSong(path, back));
            ExpectSameFields(back, song, version);
        }
    }
}

TEST_F(Id3Fields, FilesMutagenAndTagLibWriteReadTheSameInOurs)
{
    // mutagen's frames, as a tagger of either version writes them.
    for (const TContainer kind : {TContainer::Mp3, TContainer::Wav}) {
        for (const int version : {3, 4}) {
            SCOPED_TRACE(QStringLiteral("mutagen, container %1, ID3v2.%2").arg(int(kind)).arg(version).toStdString());
            const QString path = Make(kind);
            TFrameList frames;
            for (const TPeerRow& row : kPeerRows)
                if (RowIn(row, version))
                    frames.emplace_back(QString::fromUtf8(row.Frame), RowValues(row));
            MutagenWrite(path, version, frames);
            TSong song;
            ASSERT_TRUE(ReadSong(path, song));
            ExpectSameFields(song, EveryField(), version);
        }
    }

    // EasyID3's keys; its album artist sort is a "TXXX", which a change keeps.
    {
        const QString path = Make(TContainer::Mp3, 3, QStringLiteral("easy"));
        QString script = QStringLiteral("import sys\nfrom mutagen.easyid3 import EasyID3\n"
                                        "from mutagen.id3 import ID3\nID3().save(sys.argv[1])\n"
                                        "e = EasyID3(sys.argv[1])\n");
        for (const TPeerRow& row : kPeerRows)
            if (row.Easy && RowIn(row, 4))
                script +=
                    QStringLiteral("e['%1'] = %2\n")
                        .arg(QLatin1String(row.Easy),
                             QStringLiteral("['") + RowValues(row).join(QStringLiteral("', '")) + QStringLiteral("']"));
        script += QStringLiteral("e['albumartistsort'] = ['Исполнитель, Альбом']\ne.save()\n");
        RunPython(script, {path});
        TSong want = EveryField();
        for (QString TSong::*lacking :
             {&TSong::Comment, &TSong::URL, &TSong::Lyrics, &TSong::DiscogsReleaseId, &TSong::ReplayGainTrackGain,
              &TSong::ReplayGainTrackPeak, &TSong::ReplayGainAlbumGain, &TSong::ReplayGainAlbumPeak})
            want.*lacking = QString();
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        ExpectSameFields(song, want, 4);

        song.AlbumArtistSort = QStringLiteral("Другой");
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(EasyID3(path).value("albumartistsort"), QStringList{"Другой"});
        EXPECT_TRUE(FrameValues(MutagenTag(path).Frames, "TSO2").isEmpty()) << "the file's own form is kept";
    }

    // TagLib's properties.
    {
        const QString path = Make(TContainer::Mp3, 3, QStringLiteral("taglib"));
        QStringList sets;
        for (const TPeerRow& row : kPeerRows)
            if (row.TagLib && RowIn(row, 4))
                for (const QString& v : RowValues(row))
                    sets << QString::fromUtf8(row.TagLib) + QLatin1Char('=') + v;
        TagLibProperties(path, sets);
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        ExpectSameFields(song, EveryField(), 4);
    }
}

// Numbers keep the form the file has them in: "N/M" stays one frame; a total alone, and a number typed as
// "N/M", are understood.
TEST_F(Id3Fields, NumbersAndTotals)
{
    struct Case {
        const char* stored;   // TRCK and TPOS as the file has them
        const char* number;   // read
        const char* total;
        const char* newNumber;   // then written
        const char* newTotal;
        const char* written;
    };
    const Case cases[] = {
        {"3/12", "3", "12", "3", "13", "3/13"}, {"3/12", "3", "12", "3", "", "3"}, {"07", "07", "", "5/9", "", "5/9"},
        {"/12", "", "12", "4", "12", "4/12"},   {"3/12", "3", "12", "", "", ""},
    };
    const QString path = Make(TContainer::Mp3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MutagenWrite(path, 4, {{"TRCK", {c.stored}}, {"TPOS", {c.stored}}});
        TSongs songs;
        TSong song = songs[AddFileToSongs(path, songs)];
        EXPECT_EQ(song.Track, c.number);
        EXPECT_EQ(song.TrackTotal, c.total);
        EXPECT_EQ(song.Disc, c.number);
        EXPECT_EQ(song.DiscTotal, c.total);
        song.Track = song.Disc = c.newNumber;
        song.TrackTotal = song.DiscTotal = c.newTotal;
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        const TFrameList frames = MutagenTag(path).Frames;
        const QStringList written = QString(c.written).isEmpty() ? QStringList() : QStringList{c.written};
        EXPECT_EQ(FrameValues(frames, "TRCK"), written);
        EXPECT_EQ(FrameValues(frames, "TPOS"), written);
    }
}
