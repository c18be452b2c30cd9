// Covers and pictures of every format against the peers: what we write mutagen and metaflac find byte for
// byte with its type, what mutagen, metaflac and AtomicParsley write we read, and the audio never changes.
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/Pictures.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace testing_support;

namespace {

// Writes a picture the way mutagen's users do: argv = file, picture, mime, picture type, description.
const char* kAddPicture = R"PY(
import sys, struct
import mutagen
from mutagen.id3 import APIC, ID3
path, pic, mime, ptype, desc = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
data = open(pic, 'rb').read()
ext = path.rsplit('.', 1)[1].lower()
f = mutagen.File(path)
if f.tags is None:
    f.add_tags()
if ext in ('mp3', 'wav'):
    f.tags.add(APIC(encoding=3, mime=mime, type=ptype, desc=desc, data=data))
elif ext in ('ogg', 'opus', 'flac'):
    import base64
    from mutagen.flac import Picture
    p = Picture()
    p.type, p.mime, p.desc, p.data = ptype, mime, desc, data
    old = f.tags.get('metadata_block_picture', [])
    f.tags['metadata_block_picture'] = old + [base64.b64encode(p.write()).decode('ascii')]
elif ext == 'ape':
    from mutagen.apev2 import APEValue, BINARY
    key = {3: 'Front', 4: 'Back', 8: 'Artist'}[ptype]
    f.tags['Cover Art (%s)' % key] = APEValue(desc.encode() + b'\0' + data, BINARY)
elif ext == 'wma':
    from mutagen.asf import ASFByteArrayAttribute
    value = struct.pack('<bI', ptype, len(data)) + (mime + '\0').encode('utf-16-le') + \
        (desc + '\0').encode('utf-16-le') + data
    f.tags['WM/Picture'] = list(f.tags.get('WM/Picture', [])) + [ASFByteArrayAttribute(value)]
elif ext == 'm4a':
    from mutagen.mp4 import MP4Cover
    kind = MP4Cover.FORMAT_PNG if mime == 'image/png' else MP4Cover.FORMAT_JPEG
    f.tags['covr'] = list(f.tags.get('covr', [])) + [MP4Cover(data, kind)]
f.save()
)PY";

QByteArray Sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

QByteArray MakePicture(const QString& path, const QString& source)
{
    const TRunResult r = testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               source, QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return ReadFileBytes(path);
}

// Every audio file and picture is made once for the whole program; cases work on copies.
struct TFixtureFiles {
    QTemporaryDir Dir;
    QString Jpeg, BackJpeg, Png;

    TFixtureFiles()
    {
        Jpeg = Dir.filePath(QStringLiteral("cover.jpg"));
        BackJpeg = Dir.filePath(QStringLiteral("back.jpg"));
        Png = Dir.filePath(QStringLiteral("cover.png"));
        MakePicture(Jpeg, QStringLiteral("testsrc=size=64x48"));
        MakePicture(BackJpeg, QStringLiteral("testsrc2=size=32x32"));
        // Larger than the back cover: mutagen stores APIC frames by size, and the test needs the back first.
        MakePicture(Png, QStringLiteral("testsrc=size=200x150"));
        const double seconds = 0.5;
        const QString wav = Original(QStringLiteral("wav"));
        EXPECT_TRUE(MakeWav(wav, seconds));
        EXPECT_TRUE(MakeMp3(Original(QStringLiteral("mp3")), seconds));
        BareMp3 = Dir.filePath(QStringLiteral("bare.mp3"));
        EXPECT_TRUE(QFile::copy(Original(QStringLiteral("mp3")), BareMp3));
        EXPECT_TRUE(MakeFlac(Original(QStringLiteral("flac")), seconds));
        EXPECT_TRUE(MakeOggVorbis(Original(QStringLiteral("ogg")), seconds));
        EXPECT_TRUE(MakeOpus(Original(QStringLiteral("opus")), seconds));
        EXPECT_TRUE(MakeM4a(Original(QStringLiteral("m4a")), seconds));
        const TRunResult ape = Run(RequireTool(QStringLiteral("java")),
                                   {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                    QStringLiteral("c2"), wav, Original(QStringLiteral("ape"))});
        EXPECT_TRUE(ape.Ok() && QFileInfo::exists(Original(QStringLiteral("ape")))) << ape.Output.toStdString();
        const TRunResult wma =
            testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                  QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"),
                                  Original(QStringLiteral("wma"))});
        EXPECT_TRUE(wma.Ok()) << wma.Output.toStdString();
        // Tagged as files usually are: a title beside the cover.
        for (const QString& ext : {QStringLiteral("mp3"), QStringLiteral("wav")})
            RunPython(
                QStringLiteral("import sys, mutagen\nfrom mutagen.id3 import TIT2\nf = mutagen.File(sys.argv[1])\n"
                               "f.tags is None and f.add_tags()\nf.tags.add(TIT2(encoding=3, text='x'))\n"
                               "f.save()\n"),
                {Original(ext)});
        for (const QString& ext :
             {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("ogg"),
              QStringLiteral("opus"), QStringLiteral("m4a"), QStringLiteral("ape"), QStringLiteral("wma")})
            Pcm[ext] = DecodedPcmHash(Original(ext));
    }
    QString Original(const QString& ext) const { return Dir.filePath(QStringLiteral("original.") + ext); }
    QMap<QString, QByteArray> Pcm;
    QString BareMp3;   // no ID3v2 tag at all
};

TFixtureFiles* Files = nullptr;

class Covers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Files) {
            InitSongFormats();
            Files = new TFixtureFiles;
        }
    }
    // Removes the shared files with their temporary folder.
    static void TearDownTestSuite()
    {
        delete Files;
        Files = nullptr;
    }

    // A fresh copy of the original of that type.
    QString Copy(const QString& ext, const QString& name = QStringLiteral("song"))
    {
        QString path = FDir.filePath(name + QLatin1Char('.') + ext);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(Files->Original(ext), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    static QJsonArray Pictures(const QString& path)
    {
        const QString script = SourceDir() + QStringLiteral("/tests/support/list_pictures.py");
        const TRunResult r = testing_support::Run(SystemPython(), {script, path});
        EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        return QJsonDocument::fromJson(r.StdOut.toUtf8()).object().value(path).toArray();
    }

    static void AddPicture(const QString& path, const QString& picture, const QString& mime, int type,
                           const QString& description)
    {
        RunPython(QString::fromUtf8(kAddPicture), {path, picture, mime, QString::number(type), description});
    }

    // A copy with Picture as front cover (described "front") written by the usual peer for that type.
    QString AddByPeer(const QString& ext, const QString& picture, const QString& mime)
    {
        QString file = Copy(ext, QStringLiteral("peer-") + QFileInfo(picture).suffix());
        if (ext == QLatin1String("flac")) {
            const TRunResult r =
                testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                                     {QStringLiteral("--import-picture-from=3|%1|front||%2").arg(mime, picture), file});
            EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        } else if (ext == QLatin1String("m4a")) {
            const TRunResult r =
                testing_support::Run(RequireTool(QStringLiteral("AtomicParsley")),
                                     {file, QStringLiteral("--artwork"), picture, QStringLiteral("--overWrite")});
            EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
        } else {
            AddPicture(file, picture, mime, 3, QStringLiteral("front"));
        }
        return file;
    }

    // A small picture unlike any test cover, so that a read that changed nothing shows.
    static void PutSentinel() { ASSERT_TRUE(CoverPicture().SetPixels(2, 2, QByteArray(12, char(7)))); }

    static bool HoldsSentinel() { return CoverPicture().Width() == 2 && CoverPicture().Height() == 2; }

    QTemporaryDir FDir;
};

// Type our writer stores for a front cover in each format, as mutagen reports it.
struct TFormatCase {
    const char* Ext;
    QJsonValue WrittenType;
};

const std::vector<TFormatCase>& FormatCases()
{
    static const std::vector<TFormatCase> cases = {
        {"mp3", 3},
        {"wav", 3},
        {"flac", 3},
        {"ogg", 3},
        {"opus", 3},
        {"m4a", 13},
        {"ape", QStringLiteral("Cover Art (Front)")},
        {"wma", 3},
    };
    return cases;
}

}   // namespace

TEST_F(Covers, WrittenCoverIsFoundByMutagenAndReadBackAndDeletedWithAudioUntouched)
{
    const QByteArray jpeg = ReadFileBytes(Files->Jpeg);
    const QByteArray back = ReadFileBytes(Files->BackJpeg);
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const QString file = Copy(ext);
        // A second write must replace the first, not add a picture.
        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->BackJpeg));
        ASSERT_TRUE(WriteCover(file));
        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
        ASSERT_TRUE(WriteCover(file));

        const QJsonArray pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 1) << QJsonDocument(pictures).toJson().toStdString();
        const QJsonObject first = pictures[0].toObject();
        EXPECT_EQ(first[QStringLiteral("sha")].toString().toLatin1(), Sha(jpeg));
        EXPECT_EQ(first[QStringLiteral("type")], c.WrittenType);
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);

        PutSentinel();
        ASSERT_TRUE(ReadCover(file));
        EXPECT_EQ(CoverPicture().JpegBytes(), jpeg);

        ASSERT_TRUE(DeleteCover(file));
        EXPECT_TRUE(Pictures(file).isEmpty()) << QJsonDocument(Pictures(file)).toJson().toStdString();
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
        PutSentinel();
        EXPECT_FALSE(ReadCover(file));
        EXPECT_TRUE(HoldsSentinel());
        EXPECT_NE(back, jpeg);
    }
}

TEST_F(Covers, MetaflacExportsTheWrittenFlacPictureByteForByte)
{
    const QString file = Copy(QStringLiteral("flac"));
    ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
    ASSERT_TRUE(WriteCover(file));
    const TRunResult r =
        testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                             {QStringLiteral("--export-picture-to=") + FDir.filePath(QStringLiteral("out.jpg")), file});
    ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
    EXPECT_EQ(ReadFileBytes(FDir.filePath(QStringLiteral("out.jpg"))), ReadFileBytes(Files->Jpeg));
    const TRunResult list =
        testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                             {QStringLiteral("--list"), QStringLiteral("--block-type=PICTURE"), file});
    EXPECT_TRUE(list.StdOut.contains(QStringLiteral("MIME type: image/jpeg"))) << list.Output.toStdString();
    EXPECT_TRUE(list.StdOut.contains(QStringLiteral("type: 3 (Cover (front))"))) << list.Output.toStdString();
}

// Each peer writes a JPEG and, on another copy, a PNG: both read back byte for byte, the PNG as a PNG.
TEST_F(Covers, CoversWrittenByPeersAreReadAndPngReadsAsPng)
{
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const QString withJpeg = AddByPeer(ext, Files->Jpeg, QStringLiteral("image/jpeg"));
        ASSERT_EQ(Pictures(withJpeg).size(), 1);
        PutSentinel();
        ASSERT_TRUE(ReadCover(withJpeg));
        EXPECT_EQ(CoverPicture().Bytes(), ReadFileBytes(Files->Jpeg));
        EXPECT_EQ(CoverPicture().MimeType(), QByteArray("image/jpeg"));

        const QString withPng = AddByPeer(ext, Files->Png, QStringLiteral("image/png"));
        ASSERT_EQ(Pictures(withPng).size(), 1);
        PutSentinel();
        ASSERT_TRUE(ReadCover(withPng));
        EXPECT_EQ(CoverPicture().Bytes(), ReadFileBytes(Files->Png));
        EXPECT_EQ(CoverPicture().MimeType(), QByteArray("image/png"));
    }
}

// A PNG made the cover is stored as that PNG, under its MIME type, and reads back as it.
TEST_F(Covers, PngCoverIsWrittenAsPng)
{
    const QByteArray png = ReadFileBytes(Files->Png);
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const QString file = Copy(ext);
        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Png));
        ASSERT_TRUE(WriteCover(file)) << LastWriteError().toStdString();
        const QJsonArray pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 1) << QJsonDocument(pictures).toJson().toStdString();
        EXPECT_EQ(pictures[0][QStringLiteral("sha")].toString().toLatin1(), Sha(png));
        if (ext == QLatin1String("m4a"))
            EXPECT_EQ(pictures[0][QStringLiteral("type")].toInt(), 14);   // the PNG data type
        else if (ext != QLatin1String("ape"))
            EXPECT_EQ(pictures[0][QStringLiteral("mime")].toString(), QStringLiteral("image/png"));
        PutSentinel();
        ASSERT_TRUE(ReadCover(file));
        EXPECT_EQ(CoverPicture().Bytes(), png);
        EXPECT_EQ(CoverPicture().MimeType(), QByteArray("image/png"));
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
    }
}

// A PNG back cover stored before a JPEG front cover (by mutagen, metaflac for FLAC): the front cover is shown,
// and the back cover stays byte for byte through a cover write, a title edit and the cover's removal. MP4
// keeps no types: its first picture is the cover, so there the JPEG comes first.
TEST_F(Covers, BackCoverBesideFrontCoverIsKeptAndTheFrontCoverShown)
{
    const QByteArray front = ReadFileBytes(Files->Jpeg);
    const QByteArray back = ReadFileBytes(Files->Png);
    const QByteArray replacement = ReadFileBytes(Files->BackJpeg);
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const QString file = Copy(ext);
        const bool mp4 = ext == QLatin1String("m4a");
        if (ext == QLatin1String("flac")) {
            for (const QString& imported :
                 {QStringLiteral("4|image/png|back||") + Files->Png, QStringLiteral("3|image/jpeg|||") + Files->Jpeg}) {
                const TRunResult r = testing_support::Run(RequireTool(QStringLiteral("metaflac")),
                                                          {QStringLiteral("--import-picture-from=") + imported, file});
                ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
            }
        } else if (mp4) {
            AddPicture(file, Files->Jpeg, QStringLiteral("image/jpeg"), 3, QString());
            AddPicture(file, Files->Png, QStringLiteral("image/png"), 4, QStringLiteral("back"));
        } else {
            AddPicture(file, Files->Png, QStringLiteral("image/png"), 4, QStringLiteral("back"));
            AddPicture(file, Files->Jpeg, QStringLiteral("image/jpeg"), 3, QString());
        }
        ASSERT_EQ(Pictures(file).size(), 2);
        const auto backKept = [&](const QJsonArray& pictures) {
            for (const QJsonValue p : pictures)
                if (p[QStringLiteral("sha")].toString().toLatin1() == Sha(back))
                    return p[QStringLiteral("type")];
            return QJsonValue();
        };
        const QJsonValue backType = backKept(Pictures(file));
        ASSERT_FALSE(backType.isUndefined());

        PutSentinel();
        ASSERT_TRUE(ReadCover(file));
        EXPECT_EQ(CoverPicture().Bytes(), front);

        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->BackJpeg));
        ASSERT_TRUE(WriteCover(file)) << LastWriteError().toStdString();
        QJsonArray pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 2) << QJsonDocument(pictures).toJson().toStdString();
        EXPECT_EQ(backKept(pictures), backType);
        PutSentinel();
        ASSERT_TRUE(ReadCover(file));
        EXPECT_EQ(CoverPicture().Bytes(), replacement);

        TSong song;
        ASSERT_TRUE(ReadSong(file, song));
        song.Title = QStringLiteral("Только название");
        ASSERT_TRUE(WriteSong(file, song)) << LastWriteError().toStdString();
        pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 2) << QJsonDocument(pictures).toJson().toStdString();
        EXPECT_EQ(backKept(pictures), backType);

        ASSERT_TRUE(DeleteCover(file)) << LastWriteError().toStdString();
        pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 1) << QJsonDocument(pictures).toJson().toStdString();
        EXPECT_EQ(backKept(pictures), backType);
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
        std::vector<TTagPicture> ours;
        ASSERT_TRUE(ReadPictures(file, ours));
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0].Data, back);
        EXPECT_EQ(ours[0].MimeType, QByteArray("image/png"));
        if (!mp4) {
            EXPECT_EQ(ours[0].Type, ptBackCover);
            EXPECT_EQ(ours[0].Description, QStringLiteral("back"));
        }
    }
}

// Several pictures with types and descriptions (one non-Latin, two sharing none) written at once: mutagen
// finds every one with its type, ours reads them back, and removing one leaves the others' bytes alone.
TEST_F(Covers, PicturesAreWrittenWithTheirTypesAndOneRemovedLeavesTheOthers)
{
    const std::vector<TTagPicture> written = {
        {ptFrontCover, "image/jpeg", QString(), ReadFileBytes(Files->Jpeg)},
        {ptBackCover, "image/png", QStringLiteral("back"), ReadFileBytes(Files->Png)},
        {8, "image/jpeg", QStringLiteral("Исполнитель"), ReadFileBytes(Files->BackJpeg)},
    };
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const bool mp4 = ext == QLatin1String("m4a");
        const QString file = Copy(ext);
        ASSERT_TRUE(WritePictures(file, written)) << LastWriteError().toStdString();
        QJsonArray pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 3) << QJsonDocument(pictures).toJson().toStdString();
        QMap<QByteArray, QJsonValue> types;
        for (const QJsonValue p : pictures)
            types[p[QStringLiteral("sha")].toString().toLatin1()] = p[QStringLiteral("type")];
        for (const TTagPicture& p : written) {
            const QJsonValue type = types.value(Sha(p.Data));
            if (mp4)
                EXPECT_EQ(type.toInt(), p.MimeType == "image/png" ? 14 : 13);
            else if (ext == QLatin1String("ape"))
                EXPECT_TRUE(type.toString().startsWith(QStringLiteral("Cover Art ("))) << type.toString().toStdString();
            else
                EXPECT_EQ(type.toInt(), p.Type);
        }
        std::vector<TTagPicture> ours;
        ASSERT_TRUE(ReadPictures(file, ours));
        ASSERT_EQ(ours.size(), 3u);
        if (!mp4)
            for (const TTagPicture& p : written)
                EXPECT_NE(std::find(ours.begin(), ours.end(), p), ours.end()) << p.Description.toStdString();
        const QByteArray before = HashRange(file);
        ASSERT_TRUE(WritePictures(file, ours));   // the same pictures: nothing to write
        EXPECT_EQ(HashRange(file), before);

        std::vector<TTagPicture> fewer = ours;
        fewer.erase(fewer.begin() + 1);
        ASSERT_TRUE(WritePictures(file, fewer)) << LastWriteError().toStdString();
        std::vector<TTagPicture> left;
        ASSERT_TRUE(ReadPictures(file, left));
        EXPECT_EQ(left, fewer);
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
        ASSERT_TRUE(WritePictures(file, {}));
        EXPECT_TRUE(Pictures(file).isEmpty());
    }
}

// Two APIC frames with one description are one picture to other readers: the second written gets its own.
TEST_F(Covers, Id3PicturesSharingADescriptionAreKeptApart)
{
    const QString file = Copy(QStringLiteral("mp3"));
    const std::vector<TTagPicture> two = {
        {ptFrontCover, "image/jpeg", QString(), ReadFileBytes(Files->Jpeg)},
        {ptBackCover, "image/png", QString(), ReadFileBytes(Files->Png)},
    };
    ASSERT_TRUE(WritePictures(file, two));
    EXPECT_EQ(Pictures(file).size(), 2);
    std::vector<TTagPicture> read;
    ASSERT_TRUE(ReadPictures(file, read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Description, QString());
    EXPECT_EQ(read[1].Description, QStringLiteral(" (2)"));
}

// An APE tag has one item a type: a second picture of a type is refused, not stored over the first.
TEST_F(Covers, ApeRefusesTwoPicturesOfOneType)
{
    const QString file = Copy(QStringLiteral("ape"));
    const QByteArray before = HashRange(file);
    EXPECT_FALSE(WritePictures(file, {{ptFrontCover, "image/jpeg", QString(), ReadFileBytes(Files->Jpeg)},
                                      {ptFrontCover, "image/png", QStringLiteral("x"), ReadFileBytes(Files->Png)}}));
    EXPECT_FALSE(LastWriteError().isEmpty());
    EXPECT_EQ(HashRange(file), before);
}

TEST_F(Covers, DeletingFromMp3WithoutPictureSucceedsAndLeavesEveryByte)
{
    const QString bare = FDir.filePath(QStringLiteral("bare.mp3"));
    ASSERT_TRUE(QFile::copy(Files->BareMp3, bare));
    const QString tagged = Copy(QStringLiteral("mp3"), QStringLiteral("tagged"));
    for (const QString& file : {bare, tagged}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray before = HashRange(file);
        EXPECT_TRUE(DeleteCover(file));
        EXPECT_EQ(HashRange(file), before);
    }
}

// Pictures kept as comments in FLAC (as Ogg keeps them) are pictures of the file too: read, and a changed one
// becomes a block.
TEST_F(Covers, FlacPictureCommentIsReadAndBecomesABlockWhenReplaced)
{
    const QString file = Copy(QStringLiteral("flac"));
    AddPicture(file, Files->BackJpeg, QStringLiteral("image/jpeg"), 3, QString());
    PutSentinel();
    ASSERT_TRUE(ReadCover(file));
    EXPECT_EQ(CoverPicture().Bytes(), ReadFileBytes(Files->BackJpeg));

    ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
    ASSERT_TRUE(WriteCover(file));
    const QJsonArray pictures = Pictures(file);
    ASSERT_EQ(pictures.size(), 1) << QJsonDocument(pictures).toJson().toStdString();
    EXPECT_EQ(pictures[0][QStringLiteral("type")].toInt(), 3);   // a block, not "comment"
    EXPECT_EQ(pictures[0][QStringLiteral("sha")].toString().toLatin1(), Sha(ReadFileBytes(Files->Jpeg)));

    // Deleting takes the first front cover, the block; the comment's picture is the cover then.
    AddPicture(file, Files->BackJpeg, QStringLiteral("image/jpeg"), 3, QString());
    ASSERT_EQ(Pictures(file).size(), 2);
    ASSERT_TRUE(DeleteCover(file));
    ASSERT_EQ(Pictures(file).size(), 1);
    EXPECT_EQ(Pictures(file)[0][QStringLiteral("type")].toString(), QStringLiteral("comment"));
}

// MP4 keeps no types: the first picture of "covr" is the cover, a PNG as well.
TEST_F(Covers, Mp4FirstPictureIsTheCoverAndWritingReplacesIt)
{
    const QString file = Copy(QStringLiteral("m4a"));
    const TRunResult r =
        testing_support::Run(RequireTool(QStringLiteral("AtomicParsley")),
                             {file, QStringLiteral("--artwork"), Files->Png, QStringLiteral("--artwork"),
                              Files->BackJpeg, QStringLiteral("--overWrite")});
    ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
    ASSERT_EQ(Pictures(file).size(), 2);
    PutSentinel();
    ASSERT_TRUE(ReadCover(file));
    EXPECT_EQ(CoverPicture().Bytes(), ReadFileBytes(Files->Png));

    ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
    ASSERT_TRUE(WriteCover(file));
    QJsonArray pictures = Pictures(file);
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0][QStringLiteral("type")].toInt(), 13);
    EXPECT_EQ(pictures[0][QStringLiteral("sha")].toString().toLatin1(), Sha(ReadFileBytes(Files->Jpeg)));
    EXPECT_EQ(pictures[1][QStringLiteral("sha")].toString().toLatin1(), Sha(ReadFileBytes(Files->BackJpeg)));

    ASSERT_TRUE(DeleteCover(file));
    pictures = Pictures(file);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0][QStringLiteral("sha")].toString().toLatin1(), Sha(ReadFileBytes(Files->BackJpeg)));
    EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[QStringLiteral("m4a")]);
}

TEST_F(Covers, UnknownTypesAndMissingFilesFailWithoutTouchingThePicture)
{
    const QString text = FDir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(WriteFileBytes(text, "hello"));
    ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
    for (const QString& file :
         {text, FDir.filePath(QStringLiteral("missing.flac")), FDir.filePath(QStringLiteral("missing.mp3"))}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(ReadCover(file));
        EXPECT_EQ(CoverPicture().JpegBytes(), ReadFileBytes(Files->Jpeg));
        EXPECT_FALSE(WriteCover(file));
    }
    EXPECT_FALSE(DeleteCover(text));
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("missing.flac"))));
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("missing.mp3"))));
    EXPECT_EQ(ReadFileBytes(text), QByteArray("hello"));
}

// A tag holding nothing but the cover: the tag (MP3) or its chunk (WAV) goes and the file is the untagged
// original again.
TEST_F(Covers, DeletingACoverThatIsTheOnlyId3FrameRestoresTheUntaggedFile)
{
    struct TCase {
        QString Original;
        bool Removed;
    };
    const QString wav = FDir.filePath(QStringLiteral("untagged.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.2));
    for (const TCase& c : {TCase{Files->BareMp3, true}, TCase{wav, true}}) {
        SCOPED_TRACE(c.Original.toStdString());
        const QString file = FDir.filePath(QStringLiteral("only-cover.") + QFileInfo(c.Original).suffix());
        ASSERT_TRUE(QFile::copy(c.Original, file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
        ASSERT_TRUE(WriteCover(file));
        const QByteArray written = HashRange(file);
        EXPECT_EQ(DeleteCover(file), c.Removed);
        EXPECT_EQ(HashRange(file), c.Removed ? HashRange(c.Original) : written);
        PutSentinel();
        EXPECT_EQ(ReadCover(file), !c.Removed);
    }
}

// A cover the peers wrote (with a description) is the one replaced and removed: never a second cover beside it.
TEST_F(Covers, PeerCoverIsReplacedAndRemovedNotDuplicated)
{
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const QString file = AddByPeer(ext, Files->BackJpeg, QStringLiteral("image/jpeg"));
        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
        ASSERT_TRUE(WriteCover(file));
        PutSentinel();
        ASSERT_TRUE(ReadCover(file));
        EXPECT_EQ(CoverPicture().JpegBytes(), ReadFileBytes(Files->Jpeg));
        const QJsonArray pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 1) << QJsonDocument(pictures).toJson().toStdString();
        EXPECT_EQ(pictures[0][QStringLiteral("sha")].toString().toLatin1(), Sha(ReadFileBytes(Files->Jpeg)));
        ASSERT_TRUE(DeleteCover(file));
        EXPECT_TRUE(Pictures(file).isEmpty()) << QJsonDocument(Pictures(file)).toJson().toStdString();
        EXPECT_EQ(DecodedPcmHash(file), Files->Pcm[ext]);
    }
}

// A listing reads songs without their pictures; saving a song it listed must still keep the cover.
TEST_F(Covers, SavingASongReadByTheListingKeepsTheCover)
{
    const QByteArray jpeg = ReadFileBytes(Files->Jpeg);
    for (const TFormatCase& c : FormatCases()) {
        const QString ext = QString::fromLatin1(c.Ext);
        SCOPED_TRACE(c.Ext);
        const QString file = Copy(ext);
        ASSERT_TRUE(CoverPicture().LoadFromFile(Files->Jpeg));
        ASSERT_TRUE(WriteCover(file));
        TSong song;
        ASSERT_TRUE(ReadSong(file, song));
        song.Title = QStringLiteral("Listed and saved");
        ASSERT_TRUE(WriteSong(file, song)) << LastWriteError().toStdString();
        const QJsonArray pictures = Pictures(file);
        ASSERT_EQ(pictures.size(), 1) << QJsonDocument(pictures).toJson().toStdString();
        EXPECT_EQ(pictures[0].toObject()[QStringLiteral("sha")].toString().toLatin1(), Sha(jpeg));
        TSong again;
        ASSERT_TRUE(ReadSong(file, again));
        EXPECT_EQ(again.Title, song.Title);
    }
}
