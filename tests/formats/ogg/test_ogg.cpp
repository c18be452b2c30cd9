// Ogg Vorbis and Opus comments against files made by oggenc, opusenc, vorbiscomment, ffmpeg and mutagen;
// every write is judged by ogginfo/opusinfo, the check program, mutagen and the decoded audio.
#include "formats/ogg/OpusTag.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace testing_support;

namespace {

const char* kMutagenDump = R"(
import sys, json, hashlib, base64
import mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = {'tags': [k.upper() + '=' + v for k, v in f.tags], 'vendor': f.tags.vendor, 'length': f.info.length,
       'channels': f.info.channels, 'rate': getattr(f.info, 'sample_rate', 48000), 'pictures': []}
for v in f.tags.get('METADATA_BLOCK_PICTURE', []):
    p = Picture(base64.b64decode(v))
    out['pictures'].append({'type': p.type, 'mime': p.mime, 'desc': p.desc, 'sha': hashlib.sha256(p.data).hexdigest()})
print(json.dumps(out))
)";

QJsonObject Mutagen(const QString& path)
{
    return QJsonDocument::fromJson(RunPython(QString::fromUtf8(kMutagenDump), {path}).StdOut.toUtf8()).object();
}

QStringList JsonStrings(const QJsonValue& v)
{
    QStringList list;
    for (const QJsonValue x : v.toArray())
        list << x.toString();
    return list;
}

QStringList OurTags(const TOpusTag& tag)
{
    QStringList list;
    for (const TOpusTagFrame& f : tag.Frames)
        list << QString::fromUtf8(f.Name) + QLatin1Char('=') + QString::fromUtf8(f.Stream);
    return list;
}

// A real 10x10 JPEG, so that opusinfo can check the declared size against the image.
QByteArray TestPicture()
{
    static const QByteArray jpeg = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cover.jpg"));
        const TRunResult r =
            testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=10x10"),
                                  QStringLiteral("-frames:v"), QStringLiteral("1"), path});
        EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        return ReadFileBytes(path);
    }();
    return jpeg;
}

QString Checker() { return AppFolder() + OggCheckProgramName(); }

// ogginfo and opusinfo must find nothing wrong, and neither must our own check program.
void ExpectValidOgg(const QString& path, bool opus)
{
    const TRunResult info = testing_support::Run(RequireTool(QStringLiteral("ogginfo")), {path});
    EXPECT_TRUE(info.Ok()) << info.Output.toStdString();
    EXPECT_FALSE(info.Output.contains(QStringLiteral("WARNING"), Qt::CaseInsensitive)) << info.Output.toStdString();
    EXPECT_FALSE(info.Output.contains(QStringLiteral("ERROR"), Qt::CaseInsensitive)) << info.Output.toStdString();
    if (opus) {
        const TRunResult o = testing_support::Run(RequireTool(QStringLiteral("opusinfo")), {path});
        EXPECT_TRUE(o.Ok()) << o.Output.toStdString();
        EXPECT_FALSE(o.Output.contains(QStringLiteral("WARNING"), Qt::CaseInsensitive)) << o.Output.toStdString();
    }
    const TRunResult own = testing_support::Run(Checker(), {QStringLiteral("-w"), path});
    EXPECT_TRUE(own.Ok() && own.Output.isEmpty()) << own.Output.toStdString();
}

// The pages of a file: whether each stream's pages follow each other without a gap, every checksum holds and
// the pages reach the end of the file; and how many pages lie between two offsets.
struct TPageWalk {
    bool InSequence = true;
    bool ChecksumsValid = true;
    bool ToTheEnd = false;
    int PagesInRange = 0;
};

TPageWalk WalkPages(const QString& path, qint64 from = 0, qint64 to = 0)
{
    TPageWalk walk;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {false, false, false, 0};
    TOggPageReader reader(f, 0);
    TOggHeader h;
    QHash<uint32_t, uint32_t> next;
    while (reader.Next(h)) {
        walk.InSequence = walk.InSequence && next.value(h.Serial, 0) == h.PageNumber;
        next[h.Serial] = h.PageNumber + 1;
        walk.ChecksumsValid = walk.ChecksumsValid &&
                              OggPageChecksumValid(reader.Page().constData(), reader.Page().size());
        walk.PagesInRange += reader.PageOffset() >= from && reader.PageOffset() < to;
    }
    walk.ToTheEnd = reader.Position() == f.size();
    return walk;
}

quint64 Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Sets the stored length of comment field Field (from 0; -1 the vendor string, -2 the field count) of a
// Vorbis or Opus file to Value, and gives the page its checksum back, so that only the comment list is damaged.
void DamageCommentLength(const QString& path, int field, uint32_t value)
{
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    QByteArray bytes = ReadFileBytes(path);
    TOggHeader page;
    const qint64 pageAt = tag.Info.SPagePos;
    ASSERT_TRUE(page.Parse(bytes.constData() + pageAt, bytes.size() - pageAt));
    const qint64 body = pageAt + page.HeaderSize();
    const auto le32 = [&](qint64 at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    qint64 pos = body + (tag.Format == ofOpus ? 8 : 7);   // the vendor length
    if (field != -1) {
        pos += 4 + le32(pos);   // the count
        if (field >= 0) {
            pos += 4;
            for (int i = 0; i < field; ++i)
                pos += 4 + le32(pos);
        }
    }
    ASSERT_LT(pos + 4, pageAt + page.PageSize()) << "the length to damage is not on the first comment page";
    for (int i = 0; i < 4; ++i)
        bytes[pos + i] = char(value >> (8 * i));
    SetOggPageChecksum(bytes.data() + pageAt, page.PageSize());
    ASSERT_TRUE(WriteFileBytes(path, bytes));
}

class OggTest : public ::testing::Test {
protected:
    QString PicturePath()
    {
        QString p = FDir.filePath(QStringLiteral("cover.jpg"));
        WriteFileBytes(p, TestPicture());
        return p;
    }
    QString Vorbis(const QString& name, const QStringList& extra = {}, double seconds = 1.0)
    {
        QString path = FDir.filePath(name);
        EXPECT_TRUE(MakeOggVorbis(path, seconds, extra));
        return path;
    }
    QString Opus(const QString& name, const QStringList& extra = {}, double seconds = 1.0)
    {
        QString path = FDir.filePath(name);
        EXPECT_TRUE(MakeOpus(path, seconds, extra));
        return path;
    }
    QString Ffmpeg(const QString& name, const QString& codec)
    {
        QString path = FDir.filePath(name);
        const TRunResult r = testing_support::Run(
            RequireTool(QStringLiteral("ffmpeg")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1"),
             QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), codec, QStringLiteral("-metadata"),
             QStringLiteral("title=Из ffmpeg"), QStringLiteral("-metadata"), QStringLiteral("artist=Peer"), path});
        EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        return path;
    }
    QTemporaryDir FDir;
};

const QStringList kVorbisTags = {QStringLiteral("-t"),           QStringLiteral("Звезда"), QStringLiteral("-a"),
                                 QStringLiteral("Kino"),         QStringLiteral("-l"),     QStringLiteral("Альбом"),
                                 QStringLiteral("-N"),           QStringLiteral("3"),      QStringLiteral("-c"),
                                 QStringLiteral("comment=hello")};
const QStringList kOpusTags = {QStringLiteral("--title"), QStringLiteral("Звезда"),    QStringLiteral("--artist"),
                               QStringLiteral("Kino"),    QStringLiteral("--comment"), QStringLiteral("TRACKNUMBER=3")};

}   // namespace

TEST_F(OggTest, ReadsWhatPeersWrite)
{
    const QString edited = Vorbis(QStringLiteral("edited.ogg"), kVorbisTags);
    const TRunResult vc =
        testing_support::Run(RequireTool(QStringLiteral("vorbiscomment")),
                             {QStringLiteral("-a"), QStringLiteral("-t"), QStringLiteral("GENRE=Рок"), edited});
    ASSERT_TRUE(vc.Ok()) << vc.Output.toStdString();
    const QString mutagenMade = Vorbis(QStringLiteral("mutagen.ogg"));
    RunPython(
        QStringLiteral(
            "import sys\nfrom mutagen.oggvorbis import OggVorbis\nf = OggVorbis(sys.argv[1])\n"
            "f.tags.vendor = 'v' * 300\nf.tags['TITLE'] = 'after long vendor'\nf.tags['ARTIST'] = ['a', 'b']\nf.save()\n"),
        {mutagenMade});
    struct Case {
        QString Path;
        TOggFormat Format;
        int Pictures;
    } cases[] = {
        {Vorbis(QStringLiteral("oggenc.ogg"), kVorbisTags), ofVorbis, 0},
        {edited, ofVorbis, 0},
        {mutagenMade, ofVorbis, 0},
        {Opus(QStringLiteral("opusenc.opus"),
              QStringList(kOpusTags) << QStringLiteral("--picture")
                                     << QStringLiteral("3|image/jpeg|Front|10x10x24|%1").arg(PicturePath())),
         ofOpus, 1},
        {Ffmpeg(QStringLiteral("ffmpeg.ogg"), QStringLiteral("libvorbis")), ofVorbis, 0},
        {Ffmpeg(QStringLiteral("ffmpeg.opus"), QStringLiteral("libopus")), ofOpus, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(c.Path), tsDone);
        const QJsonObject m = Mutagen(c.Path);
        EXPECT_EQ(tag.Format, c.Format);
        EXPECT_EQ(OurTags(tag), JsonStrings(m[QStringLiteral("tags")]));
        const QString vendor = m[QStringLiteral("vendor")].toString();
        EXPECT_EQ(tag.VendorString, vendor.left(250).trimmed());
        EXPECT_NEAR(tag.FDuration, m[QStringLiteral("length")].toDouble(), 1e-3);
        EXPECT_EQ(tag.FChannelModeID, m[QStringLiteral("channels")].toInt());
        EXPECT_EQ(tag.FChannelMode, QStringLiteral("Stereo"));
        EXPECT_EQ(tag.FSampleRate, c.Format == ofOpus ? 48000 : m[QStringLiteral("rate")].toInt());
        EXPECT_GT(tag.FBitRate, 0);
        EXPECT_EQ(tag.FFileSize, QFileInfo(c.Path).size());
        EXPECT_EQ(tag.FrameTypeCount("METADATA_BLOCK_PICTURE"), c.Pictures);
        if (c.Pictures) {
            QByteArray data;
            TFlacTagCoverArtInfo info;
            ASSERT_TRUE(tag.GetPictureFromFrame(tag.FrameExists("METADATA_BLOCK_PICTURE"), data, info));
            EXPECT_EQ(data, TestPicture());
            EXPECT_EQ(info.MIMEType, QByteArray("image/jpeg"));
            EXPECT_EQ(info.Description, QStringLiteral("Front"));
            EXPECT_TRUE(tag.Frames[tag.FrameExists("METADATA_BLOCK_PICTURE")].IsCoverArt());
        }
    }
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(mutagenMade), tsDone);
    EXPECT_EQ(tag.VendorString, QString(250, QLatin1Char('v')));
    EXPECT_EQ(tag.ReadFrameByNameAsText("title"), QStringLiteral("after long vendor"));
}

// In place when the new comment pages fill the old space exactly; otherwise a rewrite with every audio
// page renumbered. The audio decodes the same either way and the peers read back what we wrote.
TEST_F(OggTest, WritesInPlaceOrRewritesAndPeersAgree)
{
    struct Case {
        const char* Name;
        bool Opus;
        int Lyrics;   // bytes of a new LYRICS field; -1 for none
        bool WritePadding;
        bool AddPicture;
        bool ExpectInPlace;
    } cases[] = {
        {"vorbis-same-size", false, -1, false, false, true}, {"vorbis-grows", false, 20000, false, false, false},
        {"vorbis-picture", false, -1, false, true, false},   {"opus-grows", true, 9000, false, false, false},
        {"opus-padding-fits", true, -1, true, false, true},  {"opus-picture", true, -1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = c.Opus ? Opus(QString::fromLatin1(c.Name) + QStringLiteral(".opus"), kOpusTags, 3.0)
                                    : Vorbis(QString::fromLatin1(c.Name) + QStringLiteral(".ogg"), kVorbisTags, 3.0);
        const QByteArray pcm = DecodedPcmHash(path);
        const qint64 size = QFileInfo(path).size();
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        const qint64 tagEnd = tag.Info.TagEndPos;
        const QByteArray audio = HashRange(path, tagEnd);
        tag.SetTextFrameText("TITLE", QStringLiteral("Звёзды"));   // same byte length as before
        if (c.Lyrics >= 0)
            tag.SetTextFrameText("LYRICS", QString(c.Lyrics, QLatin1Char('l')));
        if (c.AddPicture) {
            ASSERT_TRUE(tag.AddPictureFrame(TestPicture(), 3, "Image/JPEG", QStringLiteral("Обложка"), 10, 10, 24, 0));
        }
        tag.WritePadding = c.WritePadding;
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
        EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());

        ExpectValidOgg(path, c.Opus);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        if (c.ExpectInPlace) {
            EXPECT_EQ(QFileInfo(path).size(), size);
            EXPECT_EQ(HashRange(path, tagEnd), audio);   // audio pages keep their numbers
        } else {
            EXPECT_NE(QFileInfo(path).size(), size);
        }

        TOpusTag after;
        ASSERT_EQ(after.LoadFromFile(path), tsDone);
        const QJsonObject m = Mutagen(path);
        EXPECT_EQ(JsonStrings(m[QStringLiteral("tags")]), OurTags(after));
        EXPECT_EQ(after.ReadFrameByNameAsText("TITLE"), QStringLiteral("Звёзды"));
        EXPECT_EQ(after.FrameExists("PADDING") >= 0, c.WritePadding);
        if (c.AddPicture) {
            const QJsonArray pictures = m[QStringLiteral("pictures")].toArray();
            ASSERT_EQ(pictures.size(), 1);
            const QJsonObject p = pictures[0].toObject();
            EXPECT_EQ(p[QStringLiteral("type")].toInt(), 3);
            EXPECT_EQ(p[QStringLiteral("mime")].toString(), QStringLiteral("image/jpeg"));
            EXPECT_EQ(p[QStringLiteral("desc")].toString(), QStringLiteral("Обложка"));
            EXPECT_EQ(p[QStringLiteral("sha")].toString().toUtf8(),
                      QCryptographicHash::hash(TestPicture(), QCryptographicHash::Sha256).toHex());
        }
    }
}

// A setup packet that runs on past the page where the comment packet ends must be carried whole.
TEST_F(OggTest, VorbisSetupPacketBeyondCommentPagesIsCarriedWhole)
{
    const QString path =
        Vorbis(QStringLiteral("long.ogg"), QStringList(kVorbisTags)
                                               << QStringLiteral("-c")
                                               << QStringLiteral("LYRICS=") + QString(63500, QLatin1Char('w')));
    const QByteArray pcm = DecodedPcmHash(path);
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    ASSERT_TRUE(tag.VorbisData.startsWith("\x05vorbis"));
    // The layout this test is about: the setup packet does not end on the page where the comment ends.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TOggPageReader reader(f, tag.Info.SPagePos);
    TOggHeader h;
    int headerPages = 0;
    while (reader.Position() < tag.Info.TagEndPos && reader.Next(h))
        ++headerPages;
    ASSERT_GE(headerPages, 2);
    for (const QString& title : {QStringLiteral("short"), QString(3000, QLatin1Char('t'))}) {
        tag.SetTextFrameText("TITLE", title);
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
        ExpectValidOgg(path, false);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        TOpusTag again;
        ASSERT_EQ(again.LoadFromFile(path), tsDone);
        EXPECT_EQ(again.VorbisData, tag.VorbisData);
        EXPECT_EQ(again.ReadFrameByNameAsText("TITLE"), title);
    }
}

TEST_F(OggTest, EmptyTextOnAMissingFieldIsWrittenAsNameAndEquals)
{
    const QString path = Vorbis(QStringLiteral("e.ogg"), kVorbisTags);
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    tag.SetTextFrameText("COMPOSER", QString());
    tag.SetTextFrameText("title", QString());
    ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
    const QStringList tags = JsonStrings(Mutagen(path)[QStringLiteral("tags")]);
    EXPECT_TRUE(tags.contains(QStringLiteral("COMPOSER=")));
    EXPECT_TRUE(tags.contains(QStringLiteral("TITLE=")));
}

// Saving refuses, and leaves the file byte for byte, whenever the check program objects or is missing.
TEST_F(OggTest, CheckProgramGuardsEverySave)
{
    const QString good = Vorbis(QStringLiteral("g.ogg"), kVorbisTags);
    const TRunResult ok =
        testing_support::Run(Checker(), {QStringLiteral("-w"), good, QStringLiteral("-t"), QStringLiteral("ARTIST= ")});
    EXPECT_TRUE(ok.Ok());
    EXPECT_TRUE(ok.Output.isEmpty()) << ok.Output.toStdString();

    QByteArray damaged = ReadFileBytes(good);
    damaged[damaged.size() - 100] = char(damaged[damaged.size() - 100] ^ 0x55);   // inside the last audio page
    const QString oga = FDir.filePath(QStringLiteral("flac.oga"));
    ASSERT_TRUE(MakeFlac(oga, 0.5, {QStringLiteral("--ogg")}));
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QString Helper;   // empty: the real check program
        int Status;
    } cases[] = {
        {"bad-checksum.ogg", damaged, QString(), tsOtherError},
        {"text.ogg", QByteArray("not an ogg file at all"), QString(), tsOtherError},
        {"ogg-flac.ogg", ReadFileBytes(oga), QString(), tsOtherError},
        {"helper-missing.ogg", ReadFileBytes(good), FDir.filePath(QStringLiteral("no-such-program")), tsOtherError},
        {"helper-talks.ogg", ReadFileBytes(good), QStringLiteral("/bin/echo"), tsOtherError},
        {"silent-helper-foreign-file.ogg", QByteArray("not an ogg file at all"), QStringLiteral("/bin/true"),
         tsNotThisFormat},
        {"empty.ogg", QByteArray(), QString(), tsNotThisFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = FDir.filePath(QString::fromLatin1(c.Name));
        WriteFileBytes(path, c.Bytes);
        if (c.Helper.isEmpty()) {
            const TRunResult r = testing_support::Run(Checker(), {QStringLiteral("-w"), path});
            EXPECT_EQ(r.StdOut.count(QLatin1Char('\n')), 1) << r.Output.toStdString();
        }
        TOpusTag tag;
        tag.LoadFromFile(path);
        tag.HelperPath = c.Helper;
        tag.SetTextFrameText("TITLE", QString(9000, QLatin1Char('x')));
        EXPECT_EQ(tag.SaveToFile(path), c.Status);
        EXPECT_FALSE(tag.LastError().isEmpty());
        EXPECT_EQ(ReadFileBytes(path), c.Bytes);
    }
    TOpusTag tag;
    EXPECT_EQ(tag.LoadFromFile(FDir.filePath(QStringLiteral("missing.ogg"))), tsFileError);
    WriteFileBytes(FDir.filePath(QStringLiteral("x.ogg")), "OggS but nothing after");
    EXPECT_EQ(tag.LoadFromFile(FDir.filePath(QStringLiteral("x.ogg"))), tsOtherError);
}

TEST(OggVorbisPages, CommentOf510BytesGetsLacing255_255_0BeforeTheSetupPacket)
{
    TOggHeader tmpl;
    int pages = 0;
    const QByteArray out = WrapPackets(tmpl, {{QByteArray(510, 'c'), false}, {QByteArray(300, 's'), true}}, 1, &pages);
    ASSERT_EQ(pages, 1);
    TOggHeader h;
    ASSERT_TRUE(h.Parse(out.constData(), out.size()));
    ASSERT_EQ(h.Segments, 5);
    const uint8_t expected[] = {255, 255, 0, 255, 45};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.LacingValues[i], expected[i]);
    EXPECT_EQ(WrappedPacketsSize({510, 300}, {false, true}), out.size());
}

TEST(OpusTagModel, PictureFieldRoundTripsAndPaddingAdjusts)
{
    TOpusTag tag;
    tag.Format = ofOpus;
    ASSERT_TRUE(tag.AddPictureFrame(TestPicture(), 4, "IMAGE/PNG", QStringLiteral("Назад"), 1, 2, 3, 4));
    QByteArray data;
    TFlacTagCoverArtInfo info;
    ASSERT_TRUE(tag.GetPictureFromFrame(0, data, info));
    EXPECT_EQ(data, TestPicture());
    EXPECT_EQ(info.PictureType, 4u);
    EXPECT_EQ(info.MIMEType, QByteArray("image/png"));
    EXPECT_EQ(info.Description, QStringLiteral("Назад"));
    EXPECT_EQ(info.Width, 1u);
    EXPECT_EQ(info.NoOfColors, 4u);
    tag.AddTextFrame("TITLE", QStringLiteral("x"));
    EXPECT_FALSE(tag.GetPictureFromFrame(1, data, info));

    // With padding allowed, a "PADDING" field of '#' makes the pages fill a larger old space exactly.
    tag.WritePadding = true;
    const qint64 space = TOGGStream::CalculateWrappedStreamSize(tag.CalculateTagSize(true)) + 300;
    ASSERT_TRUE(tag.AdjustPadding(space));
    EXPECT_EQ(TOGGStream::CalculateWrappedStreamSize(tag.BuildTag(0).size()), space);
    EXPECT_EQ(tag.ReadFrameByNameAsText("PADDING"),
              QString(tag.Frames[tag.FrameExists("PADDING")].Stream.size(), QLatin1Char('#')));
    tag.WritePadding = false;
    tag.AdjustPadding(space);
    EXPECT_EQ(tag.FrameExists("PADDING"), -1);
}

TEST(OpusTagModel, LoadsFromAMemoryStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.opus"));
    ASSERT_TRUE(MakeOpus(path, 0.3, kOpusTags));
    QByteArray bytes = ReadFileBytes(path);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TOpusTag tag;
    EXPECT_EQ(tag.LoadFromStream(buffer), tsDone);
    EXPECT_EQ(tag.ReadFrameByNameAsText("ARTIST"), QStringLiteral("Kino"));
    EXPECT_NEAR(tag.FDuration, 0.3, 0.01);
}

// An edit whose comment pages filled the old space exactly but in another number of pages renumbered every
// audio page in place, one write each: a crash or a failed write in between left a gap in the page sequence,
// and every later edit was refused. Such an edit now writes a new file; the audio pages move with it.
TEST_F(OggTest, CommentPageCountChangeNoLongerRenumbersAudioPagesInPlace)
{
    for (const bool opus : {false, true}) {
        SCOPED_TRACE(opus ? "opus" : "vorbis");
        // The encoders put a long comment on one page; our pages hold at most 17 segments each.
        const QString lyrics = QStringLiteral("LYRICS=") + QString(12000, QLatin1Char('w'));
        const QString path = opus ? Opus(QStringLiteral("pages.opus"), {QStringLiteral("--comment"), lyrics}, 3.0)
                                  : Vorbis(QStringLiteral("pages.ogg"), {QStringLiteral("-c"), lyrics}, 3.0);
        const QByteArray pcm = DecodedPcmHash(path);
        const qint64 size = QFileInfo(path).size();
        const quint64 inode = Inode(path);
        TOpusTag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        const int headerPages = WalkPages(path, tag.Info.SPagePos, tag.Info.TagEndPos).PagesInRange;
        tag.SetTextFrameText("LYRICS", QString(11500, QLatin1Char('v')));
        tag.WritePadding = opus;   // Opus fills the old space with a "PADDING" field, Vorbis with zero bytes
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();

        TOpusTag after;
        ASSERT_EQ(after.LoadFromFile(path), tsDone);
        // The layout of the fault: the same bytes, another number of header pages.
        ASSERT_EQ(QFileInfo(path).size(), size);
        ASSERT_NE(WalkPages(path, after.Info.SPagePos, after.Info.TagEndPos).PagesInRange, headerPages);
        EXPECT_NE(Inode(path), inode) << "the audio pages were renumbered in place";
        const TPageWalk walk = WalkPages(path);
        EXPECT_TRUE(walk.InSequence && walk.ChecksumsValid && walk.ToTheEnd);
        ExpectValidOgg(path, opus);
        EXPECT_EQ(DecodedPcmHash(path), pcm);
        EXPECT_EQ(after.ReadFrameByNameAsText("LYRICS"), QString(11500, QLatin1Char('v')));

        // Saved again, the pages keep their number: in place, the audio untouched.
        const QByteArray audio = HashRange(path, after.Info.TagEndPos);
        const quint64 rewritten = Inode(path);
        after.SetTextFrameText("TITLE", QStringLiteral("x"));
        after.WritePadding = opus;
        ASSERT_EQ(after.SaveToFile(path), tsDone) << after.LastError().toStdString();
        EXPECT_EQ(Inode(path), rewritten);
        EXPECT_EQ(HashRange(path, after.Info.TagEndPos), audio);
    }
}

// A comment length of 0xFFFFFFF0 made the reader stop after the fields before it; a save then wrote back only
// those, and the pictures and fields after the damage were gone. A partly read comment list is never saved.
TEST_F(OggTest, DamagedCommentLengthMakesTheTagUnsavable)
{
    struct Case {
        const char* Name;
        int Field;   // -1 vendor, -2 count, else the field whose length is damaged
        uint32_t Value;
        int FieldsRead;
    } cases[] = {
        {"field-length-past-the-end", 1, 0xFFFFFFF0u, 1},
        {"count-of-four-billion", -2, 0xFFFFFFFFu, 0},
        {"vendor-length-past-the-end", -1, 0xFFFFFFF0u, 0},
    };
    for (const bool opus : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(opus ? "opus " : "vorbis ") + c.Name);
            const QString name =
                QString::fromLatin1(c.Name) + (opus ? QStringLiteral(".opus") : QStringLiteral(".ogg"));
            const QString path = opus ? Opus(name, kOpusTags) : Vorbis(name, kVorbisTags);
            {
                TOpusTag tag;
                ASSERT_EQ(tag.LoadFromFile(path), tsDone);
                while (tag.Count() > 2)
                    tag.DeleteFrame(2);
                ASSERT_TRUE(tag.AddPictureFrame(TestPicture(), 3, "image/jpeg", QStringLiteral("front"), 10, 10, 24,
                                                0));
                ASSERT_TRUE(tag.AddPictureFrame(TestPicture(), 4, "image/jpeg", QStringLiteral("back"), 10, 10, 24, 0));
                ASSERT_EQ(tag.SaveToFile(path), tsDone) << tag.LastError().toStdString();
            }
            DamageCommentLength(path, c.Field, c.Value);
            const QByteArray bytes = ReadFileBytes(path);

            TOpusTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), tsDone);
            EXPECT_TRUE(tag.CommentsDamaged);
            EXPECT_EQ(tag.Count(), c.FieldsRead);
            tag.SetTextFrameText("TITLE", QStringLiteral("saved over the damage"));
            EXPECT_EQ(tag.SaveToFile(path), tsExamineError);
            EXPECT_TRUE(tag.LastError().contains(QStringLiteral("damaged"))) << tag.LastError().toStdString();
            EXPECT_EQ(ReadFileBytes(path), bytes);
        }
    }
}
