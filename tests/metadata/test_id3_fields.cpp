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

#include <algorithm>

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
path, version, frames = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
f = mutagen.File(path)
if f.tags is not None:
    f.delete()
    f = mutagen.File(path)
f.add_tags()
enc = 3 if version == 4 else 1
for key, values in frames:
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
    for (const auto& f : o.value("frames").toArray()) {
        QStringList values;
        for (const auto& v : f.toArray().at(1).toArray())
            values << v.toString();
        tag.Frames.emplace_back(f.toArray().at(0).toString(), values);
    }
    for (const auto& r : o.value("raw").toArray())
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
    QJsonArray list;
    for (const auto& [key, values] : frames)
        list.append(QJsonArray{key, QJsonArray::fromStringList(values)});
    RunPython(QString::fromLatin1(kMutagenWrite),
              {path, QString::number(version), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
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
        for (const auto& v : it.value().toArray())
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

// A song as the lists read it: an MP3 without any track number reads "0", which they show as empty.
TSong Listed(const QString& path)
{
    TSongs songs;
    return songs[AddFileToSongs(path, songs)];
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
        QString path = FDir.filePath((name.isEmpty() ? QStringLiteral("song") : name) + QLatin1String(ext));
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
        TSong song = Listed(path);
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

// A title edit used to rewrite every frame of the fourteen fields and took the first comment whatever its
// description: iTunes' "iTunNORM" numbers became the comment and were overwritten with it, and comments lost
// their language. Now every frame the edit does not name keeps its bytes, in place and when the tag grows.
TEST_F(Id3Fields, UnusualFramesKeepTheirBytesAfterATitleEdit)
{
    const QString script = QStringLiteral(R"(
import sys, mutagen
from mutagen.id3 import (APIC, COMM, GEOB, IPLS, MCDI, PCNT, POPM, PRIV, RVA2, TALB, TDAT, TEXT, TIPL, TIT1, TIT2,
    TIT3, TKEY, TLAN, TMCL, TMED, TMOO, TOPE, TPE1, TPE3, TPE4, TSOC, TSSE, TXXX, UFID, USLT, WCOM, WOAR, WXXX)
path, version, padding = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
u = 3 if version == 4 else 1
f = mutagen.File(path)
f.add_tags()
t = f.tags
t.add(COMM(encoding=0, lang='eng', desc='iTunNORM', text=[' 00000A4F 00000B1C 00003E21']))
t.add(TIT2(encoding=1, text=['Old title']))
t.add(TPE1(encoding=0, text=['Café artist']))
t.add(TALB(encoding=u, text=['Альбом']))
t.add(COMM(encoding=0, lang='deu', desc='', text=['Kommentar']))
t.add(COMM(encoding=1, lang='rus', desc='Описание', text=['Текст']))
t.add(COMM(encoding=1, lang='jpn', desc='ノート', text=['メモ']))
t.add(COMM(encoding=0, lang='eng', desc='iTunSMPB', text=[' 00000000 00000210 000007E4']))
t.add(TXXX(encoding=1, desc='MusicBrainz Album Status', text=['official']))
t.add(TXXX(encoding=1, desc='Два значения', text=['один', 'два']))
t.add(TXXX(encoding=0, desc='Latin', text=['café']))
t.add(TXXX(encoding=1, desc='', text=['no description']))
t.add(TXXX(encoding=u, desc='ASIN', text=['B000002UAX']))
t.add(TXXX(encoding=u, desc='BARCODE', text=['0123456789012']))
t.add(TXXX(encoding=u, desc='SCRIPT', text=['Latn']))
t.add(TXXX(encoding=u, desc='MusicBrainz Work Id', text=['a-b-c']))
t.add(WXXX(encoding=0, desc='Bandcamp', url='https://x.bandcamp.com/'))
t.add(WXXX(encoding=1, desc='Дискография', url='http://example.ru/'))
t.add(WOAR(url='http://artist.example/'))
t.add(WCOM(url='http://shop.example/1'))
t.add(WCOM(url='http://shop.example/2'))
t.add(PRIV(owner='WM/MediaClassPrimaryID', data=bytes(range(16))))
t.add(PRIV(owner='AverageLevel', data=b'\x00\x01\x02\x03'))
t.add(GEOB(encoding=1, mime='application/octet-stream', filename='a.bin', desc='blob', data=b'\x00\xff' * 20))
t.add(UFID(owner='http://example.org/ids', data=b'\x01\x02\x03'))
t.add(POPM(email='rater@example.org', rating=196, count=7))
t.add(PCNT(count=42))
t.add(MCDI(data=bytes(20)))
t.add(APIC(encoding=1, mime='image/png', type=3, desc='Обложка', data=b'\x89PNG\r\n\x1a\n' + bytes(64)))
t.add(TIT1(encoding=1, text=['Grouping']))
t.add(TIT3(encoding=1, text=['Subtitle']))
t.add(TKEY(encoding=0, text=['Am']))
t.add(TLAN(encoding=0, text=['rus']))
t.add(TMED(encoding=0, text=['CD']))
t.add(TOPE(encoding=1, text=['Исходный']))
t.add(TEXT(encoding=1, text=['Lyricist one', 'Lyricist two']))
t.add(TPE3(encoding=1, text=['Дирижёр']))
t.add(TPE4(encoding=1, text=['Remixer']))
t.add(TSOC(encoding=1, text=['Composer sort']))
t.add(TSSE(encoding=0, text=['LAME 3.100']))
t.add(USLT(encoding=1, lang='eng', desc='Перевод', text='described lyrics'))
t.add(USLT(encoding=1, lang='deu', desc='', text='Liedtext'))
if version == 4:
    t.add(TIPL(encoding=3, people=[['producer', 'P'], ['engineer', 'E']]))
    t.add(TMCL(encoding=3, people=[['guitar', 'G']]))
    t.add(RVA2(desc='track', channel=1, gain=-3.5, peak=0.9))
    t.add(TMOO(encoding=3, text=['calm']))
else:
    t.add(IPLS(encoding=1, people=[['producer', 'P']]))
    t.add(TDAT(encoding=0, text=['0305']))
f.save(v2_version=version, padding=lambda info: padding)
)");
    struct Case {
        TContainer kind;
        int version;
        int padding;   // 0: the new title makes the tag grow
    };
    const Case cases[] = {
        {TContainer::Mp3, 3, 0},
        {TContainer::Mp3, 4, 2048},
        {TContainer::Wav, 4, 0},
        {TContainer::Aiff, 3, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("container %1, ID3v2.%2").arg(int(c.kind)).arg(c.version).toStdString());
        const QString path = Make(c.kind);
        RunPython(script, {path, QString::number(c.version), QString::number(c.padding)});
        const QByteArray audio = AudioHash(path);
        const TMutagenTag before = MutagenTag(path);
        ASSERT_GE(before.Raw.size(), 40);

        TSong song = Listed(path);
        EXPECT_EQ(song.Comment, QStringLiteral("Kommentar"));
        EXPECT_EQ(song.Lyrics, QStringLiteral("Liedtext"));
        song.Title = QStringLiteral("A new and much longer title than the old one");
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();

        const TMutagenTag after = MutagenTag(path);
        EXPECT_EQ(AudioHash(path), audio);
        EXPECT_EQ(FrameValues(after.Frames, "TIT2"), QStringList{song.Title});
        QStringList kept = before.Raw, now = after.Raw;
        const auto isTitle = [](const QString& hex) { return hex.startsWith(QLatin1String("54495432")); };
        kept.removeIf(isTitle);
        now.removeIf(isTitle);
        EXPECT_EQ(now, kept) << "every other frame byte for byte, in its order";
    }
}

// "COMM" with the iTunes numbers is no comment: the comment is the frame without a description, else the
// first other one, which a change keeps with its description and language.
TEST_F(Id3Fields, ITunesNormalisationIsNoComment)
{
    struct Case {
        const char* name;
        TFrameList frames;
        const char* comment;   // read
        const char* newComment;
        TFrameList after;   // the "COMM" frames then
    };
    const Case cases[] = {
        {"iTunes numbers only",
         {{"COMM:iTunNORM:eng", {" 0000 0001"}}},
         "",
         "mine",
         {{"COMM:iTunNORM:eng", {" 0000 0001"}}, {"COMM::eng", {"mine"}}}},
        {"a described comment",
         {{"COMM:iTunNORM:eng", {" 0000 0001"}}, {"COMM:note:rus", {"заметка"}}},
         "заметка",
         "новая",
         {{"COMM:iTunNORM:eng", {" 0000 0001"}}, {"COMM:note:rus", {"новая"}}}},
        {"plain and described",
         {{"COMM:note:rus", {"заметка"}}, {"COMM::deu", {"plain"}}},
         "plain",
         "",
         {{"COMM:note:rus", {"заметка"}}}},
    };
    const QString path = Make(TContainer::Mp3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameList frames = c.frames;
        frames.emplace_back("TIT2", QStringList{"keeps the tag"});
        MutagenWrite(path, 3, frames);
        TSong song = Listed(path);
        EXPECT_EQ(song.Comment, QString::fromUtf8(c.comment));
        song.Comment = QString::fromUtf8(c.newComment);
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        TFrameList comments, after = c.after;
        for (const auto& [key, values] : MutagenTag(path).Frames)
            if (key.startsWith(QLatin1String("COMM")))
                comments.emplace_back(key, values);
        std::sort(comments.begin(), comments.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(comments, after);
    }
}

// An emptied field used to be written as an empty frame, and a song with every field emptied still left a
// tag; now the field's frames go, and a tag without frames leaves the file (the ID3 chunk and the container's
// size with it), audio untouched.
TEST_F(Id3Fields, EmptiedFieldsLeaveNoFrameAndNoTag)
{
    for (const TContainer kind : {TContainer::Mp3, TContainer::Wav, TContainer::Aiff}) {
        SCOPED_TRACE(int(kind));
        const QString path = Make(kind);
        const QByteArray bare = ReadFileBytes(path);
        const QByteArray audio = AudioHash(path);
        MutagenWrite(path, 3, {{"TIT2", {"Title"}}, {"TPE1", {"Artist"}}, {"TXXX:CATALOGNUMBER", {"C1"}}});
        TSong song = Listed(path);
        song.Artist.clear();
        song.CatalogNumber.clear();
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        const TFrameList left = MutagenTag(path).Frames;
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.front().first, QStringLiteral("TIT2"));

        song.Title.clear();
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(MutagenTag(path).Version, 0) << "no tag";
        EXPECT_EQ(AudioHash(path), audio);
        if (kind != TContainer::Mp3) {
            EXPECT_EQ(ReadFileBytes(path), bare) << "the container as it was before any tag";
        }
    }
}

// ID3v2.2 tags (iTunes wrote them) keep iTunes' own frames under three-letter names; they used to be left out
// of the ID3v2.3 tag a save writes.
TEST_F(Id3Fields, ITunesFramesOfID3v22SurviveASave)
{
    const QString path = Make(TContainer::Mp3);
    const QByteArray audio = ReadFileBytes(path);
    const QByteArray tag = Tag(2, Frame2("TT2", B("\0Title", 6)) +
                                      Frame2("TCP", B("\0"
                                                      "1",
                                                      2)) +
                                      Frame2("TS2", B("\0Sort AA", 8)) + Frame2("TSP", B("\0Sort A", 7)) +
                                      Frame2("TSA", B("\0Sort Al", 8)) + Frame2("TST", B("\0Sort T", 7)));
    WriteFileBytes(path, tag + audio);
    TSong song = Listed(path);
    EXPECT_EQ(song.Compilation, QStringLiteral("1"));
    EXPECT_EQ(song.AlbumArtistSort, QStringLiteral("Sort AA"));
    EXPECT_EQ(song.ArtistSort, QStringLiteral("Sort A"));
    EXPECT_EQ(song.AlbumSort, QStringLiteral("Sort Al"));
    EXPECT_EQ(song.TitleSort, QStringLiteral("Sort T"));
    song.Title = QStringLiteral("New");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    const TMutagenTag saved = MutagenTag(path);
    EXPECT_EQ(saved.Version, 3);
    EXPECT_EQ(FrameValues(saved.Frames, "TCMP"), QStringList{"1"});
    EXPECT_EQ(FrameValues(saved.Frames, "TSO2"), QStringList{"Sort AA"});
    EXPECT_EQ(FrameValues(saved.Frames, "TSOP"), QStringList{"Sort A"});
    EXPECT_EQ(FrameValues(saved.Frames, "TSOA"), QStringList{"Sort Al"});
    EXPECT_EQ(FrameValues(saved.Frames, "TSOT"), QStringList{"Sort T"});
}

// User texts are found whatever the case of their description, and a change keeps the file's spelling;
// compressed and unsynchronised frames read plain, and those a save leaves alone keep their bytes.
TEST_F(Id3Fields, KeyedFramesWhateverTheirCaseOrEncoding)
{
    const QString path = Make(TContainer::Mp3);
    const QByteArray audio = ReadFileBytes(path);
    const QByteArray zipped = qCompress(B("\x00MusicBrainz Album Id\x00"
                                          "album-id",
                                          30))
                                  .mid(4);
    const QByteArray text16 = B("\x01\xFF\xFE", 3) + QByteArray("\xFF\x00\xFF\x00", 4) + B("\0\0", 2);
    static const char gain[] = "\x03replaygain_track_gain\0-1.00 dB";
    static const char artist[] = "\x03MUSICBRAINZ ARTIST ID\0artist-id";
    const QByteArray frames[] = {
        Frame4("TXXX", BE(30, 4) + zipped, 0x0009),   // compressed, with its data length
        Frame4("TIT3", ApplyUnsynchronisationBytes(text16), 0x0002),
        Frame4("TXXX", B(gain, sizeof gain - 1)),
        Frame4("TXXX", B(artist, sizeof artist - 1)),
        Frame4("TIT2", B("\x03Title", 6)),
    };
    QByteArray body;
    for (const QByteArray& f : frames)
        body += f;
    WriteFileBytes(path, Tag(4, body, 512) + audio);
    TSong song = Listed(path);
    EXPECT_EQ(song.MusicBrainzReleaseId, QStringLiteral("album-id"));
    EXPECT_EQ(song.ReplayGainTrackGain, QStringLiteral("-1.00 dB"));
    EXPECT_EQ(song.MusicBrainzArtistId, QStringLiteral("artist-id"));

    song.Title = QStringLiteral("New");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    const QStringList raw = MutagenTag(path).Raw;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(raw.contains(QString::fromLatin1(frames[i].toHex()))) << i;

    song.MusicBrainzReleaseId = QStringLiteral("other-album");
    song.MusicBrainzArtistId = QStringLiteral("other-artist");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    const TFrameList after = MutagenTag(path).Frames;
    EXPECT_EQ(FrameValues(after, "TXXX:MusicBrainz Album Id"), QStringList{"other-album"});
    EXPECT_EQ(FrameValues(after, "TXXX:MUSICBRAINZ ARTIST ID"), QStringList{"other-artist"});
    EXPECT_TRUE(FrameValues(after, "TXXX:MusicBrainz Artist Id").isEmpty()) << "no second frame";
    EXPECT_EQ(FrameValues(after, "TIT3"), QStringList{"\u00FF\u00FF"});
}

// Raw fields by the frames' own names: listed, added, changed and removed in one edit of the file, several values
// of one name kept in order, and what we write read back by mutagen.
TEST_F(Id3Fields, RawFields)
{
    const auto sorted = [](const TTagFields& fields) {
        QStringList out;
        for (const TTagField& f : fields)
            out << f.Name + QLatin1Char('=') + f.Value;
        out.sort();
        return out;
    };
    const auto sortedList = [](QStringList list) {
        list.sort();
        return list;
    };
    for (const TContainer kind : {TContainer::Mp3, TContainer::Wav, TContainer::Aiff}) {
        SCOPED_TRACE(int(kind));
        const QString path = Make(kind);
        MutagenWrite(path, 4,
                     {{"TIT2", {"Title"}},
                      {"TPE1", {"Один", "Two"}},
                      {"TXXX:Custom", {"x", "y"}},
                      {"COMM::eng", {"plain"}},
                      {"COMM:note:rus", {"заметка"}},
                      {"WXXX:site", {"http://s.example/"}},
                      {"UFID:http://musicbrainz.org", {"rec"}}});
        RunPython(QStringLiteral("import sys, mutagen\nfrom mutagen.id3 import PRIV, UFID, WOAR, TIPL\n"
                                 "f = mutagen.File(sys.argv[1])\n"
                                 "f.tags.add(PRIV(owner='p', data=b'\\x00\\x01'))\n"
                                 "f.tags.add(UFID(owner='bin', data=b'\\x00\\x01'))\n"
                                 "f.tags.add(WOAR(url='http://a.example/'))\n"
                                 "f.tags.add(TIPL(encoding=3, people=[['producer', 'P']]))\nf.save()"),
                  {path});
        TTagFields fields;
        ASSERT_TRUE(ReadTagFields(path, fields)) << LastWriteError().toStdString();
        EXPECT_EQ(sorted(fields),
                  sortedList({"COMM:note=заметка", "COMM=plain", "TIPL=P", "TIPL=producer", "TIT2=Title", "TPE1=Two",
                              "TPE1=Один", "TXXX:Custom=x", "TXXX:Custom=y", "UFID:http://musicbrainz.org=rec",
                              "WOAR=http://a.example/", "WXXX:site=http://s.example/"}));
        QStringList artists;
        for (const TTagField& f : fields)
            if (f.Name == QLatin1String("TPE1"))
                artists << f.Value;
        EXPECT_EQ(artists, (QStringList{"Один", "Two"})) << "in the file's order";

        // Names that are no text field refuse the whole edit.
        const QByteArray before = ReadFileBytes(path);
        for (const char* bad : {"APIC", "PRIV:p", "TIT2:x", "tit2", "TITLE", ""}) {
            EXPECT_FALSE(WriteTagFields(path, {{"TIT2", {"changed"}}, {bad, {"x"}}})) << bad;
            EXPECT_FALSE(LastWriteError().isEmpty());
            EXPECT_EQ(ReadFileBytes(path), before) << bad;
        }
        // Unchanged values change nothing.
        TTagFieldEdits same;
        for (const TTagField& f : fields)
            if (same.empty() || same.back().Name != f.Name)
                same.push_back({f.Name, {f.Value}});
            else
                same.back().Values << f.Value;
        ASSERT_TRUE(WriteTagFields(path, same)) << LastWriteError().toStdString();
        EXPECT_EQ(ReadFileBytes(path), before);

        const QByteArray audio = AudioHash(path);
        ASSERT_TRUE(WriteTagFields(path, {{"TIT2", {"Новое"}},
                                          {"TPE1", {}},
                                          {"TXXX:Новый", {"один", "два"}},
                                          {"TXXX:Custom", {"z"}},
                                          {"COMM:note", {"другая"}},
                                          {"WOAR", {"http://a.example/", "http://b.example/"}},
                                          {"UFID:http://musicbrainz.org", {"rec2"}},
                                          {"TBPM", {"128"}}}))
            << LastWriteError().toStdString();
        EXPECT_EQ(AudioHash(path), audio);
        const TFrameList after = MutagenTag(path).Frames;
        EXPECT_EQ(FrameValues(after, "TIT2"), QStringList{"Новое"});
        EXPECT_TRUE(FrameValues(after, "TPE1").isEmpty());
        EXPECT_EQ(FrameValues(after, "TXXX:Новый"), (QStringList{"один", "два"}));
        EXPECT_EQ(FrameValues(after, "TXXX:Custom"), QStringList{"z"});
        EXPECT_EQ(FrameValues(after, "COMM:note:rus"), QStringList{"другая"}) << "its language kept";
        EXPECT_EQ(FrameValues(after, "COMM::eng"), QStringList{"plain"});
        EXPECT_EQ(FrameValues(after, "WOAR"), (QStringList{"http://a.example/", "http://b.example/"}));
        EXPECT_EQ(FrameValues(after, "UFID:http://musicbrainz.org"), QStringList{"rec2"});
        EXPECT_EQ(FrameValues(after, "TBPM"), QStringList{"128"});
        TTagFields back;
        ASSERT_TRUE(ReadTagFields(path, back));
        EXPECT_EQ(sorted(back),
                  sortedList({"COMM:note=другая", "COMM=plain", "TBPM=128", "TIPL=P", "TIPL=producer", "TIT2=Новое",
                              "TXXX:Custom=z", "TXXX:Новый=два", "TXXX:Новый=один", "UFID:http://musicbrainz.org=rec2",
                              "WOAR=http://a.example/", "WOAR=http://b.example/", "WXXX:site=http://s.example/"}));
        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        EXPECT_EQ(song.MusicBrainzRecordingId, QStringLiteral("rec2"));
        EXPECT_EQ(song.BPM, QStringLiteral("128"));
    }
}

// An MP3 without any track number used to read as track "0" (ID3v1's "none"), which a program that read and
// wrote the song (lyrics, album look-ups) stored as a new "TRCK" frame.
TEST_F(Id3Fields, Mp3WithoutTrackGetsNoTrackZero)
{
    const QString path = Make(TContainer::Mp3);
    MutagenWrite(path, 3, {{"TIT2", {"Title"}}});
    TSong song;
    ASSERT_TRUE(ReadSong(path, song));
    EXPECT_EQ(song.Track, QString());
    song.Lyrics = QStringLiteral("new lyrics");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
    EXPECT_TRUE(FrameValues(MutagenTag(path).Frames, "TRCK").isEmpty());
}
