// WMA: the header walk on byte-built and real files, our header writer judged by mutagen and ffmpeg,
// synchronised lyrics, pictures and the messages.
#include "formats/toolkit/ByteOrder.h"
#include "formats/wma/WMAFile2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

using namespace testing_support;

namespace {

QByteArray Object(const QByteArray& guid, const QByteArray& body)
{
    QByteArray b = guid;
    Bytes::AppendLE64(b, uint64_t(24 + body.size()));
    return b + body;
}

QByteArray Wide(const QString& s) { return AsfStringBytes(s); }

QByteArray FileProperties(uint64_t playDuration, uint64_t preroll, uint32_t maxBitrate)
{
    QByteArray b(16, '\x11');     // file id
    Bytes::AppendLE64(b, 4242);   // file size
    Bytes::AppendLE64(b, 0);      // creation date
    Bytes::AppendLE64(b, 1);      // packets
    Bytes::AppendLE64(b, playDuration);
    Bytes::AppendLE64(b, playDuration);
    Bytes::AppendLE64(b, preroll);
    Bytes::AppendLE32(b, 2);   // seekable
    Bytes::AppendLE32(b, 3200);
    Bytes::AppendLE32(b, 3200);
    Bytes::AppendLE32(b, maxBitrate);
    return Object(Asf::kFilePropertiesObject, b);
}

QByteArray AudioStream(uint16_t channels, uint32_t rate, uint32_t avgBytes, uint16_t bits)
{
    QByteArray b = Asf::kAudioMedia;
    b.append(16, '\0');   // error correction type
    b.append(22, '\0');   // time offset, lengths, flags, reserved
    Bytes::AppendLE16(b, 0x161);
    Bytes::AppendLE16(b, channels);
    Bytes::AppendLE32(b, rate);
    Bytes::AppendLE32(b, avgBytes);
    Bytes::AppendLE16(b, 4);
    Bytes::AppendLE16(b, bits);
    return Object(Asf::kStreamPropertiesObject, b);
}

QByteArray ContentDescription(const QString& title, const QString& author)
{
    QByteArray lengths, strings;
    for (const QString& s : {title, author, QString(), QString(), QString()}) {
        const QByteArray w = s.isEmpty() ? QByteArray() : Wide(s);
        Bytes::AppendLE16(lengths, uint16_t(w.size()));
        strings += w;
    }
    return Object(Asf::kContentDescriptionObject, lengths + strings);
}

struct TDescriptor {
    QString Name;
    uint16_t Type;
    QByteArray Value;
};

QByteArray ExtendedContent(const std::vector<TDescriptor>& list)
{
    QByteArray b;
    Bytes::AppendLE16(b, uint16_t(list.size()));
    for (const TDescriptor& d : list) {
        Bytes::AppendLE16(b, uint16_t(Wide(d.Name).size()));
        b += Wide(d.Name);
        Bytes::AppendLE16(b, d.Type);
        Bytes::AppendLE16(b, uint16_t(d.Value.size()));
        b += d.Value;
    }
    return Object(Asf::kExtendedContentDescriptionObject, b);
}

QByteArray MetadataLibrary(const std::vector<TDescriptor>& list)
{
    QByteArray b;
    Bytes::AppendLE16(b, uint16_t(list.size()));
    for (const TDescriptor& d : list) {
        Bytes::AppendLE16(b, 0);
        Bytes::AppendLE16(b, 0);
        Bytes::AppendLE16(b, uint16_t(Wide(d.Name).size()));
        Bytes::AppendLE16(b, d.Type);
        Bytes::AppendLE32(b, uint32_t(d.Value.size()));
        b += Wide(d.Name) + d.Value;
    }
    return Object(Asf::kMetadataLibraryObject, b);
}

QByteArray HeaderExtension(const QByteArray& children)
{
    QByteArray b = Asf::kHeaderExtensionReserved;
    Bytes::AppendLE16(b, 6);
    Bytes::AppendLE32(b, uint32_t(children.size()));
    return Object(Asf::kHeaderExtensionObject, b + children);
}

QByteArray AsfFile(const std::vector<QByteArray>& objects)
{
    QByteArray body;
    for (const QByteArray& o : objects)
        body += o;
    QByteArray h = Asf::kHeaderObject;
    Bytes::AppendLE64(h, uint64_t(30 + body.size()));
    Bytes::AppendLE32(h, uint32_t(objects.size()));
    h += QByteArray("\x01\x02", 2);
    QByteArray data(16, '\0');   // file id
    Bytes::AppendLE64(data, 1);
    data += QByteArray("\x01\x01", 2);
    data += QByteArray(64, '\x5A');   // one packet's worth of stand-in bytes
    return h + body + Object(Asf::kDataObject, data);
}

QByteArray Dword(uint32_t v)
{
    QByteArray b;
    Bytes::AppendLE32(b, v);
    return b;
}

bool ReadBytes(const QByteArray& file, TWMAProperty& p)
{
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ReadWMAPropertyFromDevice(buffer, p);
}

// Collects the messages instead of showing them.
class WmaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetWMAMessageHandler([this](TWMAMessageKind kind, const QString& caption, const QString& text) {
            FMessages << caption + QStringLiteral(": ") + text;
        });
    }
    void TearDown() override { SetWMAMessageHandler({}); }

    QString MakeWma(const QString& name, const QStringList& metadata = {})
    {
        const QString wav = FDir.filePath(name + QStringLiteral(".wav"));
        QString wma = FDir.filePath(name);
        EXPECT_TRUE(MakeWav(wav, 1.0));
        QStringList args{
            QStringLiteral("-v"),   QStringLiteral("error"), QStringLiteral("-y"),   QStringLiteral("-i"),  wav,
            QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"), QStringLiteral("128k")};
        for (const QString& m : metadata)
            args << QStringLiteral("-metadata") << m;
        args << wma;
        const TRunResult r = testing_support::Run(RequireTool(QStringLiteral("ffmpeg")), args);
        EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        return wma;
    }

    QJsonObject MutagenTags(const QString& path)
    {
        const TRunResult r = RunPython(QStringLiteral(R"(
import sys, json
from mutagen.asf import ASF
f = ASF(sys.argv[1])
out = {}
for k, vs in f.tags.items():
    out[k] = [v.value.hex() if isinstance(v.value, bytes) else str(v.value) for v in vs]
print(json.dumps(out))
)"),
                                       {path});
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    }

    QTemporaryDir FDir;
    QStringList FMessages;
};

// Objects of the header by GUID, the two metadata objects of the extension listed on their own.
std::vector<QByteArray> HeaderObjects(const QByteArray& file, bool children)
{
    std::vector<QByteArray> out;
    qsizetype pos = 30;
    const uint64_t headerSize = Bytes::LE64(file.constData() + 16);
    while (pos + 24 <= qsizetype(headerSize)) {
        const qsizetype size = qsizetype(Bytes::LE64(file.constData() + pos + 16));
        const QByteArray o = file.mid(pos, size);
        if (children && o.left(16) == Asf::kHeaderExtensionObject)
            for (qsizetype c = 46; c + 24 <= o.size(); c += qsizetype(Bytes::LE64(o.constData() + c + 16)))
                out.push_back(o.mid(c, qsizetype(Bytes::LE64(o.constData() + c + 16))));
        else
            out.push_back(o);
        pos += size;
    }
    return out;
}

// The renames onto Name in Folder while Action runs: each is one write of a whole new content.
int RenamesOnto(const QString& folder, const QString& name, const std::function<void()>& action)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_MOVED_TO), 0);
    action();
    int renames = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && QFile::decodeName(event->name) == name)
                ++renames;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(fd);
    return renames;
}

QByteArray HeaderOf(const QByteArray& file) { return file.left(qsizetype(Bytes::LE64(file.constData() + 16))); }

}   // namespace

TEST_F(WmaTest, HeaderWalkOnBuiltFiles)
{
    const QByteArray fp = FileProperties(30'000'000 + 20'000'000, 2000, 64000);   // 5 s of play, 2 s preroll
    const QByteArray audio = AudioStream(2, 44100, 16000, 16);
    const QByteArray he = HeaderExtension(MetadataLibrary({{QStringLiteral("WM/Picture"), adtBytes, "x"},
                                                           {QStringLiteral("WM/Lyrics_Synchronised"), adtBytes, "y"}}));
    const QByteArray ecd = ExtendedContent({
        {QStringLiteral("WM/AlbumTitle"), adtString, Wide(QStringLiteral("  Альбом "))},
        {QStringLiteral("wm/tracknumber"), adtDword, Dword(0xFFFFFFFFu)},
        {QStringLiteral("WM/Picture"), adtBytes, "z"},
        {QStringLiteral("IsVBR"), adtBool, Dword(1)},
        {QStringLiteral("WMFSDKVersion"), adtString, Wide(QStringLiteral("12.0"))},
    });
    TWMAProperty p;
    ASSERT_TRUE(ReadBytes(AsfFile({fp, audio, ContentDescription(QStringLiteral(" T "), QStringLiteral("A")), ecd, he}),
                          p));
    EXPECT_TRUE(p.Valid);
    EXPECT_EQ(p.Duration, 3000);
    EXPECT_TRUE(p.Seekable);
    EXPECT_EQ(p.Filesize, 4242);
    EXPECT_EQ(p.Channels, 2);
    EXPECT_EQ(p.SampleRate, 44100u);
    EXPECT_EQ(p.Tag.Title, QStringLiteral("T"));
    EXPECT_EQ(p.Tag.Author, QStringLiteral("A"));
    EXPECT_EQ(p.Tag.Album, QStringLiteral("Альбом"));
    EXPECT_EQ(p.Tag.Track, QStringLiteral("4294967295"));
    EXPECT_EQ(p.Tag.NumPictures, 2);
    EXPECT_EQ(p.Tag.NumSyncLyrics, 1);
    EXPECT_TRUE(p.VBR);
    EXPECT_EQ(p.Version, QStringLiteral("12.0"));
    EXPECT_EQ(p.Bitrate, 16000u * 8);   // no bitrate object, VBR: the average

    struct TCase {
        const char* Name;
        QByteArray File;
        bool Result;
    } cases[] = {
        {"no Header Extension", AsfFile({fp, audio}), false},
        {"no audio stream", AsfFile({fp, he}), false},
        {"smallest readable", AsfFile({fp, audio, HeaderExtension({})}), true},
        {"object overruns the header",
         [&] {
             QByteArray f = AsfFile({fp, audio, he});
             Bytes::PutLE64(f.data() + 30 + 16, 100000);
             return f;
         }(),
         false},
        {"no Data Object after the header", AsfFile({fp, audio, he}).left(30 + fp.size() + audio.size() + he.size()),
         false},
        {"not ASF", QByteArray("RIFF0000WAVEfmt ").repeated(4), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReadBytes(c.File, p), c.Result) << c.Name;
    ASSERT_TRUE(ReadBytes(AsfFile({fp, audio, HeaderExtension({})}), p));
    EXPECT_EQ(p.Bitrate, 64000u);   // not VBR: the maximum bitrate
}

TEST_F(WmaTest, ReadsFfmpegAndMutagenTagsAsMutagenDoes)
{
    const QString path =
        MakeWma(QStringLiteral("a.wma"), {QStringLiteral("title=FF Title"), QStringLiteral("artist=FF Artist"),
                                          QStringLiteral("album=FF Album")});
    TWMAFile2 f;
    ASSERT_TRUE(f.ReadFromFile(path));
    EXPECT_TRUE(f.Valid());
    EXPECT_EQ(f.Title, QStringLiteral("FF Title"));
    EXPECT_EQ(f.Artist, QStringLiteral("FF Artist"));
    EXPECT_EQ(f.Album, QStringLiteral("FF Album"));
    EXPECT_EQ(f.SampleRate(), 44100u);
    EXPECT_EQ(f.Channels(), 2);
    EXPECT_NEAR(double(f.Duration()), 1000.0, 60.0);

    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'p');
    for (const char* track : {"number", "string"}) {
        RunPython(QStringLiteral(R"(
import sys, struct
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
f = ASF(sys.argv[1])
f.tags['WM/TrackNumber'] = [12] if sys.argv[2] == 'number' else ['12/20']
f.tags['WM/Year'] = ['2001']
f.tags['WM/Genre'] = ['Жанр']
f.tags['WM/Composer'] = ['Comp']
f.tags['WM/Lyrics'] = ['line one\r\nline two']
f.tags['Description'] = ['A comment']
pic = bytes.fromhex(sys.argv[3])
value = struct.pack('<BI', 3, len(pic)) + 'image/png'.encode('utf-16-le') + b'\0\0' + 'Cover'.encode('utf-16-le') + b'\0\0' + pic
f.tags['WM/Picture'] = [ASFByteArrayAttribute(value)]
f.save()
)"),
                  {path, QString::fromLatin1(track), QString::fromLatin1(png.toHex())});
        ASSERT_TRUE(f.ReadFromFile(path)) << track;
        EXPECT_EQ(f.Track, QString::fromLatin1(qstrcmp(track, "number") == 0 ? "12" : "12/20"));
        EXPECT_EQ(f.Year, QStringLiteral("2001"));
        EXPECT_EQ(f.Genre, QStringLiteral("Жанр"));
        EXPECT_EQ(f.Composer, QStringLiteral("Comp"));
        EXPECT_EQ(f.Lyrics, QStringLiteral("line one\r\nline two"));
        EXPECT_EQ(f.Comment, QStringLiteral("A comment"));
        EXPECT_EQ(f.NumPictures(), 1u);
    }
    uint32_t type = 0;
    QString mime, description;
    QByteArray data;
    ASSERT_TRUE(f.GetPictureByIndex(0, type, mime, description, data));
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(mime, QStringLiteral("image/png"));
    EXPECT_EQ(description, QStringLiteral("Cover"));
    EXPECT_EQ(data, png);
    description = QStringLiteral("*");
    EXPECT_TRUE(f.GetPicture(3, QStringLiteral("image/png"), description, data));
    EXPECT_FALSE(f.GetPicture(4, QStringLiteral("image/png"), description, data));
    EXPECT_FALSE(f.GetPictureByIndex(1, type, mime, description, data));
    EXPECT_EQ(FMessages.back(), QStringLiteral("Confirm: Invalid picture index (1)."));
}

TEST_F(WmaTest, WriteKeepsEveryOtherObjectAndTheData)
{
    const QString path =
        MakeWma(QStringLiteral("w.wma"),
                {QStringLiteral("title=Old"), QStringLiteral("album=Old Album"), QStringLiteral("genre=Rock")});
    const QByteArray pcm = DecodedPcmHash(path);
    const QByteArray before = ReadFileBytes(path);
    TWMAFile2 f;
    ASSERT_TRUE(f.ReadFromFile(path));
    const qint64 oldHeader = f.HeaderSize();

    f.Title = QStringLiteral("  Новый  ");
    f.Artist = QStringLiteral("Artist");
    f.Album = QStringLiteral("Album");
    f.Track = QStringLiteral("4294967295");
    f.Genre = QString();                      // exists: deleted
    f.Composer = QStringLiteral("   ");       // absent and blank: nothing
    f.Lyrics = QString(40000, QChar(u'л'));   // 80 000 bytes: too big for the Extended Content Description
    ASSERT_TRUE(f.SaveTag());
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();

    const QJsonObject tags = MutagenTags(path);
    EXPECT_EQ(tags[QStringLiteral("Title")].toArray().at(0).toString(), QStringLiteral("Новый"));
    EXPECT_EQ(tags[QStringLiteral("Author")].toArray().at(0).toString(), QStringLiteral("Artist"));
    EXPECT_EQ(tags[QStringLiteral("WM/AlbumTitle")].toArray().at(0).toString(), QStringLiteral("Album"));
    EXPECT_EQ(tags[QStringLiteral("WM/TrackNumber")].toArray().at(0).toString(), QStringLiteral("4294967295"));
    EXPECT_EQ(tags[QStringLiteral("WM/Lyrics")].toArray().at(0).toString().size(), 40000);
    EXPECT_FALSE(tags.contains(QStringLiteral("WM/Genre")));
    EXPECT_FALSE(tags.contains(QStringLiteral("WM/Composer")));

    TWMAFile2 again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.Title, QStringLiteral("Новый"));
    EXPECT_EQ(again.Track, QStringLiteral("4294967295"));
    EXPECT_TRUE(again.Genre.isEmpty());
    EXPECT_EQ(again.FileSize(), QFileInfo(path).size());

    // Everything after the header is the same bytes, and so is every object we had no reason to change.
    const QByteArray after = ReadFileBytes(path);
    EXPECT_EQ(after.mid(again.HeaderSize()), before.mid(oldHeader));
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    const auto changed = [](const QByteArray& o) {
        return o.startsWith(Asf::kContentDescriptionObject) || o.startsWith(Asf::kExtendedContentDescriptionObject) ||
               o.startsWith(Asf::kMetadataObject) || o.startsWith(Asf::kMetadataLibraryObject) ||
               o.startsWith(Asf::kFilePropertiesObject);
    };
    std::vector<QByteArray> kept;
    for (const QByteArray& o : HeaderObjects(before, true))
        if (!changed(o))
            kept.push_back(o);
    std::vector<QByteArray> keptAfter;
    for (const QByteArray& o : HeaderObjects(after, true))
        if (!changed(o))
            keptAfter.push_back(o);
    EXPECT_EQ(kept, keptAfter);
    const auto fileProperties = [](const QByteArray& file) {
        for (const QByteArray& o : HeaderObjects(file, false))
            if (o.startsWith(Asf::kFilePropertiesObject))
                return o.left(40) + o.mid(48);
        return QByteArray();
    };
    EXPECT_EQ(fileProperties(after), fileProperties(before));

    // Lyrics too long for the Extended Content Description live in the library, are read from there,
    // and so survive the next save.
    EXPECT_EQ(again.Lyrics, f.Lyrics);
    ASSERT_TRUE(again.SaveTag());
    EXPECT_EQ(ReadFileBytes(path).size(), after.size());
}

TEST_F(WmaTest, EmptyTextsThatAreAbsentCauseNoWrite)
{
    const QString path = MakeWma(QStringLiteral("e.wma"));
    const QByteArray before = ReadFileBytes(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    TTagsData blanks;
    blanks.Title = QStringLiteral("  ");
    ASSERT_TRUE(WriteWMATags(path, blanks));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

TEST_F(WmaTest, FailedWritesLeaveTheFileAndSayWhy)
{
    const QString path = MakeWma(QStringLiteral("ro.wma"));
    const QByteArray before = ReadFileBytes(path);
    TWMAFile2 f;
    ASSERT_TRUE(f.ReadFromFile(path));
    f.Title = QStringLiteral("x");
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_FALSE(f.SaveTag());
    EXPECT_EQ(FMessages.value(0), QStringLiteral("Error: Error writing to a file (Read-only file).($C00D0018)."));
    EXPECT_EQ(ReadFileBytes(path), before);

    const QString notAsf = FDir.filePath(QStringLiteral("fake.wma"));
    ASSERT_TRUE(WriteFileBytes(notAsf, QByteArray(2000, 'x')));
    EXPECT_FALSE(f.ReadFromFile(notAsf));
    EXPECT_FALSE(f.SaveTag());   // nothing remembered after a failed read
    EXPECT_FALSE(f.SaveTag(notAsf));
    EXPECT_EQ(WMALastError(), QStringLiteral("Failed to open the specified file,\r\n\r\n") + notAsf +
                                  QStringLiteral("\r\n\r\nnot a WMA file: no ASF header"));
    EXPECT_EQ(ReadFileBytes(notAsf), QByteArray(2000, 'x'));

    const QString missing = FDir.filePath(QStringLiteral("missing.wma"));
    EXPECT_FALSE(f.ReadFromFile(missing));
    EXPECT_EQ(FMessages.back(), QStringLiteral("Confirm: The specified file does not exist.\r\n\r\n") + missing);
    EXPECT_EQ(WMAErrorText(0x12345678u),
              QStringLiteral("Failed to process requested method by unknown reason($12345678)."));
    EXPECT_EQ(WMAErrorText(0xC00D0BD6u), QStringLiteral("The attribute cannot be changed($C00D0BD6)."));
}

TEST(WmaSyncLyrics, ConversionExamples)
{
    const QByteArray data = TextToSyncLyrics(QStringLiteral("[00:01:000]Hello\r\n[00:02:500]World"));
    QByteArray expected;
    for (QChar c : QStringLiteral("Hello"))
        Bytes::AppendLE16(expected, c.unicode());
    expected += QByteArray("\0\0\0\0\x03\xE8\x0A\0", 8);
    for (QChar c : QStringLiteral("World"))
        Bytes::AppendLE16(expected, c.unicode());
    expected += QByteArray("\0\0\0\0\x09\xC4\0\0", 8);
    EXPECT_EQ(data, expected);
    EXPECT_EQ(SyncLyricsToText(data), QStringLiteral("[00:01:000]Hello\r\n[00:02:500]World"));

    QByteArray one;
    Bytes::AppendLE16(one, 'A');
    Bytes::AppendLE16(one, 0);
    Bytes::AppendBE32(one, 65500);
    EXPECT_EQ(SyncLyricsToText(one), QStringLiteral("[01:05:500]A"));
    // A bracket that is no time tag belongs to the phrase; text without any tag converts to nothing.
    EXPECT_EQ(SyncLyricsToText(TextToSyncLyrics(QStringLiteral("[ab:cd:efg][00:00:100]x [y]"))),
              QStringLiteral("[00:00:100]x [y]"));
    EXPECT_TRUE(TextToSyncLyrics(QStringLiteral("no tags")).isEmpty());
}

TEST_F(WmaTest, SyncLyricsAndPicturesThroughTheEditor)
{
    const QString path = MakeWma(QStringLiteral("l.wma"));
    const QByteArray pcm = DecodedPcmHash(path);
    TWMAFile2 f;
    EXPECT_FALSE(f.SetSyncLyrics(QStringLiteral("d"), QStringLiteral("[00:01:000]x")));   // no file read yet
    ASSERT_TRUE(f.ReadFromFile(path));
    QString descriptor, text;
    EXPECT_FALSE(f.GetSyncLyricsByIndex(0, descriptor, text));
    EXPECT_EQ(FMessages.back(), QStringLiteral("Confirm: No sync lyrics data present in the file."));
    EXPECT_FALSE(f.SetSyncLyrics(QStringLiteral("d"), QStringLiteral("[00:01:000]x")));   // 12 bytes of data
    EXPECT_EQ(FMessages.back(), QStringLiteral("Confirm: Supplied data is not valid for synchronised lyrics."));

    const QString lyrics = QStringLiteral("[00:01:000]Hello\r\n[00:02:500]World");
    ASSERT_TRUE(f.SetSyncLyrics(QStringLiteral("Текст"), lyrics));
    EXPECT_EQ(f.NumSyncLyrics(), 1u);
    descriptor = QStringLiteral("*");
    ASSERT_TRUE(f.GetSyncLyrics(descriptor, text));
    EXPECT_EQ(descriptor, QStringLiteral("Текст"));
    EXPECT_EQ(text, lyrics);
    EXPECT_FALSE(f.GetSyncLyricsByIndex(3, descriptor, text));
    EXPECT_EQ(FMessages.back(), QStringLiteral("Confirm: Invalid sync lyrics index (3)."));
    // The same descriptor replaces its entry; reads by index and by descriptor find it.
    const QString replaced = QStringLiteral("[00:03:000]Again and again");
    ASSERT_TRUE(f.SetSyncLyrics(QStringLiteral("Текст"), replaced));
    EXPECT_EQ(f.NumSyncLyrics(), 1u);
    ASSERT_TRUE(f.GetSyncLyricsByIndex(0, descriptor, text));
    EXPECT_EQ(text, replaced);
    descriptor = QStringLiteral("other");
    EXPECT_FALSE(f.GetSyncLyrics(descriptor, text));
    ASSERT_TRUE(f.SetSyncLyrics(QStringLiteral("Текст"), lyrics));

    uint32_t picType = 0;
    QString picMime, picDescription;
    QByteArray picData;
    EXPECT_FALSE(f.GetPictureByIndex(0, picType, picMime, picDescription, picData));
    EXPECT_EQ(FMessages.back(), QStringLiteral("Confirm: No picture data present in the file."));

    struct TCheck {
        uint32_t Type;
        const char* Mime;
        const char* Message;
    } refused[] = {
        {21, "image/jpeg", "Confirm: Invalid picture type number (21)."},
        {3, "  ", "Confirm: MIME is not specified."},
        {3, "jpeg", "Confirm: Invalid MIME (jpeg)."},
        {3, "image/", "Confirm: Invalid MIME (image/)."},
    };
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(70000, 'j');   // goes to the library
    for (const TCheck& c : refused) {
        EXPECT_FALSE(f.SetPicture(c.Type, QString::fromLatin1(c.Mime), QString(), jpeg));
        EXPECT_EQ(FMessages.back(), QString::fromLatin1(c.Message));
    }
    ASSERT_TRUE(f.SetPicture(3, QStringLiteral("image/jpeg"), QStringLiteral("Front"), jpeg));
    ASSERT_TRUE(f.SetPicture(4, QStringLiteral("image/png"), QString(), QByteArray("\x89PNG", 4)));
    EXPECT_EQ(f.NumPictures(), 2u);

    const QJsonObject tags = MutagenTags(path);
    const QJsonArray pictures = tags[QStringLiteral("WM/Picture")].toArray();
    ASSERT_EQ(pictures.size(), 2);
    QByteArray first = QByteArray::fromHex(pictures.at(0).toString().toLatin1());
    if (!first.startsWith('\x03'))
        first = QByteArray::fromHex(pictures.at(1).toString().toLatin1());
    EXPECT_EQ(first.left(5), QByteArray("\x03\x74\x11\x01\x00", 5));   // type 3, 70 004 bytes
    EXPECT_TRUE(first.endsWith(jpeg));
    const QByteArray sync =
        QByteArray::fromHex(tags[QStringLiteral("WM/Lyrics_Synchronised")].toArray().at(0).toString().toLatin1());
    EXPECT_EQ(sync.left(2), QByteArray("\x02\x01", 2));

    TWMAFile2 again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.NumPictures(), 2u);
    EXPECT_EQ(again.NumSyncLyrics(), 1u);
    QString description = QStringLiteral("*");
    QByteArray data;
    ASSERT_TRUE(again.GetPicture(3, QStringLiteral("image/jpeg"), description, data));
    EXPECT_EQ(description, QStringLiteral("Front"));
    EXPECT_EQ(data, jpeg);

    ASSERT_TRUE(again.SetPicture(3, QStringLiteral("image/jpeg"), QStringLiteral("Front"), QByteArray()));
    ASSERT_TRUE(again.SetSyncLyrics(QStringLiteral("Текст"), QString()));
    EXPECT_EQ(again.NumPictures(), 1u);
    EXPECT_EQ(again.NumSyncLyrics(), 0u);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
}

TEST_F(WmaTest, HugeHeaderIsRefusedUnread)
{
    // A size field past the limit is refused before any of it is read, with the reason.
    const QString path = FDir.filePath(QStringLiteral("huge.wma"));
    QByteArray start = Asf::kHeaderObject;
    Bytes::AppendLE64(start, uint64_t(kMaxAsfHeaderSize) + 4096);
    Bytes::AppendLE32(start, 1);
    start += QByteArray("\x01\x02", 2);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(start), start.size());
        ASSERT_TRUE(file.resize(kMaxAsfHeaderSize + 1024LL * 1024));   // sparse: no disk is spent
    }
    TWMAProperty p;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString why;
    EXPECT_FALSE(ReadWMAPropertyFromDevice(file, p, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("64 MiB"))) << why.toStdString();
    TTagsData tags;
    tags.Title = QStringLiteral("x");
    EXPECT_FALSE(WriteWMATags(path, tags));
    EXPECT_TRUE(FMessages.value(FMessages.size() - 1).contains(QStringLiteral("64 MiB")))
        << FMessages.join('|').toStdString();
    EXPECT_EQ(QFileInfo(path).size(), kMaxAsfHeaderSize + 1024LL * 1024);
    EXPECT_EQ(ReadFileBytes(path).left(start.size()), start);

    // Counts that drive the walks are bounded by the bytes they walk: a count of four billion objects ends
    // with the header, and the header model refuses what the count does not cover.
    const QByteArray fp = FileProperties(30'000'000, 0, 64000);
    const QByteArray audio = AudioStream(2, 44100, 16000, 16);
    QByteArray counted = AsfFile({fp, audio, HeaderExtension({})});
    Bytes::PutLE32(counted.data() + 24, 0xFFFFFFFFu);
    EXPECT_FALSE(ReadBytes(counted, p));
    TAsfHeader header;
    EXPECT_FALSE(header.Parse(HeaderOf(counted)));
    QByteArray descriptors = AsfFile({fp, audio, ExtendedContent({}), HeaderExtension({})});
    Bytes::PutLE16(descriptors.data() + 30 + fp.size() + audio.size() + 24, 0xFFFF);
    EXPECT_FALSE(ReadBytes(descriptors, p));
    EXPECT_FALSE(header.Parse(HeaderOf(descriptors)));
}

TEST_F(WmaTest, ContentDescriptionTextsTakeTheirExtendedCopiesAlong)
{
    // ffmpeg keeps copies of the texts in the Extended Content Description ("title", "Author", "copyright")
    // and its readers prefer them: a title changed only in the Content Description showed the old one.
    const QByteArray fp = FileProperties(30'000'000, 0, 64000);
    const QByteArray audio = AudioStream(2, 44100, 16000, 16);
    const QByteArray ecd = ExtendedContent({
        {QStringLiteral("title"), adtString, Wide(QStringLiteral("Old"))},
        {QStringLiteral("Author"), adtString, Wide(QStringLiteral("Old A"))},
        {QStringLiteral("copyright"), adtString, Wide(QStringLiteral("(c)"))},
        {QStringLiteral("Description"), adtString, Wide(QStringLiteral("Kept"))},
        {QStringLiteral("WM/Title"), adtString, Wide(QStringLiteral("Other"))},
    });
    const QByteArray file = AsfFile({fp, audio, ContentDescription(QStringLiteral("Old"), QStringLiteral("Old A")), ecd,
                                     HeaderExtension({})});
    TAsfHeader header;
    ASSERT_TRUE(header.Parse(HeaderOf(file)));
    TTagsData tags;
    tags.Title = QStringLiteral("New");           // changed: the copy follows
    tags.Author = QString();                      // cleared: the copy goes
    tags.CopyRight = QStringLiteral("(c) new");   // not in the Content Description yet: added, the copy follows
    tags.Comments = QString();                    // absent there and empty: nothing changes, the copy stays
    ASSERT_EQ(SetWMATexts(header, tags), uint32_t(arOk));
    TAsfHeader back;
    ASSERT_TRUE(back.Parse(header.Render(0)));
    QStringList seen;
    for (const TAsfAttribute& a : back.Attributes())
        seen << QStringLiteral("%1:%2=%3").arg(a.Place).arg(a.Name, AsfString(a.Value));
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("0:Copyright=(c) new"), QStringLiteral("0:Title=New"),
                                 QStringLiteral("1:Description=Kept"), QStringLiteral("1:WM/Title=Other"),
                                 QStringLiteral("1:copyright=(c) new"), QStringLiteral("1:title=New")}));
}

TEST_F(WmaTest, FrontCoverIsSetInOneWrite)
{
    // The cover used to be written by one save and the texts by a second: a failing second save reported
    // failure for a file the first had already changed.
    const QString path = MakeWma(QStringLiteral("c.wma"), {QStringLiteral("title=Keep")});
    RunPython(QStringLiteral(R"(
import sys, struct
from mutagen.asf import ASF, ASFByteArrayAttribute
f = ASF(sys.argv[1])
def pic(kind, mime, desc, data):
    return ASFByteArrayAttribute(struct.pack('<BI', kind, len(data)) + mime.encode('utf-16-le') + b'\0\0' +
                                 desc.encode('utf-16-le') + b'\0\0' + data)
f.tags['WM/Picture'] = [pic(4, 'image/jpeg', '', b'\xff\xd8back'), pic(3, 'image/jpeg', 'Front', b'\xff\xd8old'),
                        pic(3, 'image/png', '', b'\x89PNG'), pic(3, 'image/jpeg', '', b'\xff\xd8second')]
f.save()
)"),
              {path});
    const QByteArray pcm = DecodedPcmHash(path);
    const QString folder = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, 'n');
    const auto picture = [&](TWMAFile2& f, uint32_t type, const char* mime) {
        QString description = QStringLiteral("*");
        QByteArray data;
        return f.GetPicture(type, QLatin1String(mime), description, data) ? description.toUtf8() + '=' + data
                                                                          : QByteArray();
    };

    TWMAFile2 f;
    bool ok = false;
    EXPECT_EQ(RenamesOnto(folder, name, [&] { ok = f.SetFrontCover(path, jpeg); }), 1);
    ASSERT_TRUE(ok) << FMessages.join('|').toStdString();
    EXPECT_EQ(f.Title, QStringLiteral("Keep"));
    EXPECT_EQ(f.NumPictures(), 4u);
    EXPECT_EQ(picture(f, 3, "image/jpeg"), "Front=" + jpeg);
    EXPECT_EQ(picture(f, 4, "image/jpeg"), QByteArray("=\xFF\xD8"
                                                      "back"));
    EXPECT_EQ(picture(f, 3, "image/png"), QByteArray("=\x89PNG"));

    EXPECT_EQ(RenamesOnto(folder, name, [&] { ok = f.SetFrontCover(path, {}); }), 1);
    ASSERT_TRUE(ok) << FMessages.join('|').toStdString();
    EXPECT_EQ(f.NumPictures(), 2u);
    EXPECT_EQ(picture(f, 3, "image/jpeg"), QByteArray());
    EXPECT_FALSE(picture(f, 4, "image/jpeg").isEmpty());
    EXPECT_FALSE(picture(f, 3, "image/png").isEmpty());
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    EXPECT_EQ(MutagenTags(path)[QStringLiteral("WM/Picture")].toArray().size(), 2);

    // A failed write changes nothing and says so.
    const QByteArray before = ReadFileBytes(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_FALSE(f.SetFrontCover(path, jpeg));
    EXPECT_EQ(FMessages.back(), QStringLiteral("Error: Error writing to a file (Read-only file).($C00D0018)."));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadFileBytes(path), before);
    const QString fake = FDir.filePath(QStringLiteral("fake.wma"));
    ASSERT_TRUE(WriteFileBytes(fake, QByteArray(100, 'x')));
    EXPECT_FALSE(f.SetFrontCover(fake, jpeg));
    EXPECT_EQ(ReadFileBytes(fake), QByteArray(100, 'x'));
}
