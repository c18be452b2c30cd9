// FLAC and Ogg FLAC metadata against files made by flac/metaflac, read back by mutagen, checked by flac -t.
#include "formats/flac/FlacTag.h"
#include "formats/flac/OggPages.h"
#include "formats/flac/VorbisComments.h"
#include "formats/toolkit/TagStatus.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// What mutagen sees in a FLAC or Ogg FLAC file.
const char* kMutagenDump = R"(
import sys, json, hashlib
from mutagen.flac import FLAC
from mutagen.oggflac import OggFLAC
path = sys.argv[1]
f = OggFLAC(path) if open(path, 'rb').read(4) == b'OggS' else FLAC(path)
out = {'tags': [k + '=' + v for k, v in (f.tags or [])], 'vendor': f.tags.vendor if f.tags is not None else '',
       'rate': f.info.sample_rate, 'channels': f.info.channels, 'bits': f.info.bits_per_sample,
       'length': f.info.length, 'pictures': []}
for p in getattr(f, 'pictures', []):
    out['pictures'].append({'type': p.type, 'mime': p.mime, 'desc': p.desc, 'sha': hashlib.sha256(p.data).hexdigest()})
print(json.dumps(out))
)";

QJsonObject Mutagen(const QString& path)
{
    const TRunResult r = RunPython(QString::fromUtf8(kMutagenDump), {path});
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
}

QStringList OurTags(TFlacTag& tag)
{
    QStringList list;
    for (int i = 0; i < tag.Count(); ++i)
        list << QString::fromUtf8(tag.Tag(i)->Name) + QLatin1Char('=') + tag.Tag(i)->GetAsText();
    return list;
}

QStringList JsonStrings(const QJsonValue& v)
{
    QStringList list;
    for (const auto& x : v.toArray())
        list << x.toString();
    return list;
}

void ExpectFlacTestPasses(const QString& path)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("flac")), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_TRUE(r.Ok()) << "flac -t failed on " << path.toStdString() << ": " << r.Output.toStdString();
}

QByteArray TestPicture()
{
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 3000; ++i)
        jpeg.append(char(i * 31));
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// An ID3v2.3 tag of Size bytes holding one title frame, as some taggers put before a FLAC stream.
QByteArray Id3v2Tag(int size)
{
    QByteArray frame("TIT2", 4);
    frame.append(QByteArray("\x00\x00\x00\x06\x00\x00\x00prefx", 12));
    QByteArray tag("ID3\x03\x00\x00", 6);
    const int body = size - 10;
    tag.append(char(0)).append(char(0)).append(char(body >> 7)).append(char(body & 0x7F));
    tag.append(frame);
    tag.append(QByteArray(body - frame.size(), '\0'));
    return tag;
}

quint64 Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Every page of an Ogg file numbered in sequence with a valid checksum, up to the end of the file.
void ExpectPagesInSequence(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TOggPageReader reader(f, 0);
    TOggHeader h;
    uint32_t expected = 0;
    while (reader.Next(h)) {
        EXPECT_EQ(h.PageNumber, expected++);
        EXPECT_TRUE(OggPageChecksumValid(reader.Page().constData(), reader.Page().size()));
    }
    EXPECT_EQ(reader.Position(), f.size());
}

class FlacTest : public ::testing::Test {
protected:
    QString Make(const QString& name, const QStringList& flacExtra = {}, double seconds = 1.0)
    {
        QString path = FDir.filePath(name);
        EXPECT_TRUE(MakeFlac(path, seconds, flacExtra));
        return path;
    }
    QString Metaflac(const QString& path, const QStringList& args)
    {
        const TRunResult r = testing_support::Run(RequireTool(QStringLiteral("metaflac")), QStringList(args) << path);
        EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        return r.StdOut;
    }
    QString PicturePath()
    {
        QString p = FDir.filePath(QStringLiteral("cover.jpg"));
        WriteFileBytes(p, TestPicture());
        return p;
    }
    QTemporaryDir FDir;
};

const QStringList kTags = {QStringLiteral("-T"), QStringLiteral("TITLE=Звезда"),
                           QStringLiteral("-T"), QStringLiteral("artist=Kino"),
                           QStringLiteral("-T"), QStringLiteral("ALBUM=Группа крови"),
                           QStringLiteral("-T"), QStringLiteral("TRACKNUMBER=3/12")};

}   // namespace

// Each file kind our peers make reads exactly as mutagen reads it.
TEST_F(FlacTest, ReadsWhatPeersWrite)
{
    struct Case {
        const char* Name;
        QStringList FlacExtra;
        bool Picture;
        int Id3Prefix;   // bytes of an ID3v2 tag put before the stream
    } cases[] = {
        {"plain.flac", kTags, false, 0},
        {"picture.flac", kTags, true, 0},
        {"nopadding.flac", QStringList(kTags) << QStringLiteral("--no-padding"), false, 0},
        {"id3.flac", kTags, false, 300},
        {"ogg.oga", QStringList(kTags) << QStringLiteral("--ogg"), false, 0},
        {"oggpicture.oga", QStringList(kTags) << QStringLiteral("--ogg"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList extra = c.FlacExtra;
        if (c.Picture)
            extra << QStringLiteral("--picture=3|image/jpeg|Front|10x10x24|%1").arg(PicturePath());
        const QString path = Make(QString::fromLatin1(c.Name), extra);
        if (c.Id3Prefix)
            WriteFileBytes(path, Id3v2Tag(c.Id3Prefix) + ReadFileBytes(path));
        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        const QJsonObject m = Mutagen(path);
        EXPECT_EQ(OurTags(tag), JsonStrings(m[QStringLiteral("tags")]));
        EXPECT_EQ(QString::fromUtf8(tag.VendorString), m[QStringLiteral("vendor")].toString());
        EXPECT_EQ(tag.SampleRate(), m[QStringLiteral("rate")].toInt());
        EXPECT_EQ(tag.Channels(), m[QStringLiteral("channels")].toInt());
        EXPECT_EQ(tag.BitsPerSample(), m[QStringLiteral("bits")].toInt());
        EXPECT_NEAR(tag.Duration(), m[QStringLiteral("length")].toDouble(), 1e-6);
        EXPECT_EQ(tag.ChannelMode(), QStringLiteral("Stereo"));
        EXPECT_EQ(tag.FID3v2Size, c.Id3Prefix);
        EXPECT_EQ(tag.StreamType, QByteArray(c.Name).startsWith("ogg") ? fstOggFlac : fstNativeFlac);
        EXPECT_EQ(tag.CoverArtCount(), c.Picture ? 1 : 0);
        if (c.Picture) {
            QByteArray data;
            TFlacTagCoverArtInfo info;
            ASSERT_TRUE(tag.GetCoverArt(0, data, info));
            EXPECT_EQ(data, TestPicture());
            EXPECT_EQ(info.PictureType, 3u);
            EXPECT_EQ(info.MIMEType, QByteArray("image/jpeg"));
            EXPECT_EQ(info.Description, QStringLiteral("Front"));
        }
        EXPECT_GT(tag.Bitrate(), 0);
        EXPECT_EQ(tag.ReadFrameByNameAsText("title"), QStringLiteral("Звезда"));
        EXPECT_EQ(tag.FrameExists("title"), 0);   // names match ignoring case
        EXPECT_EQ(tag.FrameExists("TITLE"), 0);
    }
}

// The three native write paths, judged by flac -t, by mutagen, and by whether the audio bytes moved.
TEST_F(FlacTest, NativeWritePathsKeepAudioAndReadBackInPeers)
{
    enum Path { CommentInPlace, AllBlocksInPlace, Rebuild };
    struct Case {
        const char* Name;
        QStringList FlacExtra;
        bool PictureAfterComment;   // metaflac puts a picture between comment and padding
        int LyricsBytes;
        bool AddPicture;
        Path Expected;
        int Id3Prefix = 0;
    } cases[] = {
        {"grow-within-padding", kTags, false, 2000, false, CommentInPlace},
        {"shrink", kTags, false, 0, false, CommentInPlace},
        {"picture-before-padding", kTags, true, 1000, false, AllBlocksInPlace},
        {"grow-beyond-padding", kTags, false, 9000, false, Rebuild},
        {"no-padding", QStringList(kTags) << QStringLiteral("--no-padding"), false, 10, false, Rebuild},
        {"new-picture", kTags, false, 0, true, Rebuild},
        {"id3-in-place", kTags, false, 100, false, CommentInPlace, 200},
        {"id3-rebuild", kTags, false, 9000, false, Rebuild, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Make(QString::fromLatin1(c.Name) + QStringLiteral(".flac"), c.FlacExtra);
        if (c.PictureAfterComment)
            Metaflac(path, {QStringLiteral("--import-picture-from=3|image/jpeg|Front|10x10x24|%1").arg(PicturePath())});
        if (c.Id3Prefix)
            WriteFileBytes(path, Id3v2Tag(c.Id3Prefix) + ReadFileBytes(path));
        const QByteArray pcm = DecodedPcmHash(path);
        TFlacTag before;
        ASSERT_EQ(before.LoadFromFile(path), tsDone);
        const qint64 sizeBefore = QFileInfo(path).size();
        const QByteArray audioBefore = HashRange(path, before.AudioOffset());
        const QByteArray headBefore = HashRange(path, 0, before.FMetaStart);
        const QByteArray id3Before = HashRange(path, 0, c.Id3Prefix);

        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        tag.SetTextFrameText("TITLE", QStringLiteral("Новое"));
        tag.SetTextFrameText("TRACKNUMBER", QString());   // an emptied comment disappears
        tag.SetTextFrameText("LYRICS", QString(c.LyricsBytes, QLatin1Char('x')));
        if (c.AddPicture) {
            TFlacTagCoverArtInfo info;
            info.MIMEType = "IMAGE/JPEG";
            info.Description = QStringLiteral("Обложка");
            info.Width = info.Height = 10;
            info.ColorDepth = 24;
            ASSERT_TRUE(tag.SetCoverArt(tag.AddMetaDataCoverArt(nullptr, 0), TestPicture(), info));
        }
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
        EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());

        ExpectFlacTestPasses(path);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        TFlacTag after;
        ASSERT_EQ(after.LoadFromFile(path), tsDone);
        EXPECT_EQ(HashRange(path, after.AudioOffset()), audioBefore);
        EXPECT_EQ(after.FID3v2Size, c.Id3Prefix);
        EXPECT_EQ(HashRange(path, 0, c.Id3Prefix), id3Before);
        if (c.Expected == Rebuild) {
            EXPECT_NE(QFileInfo(path).size(), sizeBefore);
            EXPECT_GE(after.FPadding, std::max(4092, c.LyricsBytes - 100)) << "the padding covers the growth";
            EXPECT_EQ(after.FPaddingIndex, after.FVorbisIndex + 1);
            EXPECT_TRUE(after.FPaddingLast);
        } else {
            EXPECT_EQ(QFileInfo(path).size(), sizeBefore);
            EXPECT_EQ(after.AudioOffset(), before.AudioOffset());
            EXPECT_EQ(HashRange(path, 0, before.FMetaStart), headBefore);
        }
        if (c.Expected == AllBlocksInPlace) {
            EXPECT_GT(after.FVorbisIndex, 1);   // pictures first, then the comment, then the padding
        }

        const QJsonObject m = Mutagen(path);
        QStringList expected = OurTags(after);
        EXPECT_EQ(JsonStrings(m[QStringLiteral("tags")]), expected);
        EXPECT_TRUE(expected.contains(QStringLiteral("TITLE=Новое")));
        EXPECT_FALSE(expected.join(QLatin1Char('\n')).contains(QStringLiteral("TRACKNUMBER")));
        EXPECT_EQ(m[QStringLiteral("pictures")].toArray().size(), after.CoverArtCount());
        if (c.AddPicture) {
            const QJsonObject p = m[QStringLiteral("pictures")].toArray().last().toObject();
            EXPECT_EQ(p[QStringLiteral("mime")].toString(), QStringLiteral("image/jpeg"));
            EXPECT_EQ(p[QStringLiteral("desc")].toString(), QStringLiteral("Обложка"));
            EXPECT_EQ(p[QStringLiteral("sha")].toString().toUtf8(),
                      QCryptographicHash::hash(TestPicture(), QCryptographicHash::Sha256).toHex());
        }
    }
}

// Saving used to upper-case every comment name and drop comments with an empty value.
TEST_F(FlacTest, SavingKeepsNameCaseAndEmptyComments)
{
    const QString path = Make(QStringLiteral("case.flac"), {QStringLiteral("-T"), QStringLiteral("artist=Kino"),
                                                            QStringLiteral("-T"), QStringLiteral("TITLE=old")});
    Metaflac(path, {QStringLiteral("--set-tag=Empty=")});   // flac -T leaves an empty value out
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    tag.SetTextFrameText("title", QStringLiteral("new"));
    ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    EXPECT_EQ(Metaflac(path, {QStringLiteral("--export-tags-to=-")}),
              QStringLiteral("artist=Kino\nTITLE=new\nEmpty=\n"));
}

TEST_F(FlacTest, InPlaceEditRewritesOnlyTheMetadataArea)
{
    const QString path = Make(QStringLiteral("a.flac"), kTags);
    const QByteArray original = ReadFileBytes(path);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    const qint64 commentStart = tag.VCOffset() - 4;
    tag.SetTextFrameText("ARTIST", QStringLiteral("Кино"));
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    const QByteArray now = ReadFileBytes(path);
    ASSERT_EQ(now.size(), original.size());
    EXPECT_EQ(now.left(commentStart), original.left(commentStart));
    EXPECT_EQ(now.mid(tag.AudioOffset()), original.mid(tag.AudioOffset()));
}

TEST_F(FlacTest, StreamInfoOnlyFileLoadsWithStatusOneAndCanStillBeTagged)
{
    const QString path = Make(QStringLiteral("bare.flac"), {QStringLiteral("--no-padding")});
    Metaflac(path, {QStringLiteral("--remove-all"), QStringLiteral("--dont-use-padding")});
    const QByteArray pcm = DecodedPcmHash(path);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsNoTag);
    EXPECT_GT(tag.Duration(), 0.99);
    tag.SetTextFrameText("TITLE", QStringLiteral("First"));
    ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    EXPECT_EQ(JsonStrings(Mutagen(path)[QStringLiteral("tags")]), QStringList{QStringLiteral("TITLE=First")});
}

TEST_F(FlacTest, EmptyVendorIsWrittenAsTheReferenceVendor)
{
    const QString path = Make(QStringLiteral("v.flac"), kTags);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    tag.VendorString.clear();
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    EXPECT_EQ(Mutagen(path)[QStringLiteral("vendor")].toString(), QStringLiteral("reference libFLAC 1.1.0 20030126"));
}

// Ogg FLAC: in place when a padding packet makes the pages fit, otherwise a rebuild with renumbered pages.
TEST_F(FlacTest, OggFlacWritesInPlaceAndRebuildsWithRenumberedPages)
{
    for (int lyrics : {100, 20000}) {
        SCOPED_TRACE(lyrics);
        const QString path = Make(QStringLiteral("s%1.oga").arg(lyrics),
                                  QStringList(kTags) << QStringLiteral("--ogg") << QStringLiteral("--padding=2000"),
                                  2.0);
        const QByteArray pcm = DecodedPcmHash(path);
        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        const qint64 audioOffset = tag.AudioOffset();
        const QByteArray audio = HashRange(path, audioOffset);
        const qint64 size = QFileInfo(path).size();
        tag.SetTextFrameText("LYRICS", QString(lyrics, QLatin1Char('y')));
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
        ExpectFlacTestPasses(path);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        TFlacTag after;
        ASSERT_EQ(after.LoadFromFile(path), tsDone);
        EXPECT_EQ(after.ReadFrameByNameAsText("LYRICS").size(), lyrics);
        EXPECT_TRUE(JsonStrings(Mutagen(path)[QStringLiteral("tags")])
                        .contains(QStringLiteral("LYRICS=") + QString(lyrics, QLatin1Char('y'))));
        if (lyrics == 100) {
            // The first audio page already carried the right number: the audio is untouched.
            EXPECT_EQ(QFileInfo(path).size(), size);
            EXPECT_EQ(HashRange(path, audioOffset), audio);
        } else {
            EXPECT_GT(QFileInfo(path).size(), size);
        }
        // Every page in sequence with a valid checksum.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        TOggPageReader reader(f, 0);
        TOggHeader h;
        uint32_t expected = 0;
        while (reader.Next(h)) {
            EXPECT_EQ(h.PageNumber, expected++);
            EXPECT_TRUE(OggPageChecksumValid(reader.Page().constData(), reader.Page().size()));
        }
        EXPECT_EQ(reader.Position(), f.size());
    }
}

TEST(OggPages, PacketOfExactly510BytesEndsWithAZeroLacingValue)
{
    TOggHeader tmpl;
    tmpl.Serial = 7;
    QByteArray out;
    ASSERT_EQ(TOGGStream(tmpl).CreateTagStream(QByteArray(510, 'a'), out), 1);
    TOggHeader h;
    ASSERT_TRUE(h.Parse(out.constData(), out.size()));
    ASSERT_EQ(h.Segments, 3);
    EXPECT_EQ(h.LacingValues[0], 255);
    EXPECT_EQ(h.LacingValues[1], 255);
    EXPECT_EQ(h.LacingValues[2], 0);
    EXPECT_EQ(out.size(), 27 + 3 + 510);
    EXPECT_EQ(TOGGStream::CalculateWrappedStreamSize(510), out.size());
    EXPECT_TRUE(OggPageChecksumValid(out.constData(), out.size()));
    // A packet longer than 17 segments continues on flagged pages.
    out.clear();
    ASSERT_EQ(TOGGStream(tmpl).CreateTagStream(QByteArray(5000, 'b'), out, 1), 2);
    EXPECT_EQ(TOGGStream::CalculateWrappedStreamSize(5000), out.size());
    ASSERT_TRUE(h.Parse(out.constData() + 27 + 17 + 4335, out.size() - 27 - 17 - 4335));
    EXPECT_EQ(h.TypeFlag, 1);
    EXPECT_EQ(h.PageNumber, 2u);
}

TEST_F(FlacTest, DamagedOrForeignInputGivesStatusAndLeavesFileAlone)
{
    const QString good = Make(QStringLiteral("good.flac"), kTags);
    const QByteArray bytes = ReadFileBytes(good);
    const QString oga = Make(QStringLiteral("v.oga"), QStringList(kTags) << QStringLiteral("--ogg"));
    QByteArray version2 = ReadFileBytes(oga);
    version2[28 + 5] = 2;   // mapping major version
    QByteArray badLength = bytes;
    badLength[42 + 1] = char(0x7F);   // first block after STREAMINFO claims more than the file holds
    struct Case {
        const char* Name;
        QByteArray Bytes;
        int Status;
    } cases[] = {
        {"empty", QByteArray(), tsUnsupportedVersion},
        {"text", QByteArray("just some text, not audio at all; long enough to be read"), tsUnsupportedVersion},
        {"truncated", bytes.left(60), tsUnsupportedVersion},
        {"block-past-end", badLength, tsUnsupportedVersion},
        {"ogg-version-2", version2, tsUnsupportedVariant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = FDir.filePath(QString::fromLatin1(c.Name));
        WriteFileBytes(path, c.Bytes);
        TFlacTag tag;
        EXPECT_EQ(tag.LoadFromFile(path), c.Status);
        tag.SetTextFrameText("TITLE", QStringLiteral("x"));
        EXPECT_EQ(tag.SaveToFile(path), c.Status);
        EXPECT_FALSE(tag.LastError().isEmpty());
        EXPECT_EQ(ReadFileBytes(path), c.Bytes);
    }
    TFlacTag tag;
    EXPECT_EQ(tag.LoadFromFile(FDir.filePath(QStringLiteral("missing.flac"))), tsFileError);
    EXPECT_EQ(tag.SaveToFile(FDir.filePath(QStringLiteral("missing.flac"))), tsFileError);

    // A read-only file is refused on every path, in place or rebuild.
    ASSERT_EQ(tag.LoadFromFile(good), tsDone);
    QFile::setPermissions(good, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    tag.SetTextFrameText("TITLE", QString(20000, QLatin1Char('z')));
    EXPECT_EQ(tag.SaveToFile(good), tsFileError);
    EXPECT_EQ(ReadFileBytes(good), bytes);
}

TEST(FlacTagModel, CommentsMatchNamesAndDeleteOnEmptyText)
{
    TFlacTag tag;
    tag.AddTextTag("TITLE", QStringLiteral("a"));
    tag.AddTextTag("ARTIST", QStringLiteral("b"));
    tag.SetTextFrameText("title", QStringLiteral("c"));
    EXPECT_EQ(tag.Count(), 2);
    EXPECT_EQ(tag.ReadFrameByNameAsText("TITLE"), QStringLiteral("c"));
    tag.SetTextFrameText("Title", QString());
    EXPECT_EQ(tag.Count(), 1);
    EXPECT_EQ(tag.Tag(0)->Index, 0);
    tag.SetTextFrameText("GENRE", QString());
    EXPECT_EQ(tag.Count(), 1);
    QStringList list;
    tag.SetListFrameText("PERFORMER", {QStringLiteral("guitar=Вася"), QStringLiteral("drums=Петя")});
    ASSERT_TRUE(tag.ReadFrameByNameAsList("performer", list));
    EXPECT_EQ(list, QStringList({QStringLiteral("guitar=Вася"), QStringLiteral("drums=Петя")}));
}

// List fields, which the FLAC and Ogg tags store alike: pairs of NUL-terminated UTF-8 strings.
TEST(FlacTagModel, ListValuesArePairsOfTerminatedStrings)
{
    struct Case {
        const char* name;
        QStringList items;
        QByteArray value;
        QStringList readBack;
    };
    const Case cases[] = {
        {"name and value", {QStringLiteral("mix=Ж")}, QByteArray("mix\0\xD0\x96\0", 7), {QStringLiteral("mix=Ж")}},
        {"no '=' is an empty value", {QStringLiteral("solo")}, QByteArray("solo\0\0", 6), {QStringLiteral("solo=")}},
        {"value keeps later '='", {QStringLiteral("a=b=c")}, QByteArray("a\0b=c\0", 6), {QStringLiteral("a=b=c")}},
        {"none", {}, QByteArray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VorbisListValue(c.items), c.value);
        EXPECT_EQ(VorbisListItems(c.value), c.readBack);
    }
    EXPECT_EQ(VorbisListItems(QByteArray("a\0b\0odd", 7)), QStringList{QStringLiteral("a=b")});
    EXPECT_EQ(
        DamagedCommentsText(12, "block", "comment"),
        QStringLiteral("the comment list is damaged at byte 12 of its block and could not be read whole; saving it "
                       "would lose every comment after the damage"));
}

TEST(FlacTagModel, LoadsFromAMemoryStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.flac"));
    ASSERT_TRUE(MakeFlac(path, 0.2, kTags));
    QByteArray bytes = ReadFileBytes(path);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TFlacTag tag;
    EXPECT_EQ(tag.LoadFromStream(buffer), tsDone);
    EXPECT_EQ(tag.ReadFrameByNameAsText("ARTIST"), QStringLiteral("Kino"));
}

// The listing's read leaves picture blocks on the disk; what it reports must not depend on where they stand.
TEST_F(FlacTest, SkippingPicturesKeepsCommentsAndPropertiesWhereverThePictureStands)
{
    const QString cover = FDir.filePath(QStringLiteral("big.jpg"));
    WriteFileBytes(cover, TestPicture().repeated(15));   // past the first read
    const QString before = Make(QStringLiteral("before.flac"), kTags);
    const QString importPicture = QStringLiteral("--import-picture-from=3|image/jpeg||1x1x24|") + cover;
    Metaflac(before, {importPicture});
    // The comment block removed and written again stands after the picture.
    const QString after = Make(QStringLiteral("after.flac"), kTags);
    Metaflac(after, {importPicture});
    Metaflac(after, {QStringLiteral("--remove"), QStringLiteral("--block-type=VORBIS_COMMENT")});
    Metaflac(after, {QStringLiteral("--set-tag=TITLE=After"), QStringLiteral("--set-tag=ARTIST=Kino")});
    for (const QString& path : {before, after}) {
        TFlacTag whole, listing;
        ASSERT_EQ(whole.LoadFromFile(path), tsDone) << path.toStdString();
        ASSERT_EQ(listing.LoadFromFile(path, TPictureData::Skip), tsDone) << path.toStdString();
        EXPECT_EQ(OurTags(listing), OurTags(whole)) << path.toStdString();
        EXPECT_EQ(listing.VendorString, whole.VendorString);
        EXPECT_EQ(listing.SampleRate(), whole.SampleRate());
        EXPECT_EQ(listing.Duration(), whole.Duration());
        EXPECT_EQ(listing.CoverArtCount(), whole.CoverArtCount());
        EXPECT_TRUE(listing.PicturesSkipped);
        EXPECT_FALSE(whole.PicturesSkipped);

        const QByteArray bytes = ReadFileBytes(path);
        listing.SetTextFrameText("TITLE", QStringLiteral("Changed"));
        EXPECT_NE(listing.SaveToFile(path), tsDone);
        EXPECT_EQ(ReadFileBytes(path), bytes) << "a tag read without pictures was saved over " << path.toStdString();
    }
    TFlacTag check;
    ASSERT_EQ(check.LoadFromFile(after), tsDone);
    EXPECT_EQ(check.ReadFrameByNameAsText("TITLE"), QStringLiteral("After"));
}

// flac --ogg puts a long comment packet on one page; ours hold at most 4,335 bytes each. A padding packet
// that made the new header pages fill the old space exactly then left them one page more, and every audio page
// was renumbered in place, one write each: a failure in between left a gap in the page sequence. Such an edit
// now rebuilds the file.
TEST_F(FlacTest, OggFlacPageCountChangeNoLongerRenumbersAudioPagesInPlace)
{
    const QString path = Make(QStringLiteral("pages.oga"),
                              QStringList(kTags)
                                  << QStringLiteral("-T") << QStringLiteral("LYRICS=") + QString(6000, QLatin1Char('w'))
                                  << QStringLiteral("--ogg") << QStringLiteral("--padding=3000"),
                              3.0);
    const QByteArray pcm = DecodedPcmHash(path);
    const quint64 inode = Inode(path);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    tag.SetTextFrameText("TITLE", QStringLiteral("Новое"));
    // The layout of the fault: some padding makes our pages fill the old space exactly, in more pages.
    const qint64 oldSpace = tag.AudioOffset() - tag.FMetaStart;
    const qint64 comment = TOGGStream::CalculateWrappedStreamSize(tag.CalculateVorbisCommentsSize() + 4);
    qint64 fit = 0;
    for (qint64 n = 1; n <= tag.PaddingSizeToWrite - 4 && fit == 0; ++n)
        if (comment + TOGGStream::CalculateWrappedStreamSize(n + 4) == oldSpace)
            fit = n;
    ASSERT_GT(fit, 0);
    ASSERT_GT(tag.CalculateVorbisCommentsSize() + 4, kOggMaxPageBody);

    ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    EXPECT_NE(Inode(path), inode) << "the audio pages were renumbered in place";
    ExpectPagesInSequence(path);
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    TFlacTag after;
    ASSERT_EQ(after.LoadFromFile(path), tsDone);
    EXPECT_EQ(after.ReadFrameByNameAsText("TITLE"), QStringLiteral("Новое"));

    // The rebuilt file's padding keeps the page count of the next edit: in place, the audio untouched.
    const QByteArray audio = HashRange(path, after.AudioOffset());
    const quint64 rebuilt = Inode(path);
    after.SetTextFrameText("ARTIST", QStringLiteral("Кино"));
    ASSERT_EQ(after.SaveToFile(path), tsDone) << after.LastError().toStdString();
    EXPECT_EQ(Inode(path), rebuilt);
    EXPECT_EQ(HashRange(path, after.AudioOffset()), audio);
    ExpectPagesInSequence(path);
}

// A rebuild left 4 KiB of padding, so a second edit that grew the comments by as much rebuilt the file again.
// The padding of a rebuild now covers the growth that caused it (and 1% of the audio).
TEST_F(FlacTest, SecondComparableGrowthOfTheCommentsIsWrittenInPlace)
{
    const QString path = Make(QStringLiteral("grow.flac"), kTags, 2.0);
    const QByteArray pcm = DecodedPcmHash(path);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    const QByteArray audio = HashRange(path, tag.AudioOffset());
    tag.SetTextFrameText("LYRICS", QString(12000, QLatin1Char('x')));
    ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    const quint64 rebuilt = Inode(path);
    const qint64 size = QFileInfo(path).size();

    TFlacTag next;
    ASSERT_EQ(next.LoadFromFile(path), tsDone);
    EXPECT_EQ(HashRange(path, next.AudioOffset()), audio);
    next.SetTextFrameText("DESCRIPTION", QString(11000, QLatin1Char('d')));
    ASSERT_EQ(next.SaveToFile(path), tsDone) << next.LastError().toStdString();
    EXPECT_EQ(Inode(path), rebuilt) << "the second growth rebuilt the file again";
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_EQ(HashRange(path, next.AudioOffset()), audio);
    ExpectFlacTestPasses(path);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
    TFlacTag after;
    ASSERT_EQ(after.LoadFromFile(path), tsDone);
    EXPECT_EQ(after.ReadFrameByNameAsText("DESCRIPTION").size(), 11000);
}

// A comment list cut short by a damaged length lost every comment after it, and the pictures, when it was
// saved as read. Such a tag is read as far as it goes and refuses every save, leaving the file alone.
TEST_F(FlacTest, DamagedCommentLengthMakesTheTagUnsavable)
{
    struct Case {
        const char* Name;
        int Field;        // -1 vendor length, -2 field count, else the field whose length is damaged
        uint32_t Value;   // 0: one byte more than the block has left
        int CommentsRead;
    } cases[] = {
        {"field-length-past-the-block", 2, 0xFFFFFFF0u, 2},
        {"field-length-one-past-the-block", 3, 0, 3},
        {"count-of-four-billion", -2, 0xFFFFFFFFu, 0},
        {"vendor-length-past-the-block", -1, 0xFFFFFFF0u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path =
            Make(QString::fromLatin1(c.Name) + QStringLiteral(".flac"),
                 QStringList(kTags) << QStringLiteral("--picture=3|image/jpeg|Front|10x10x24|%1").arg(PicturePath()));
        TFlacTag clean;
        ASSERT_EQ(clean.LoadFromFile(path), tsDone);
        ASSERT_EQ(clean.Count(), 4);
        QByteArray bytes = ReadFileBytes(path);
        const qint64 body = clean.VCOffset();
        const qint64 end = body + clean.FTagSize;
        const auto le32 = [&](qint64 at) {
            return qint64(uint8_t(bytes[at])) | qint64(uint8_t(bytes[at + 1])) << 8 |
                   qint64(uint8_t(bytes[at + 2])) << 16 | qint64(uint8_t(bytes[at + 3])) << 24;
        };
        qint64 pos = body;
        if (c.Field != -1) {
            pos += 4 + le32(pos);
            if (c.Field >= 0) {
                pos += 4;
                for (int i = 0; i < c.Field; ++i)
                    pos += 4 + le32(pos);
            }
        }
        const uint32_t value = c.Value ? c.Value : uint32_t(end - pos - 4 + 1);
        for (int i = 0; i < 4; ++i)
            bytes[pos + i] = char(value >> (8 * i));
        WriteFileBytes(path, bytes);

        for (const TPictureData depth : {TPictureData::Load, TPictureData::Skip}) {
            TFlacTag tag;
            ASSERT_EQ(tag.LoadFromFile(path, depth), tsDone);
            EXPECT_TRUE(tag.CommentsDamaged);
            EXPECT_EQ(tag.Count(), c.CommentsRead);
            EXPECT_EQ(tag.CoverArtCount(), 1);
        }
        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        tag.SetTextFrameText("TITLE", QStringLiteral("saved over the damage"));
        EXPECT_EQ(tag.SaveToFile(path), tsExamineError);
        EXPECT_TRUE(tag.LastError().contains(QStringLiteral("damaged"))) << tag.LastError().toStdString();
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
}

// A file with a second comment block (found by fuzzing): the blocks written before ours included it, so every
// reader, ours too, took the stale one for the tag and the edit seemed lost. Ours now comes first; the second
// is kept after it as it was.
TEST_F(FlacTest, SecondCommentBlockNoLongerHidesTheSavedComments)
{
    for (const int lyrics : {100, 9000}) {   // every block in place; a rebuild
        SCOPED_TRACE(lyrics);
        const QString path = Make(QStringLiteral("twice%1.flac").arg(lyrics), kTags);
        TFlacTag clean;
        ASSERT_EQ(clean.LoadFromFile(path), tsDone);
        QByteArray stale("\x05\x00\x00\x00stale\x01\x00\x00\x00\x0b\x00\x00\x00TITLE=stale", 28);
        QByteArray block("\x04\x00\x00", 3);
        block.append(char(stale.size()));
        block.append(stale);
        QByteArray bytes = ReadFileBytes(path);
        bytes.insert(clean.VCOffset() + clean.FTagSize, block);
        WriteFileBytes(path, bytes);
        const QByteArray pcm = DecodedPcmHash(path);

        TFlacTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        ASSERT_EQ(tag.ReadFrameByNameAsText("TITLE"), QStringLiteral("Звезда"));
        tag.SetTextFrameText("TITLE", QStringLiteral("Новое"));
        tag.SetTextFrameText("LYRICS", QString(lyrics, QLatin1Char('x')));
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
        ExpectFlacTestPasses(path);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        TFlacTag after;
        ASSERT_EQ(after.LoadFromFile(path), tsDone);
        EXPECT_EQ(after.ReadFrameByNameAsText("TITLE"), QStringLiteral("Новое"));
        const TRunResult list =
            testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                                 {QStringLiteral("--list"), QStringLiteral("--block-type=VORBIS_COMMENT"), path});
        EXPECT_EQ(list.StdOut.count(QStringLiteral("type: 4 (VORBIS_COMMENT)")), 2) << list.Output.toStdString();
        const qsizetype ours = list.StdOut.indexOf(QStringLiteral("TITLE=Новое"));
        EXPECT_GE(ours, 0) << list.Output.toStdString();
        EXPECT_LT(ours, list.StdOut.indexOf(QStringLiteral("TITLE=stale")));
    }
}

TEST_F(FlacTest, PreserveDateKeepsTheModificationTimeInPlaceAndOnRebuild)
{
    const QDateTime old = QDateTime::fromString(QStringLiteral("2001-02-03T04:05:06Z"), Qt::ISODate);
    for (const bool keep : {true, false}) {
        for (const int lyrics : {10, 9000}) {   // in place; a rebuild
            SCOPED_TRACE(QStringLiteral("keep %1, lyrics %2").arg(keep).arg(lyrics).toStdString());
            const QString path = Make(QStringLiteral("date-%1-%2.flac").arg(keep).arg(lyrics), kTags);
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
            }
            TFlacTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), tsDone);
            tag.bTAG_PreserveDate = keep;
            tag.SetTextFrameText("LYRICS", QString(lyrics, QLatin1Char('d')));
            ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
            EXPECT_EQ(QFileInfo(path).lastModified() == old, keep);
        }
    }
}
