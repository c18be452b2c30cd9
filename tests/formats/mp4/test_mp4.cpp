// MP4 atom tags and stream properties: item access, exact layouts of in-place and rebuilt saves on tiny
// byte-built files, and files made by ffmpeg and tagged by mutagen and AtomicParsley checked against those tools.
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "platform/FileEdit.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

const TAtomName kTitle = QByteArrayLiteral("\xA9nam");
const TAtomName kArtist = QByteArrayLiteral("\xA9"
                                            "ART");
const TAtomName kAlbum = QByteArrayLiteral("\xA9"
                                           "alb");
const TAtomName kGenreText = QByteArrayLiteral("\xA9gen");
const TAtomName kComment = QByteArrayLiteral("\xA9"
                                             "cmt");

// ---- byte-built files

QByteArray Box(const char* type, const QByteArray& body)
{
    QByteArray b;
    Bytes::AppendBE32(b, uint32_t(8 + body.size()));
    b.append(type, 4);
    return b + body;
}

QByteArray WideBox(const char* type, const QByteArray& body)
{
    QByteArray b;
    Bytes::AppendBE32(b, 1);
    b.append(type, 4);
    Bytes::AppendBE64(b, uint64_t(16 + body.size()));
    return b + body;
}

QByteArray Full(const QByteArray& body) { return QByteArray(4, '\0') + body; }

QByteArray U32(uint32_t v)
{
    QByteArray b;
    Bytes::AppendBE32(b, v);
    return b;
}

QByteArray U64(uint64_t v)
{
    QByteArray b;
    Bytes::AppendBE64(b, v);
    return b;
}

QByteArray TextItem(const TAtomName& name, const QByteArray& text)
{
    return Box(name.constData(), Box("data", U32(1) + U32(0) + text));
}

QByteArray Ilst(const QByteArray& items) { return Box("ilst", items); }

QByteArray Free(int size) { return Box("free", QByteArray(size - 8, '\0')); }

QByteArray Meta(const QByteArray& children)
{
    const QByteArray hdlr = Box("hdlr", Full(U32(0) + "mdir" + "appl" + QByteArray(9, '\0')));
    return Box("meta", Full(hdlr + children));
}

// An AAC sound track at 44.1 kHz stereo, 2.5 s shown; its chunk offsets in stco (or co64 when Wide).
QByteArray SoundTrack(const QList<uint64_t>& offsets, bool wide = false)
{
    const QByteArray tkhd = Box("tkhd", Full(U32(0) + U32(0) + U32(1) + U32(0) + U32(2500) + QByteArray(60, '\0')));
    const QByteArray mdhd = Box("mdhd", Full(U32(0) + U32(0) + U32(44100) + U32(112640) + U32(0)));
    const QByteArray hdlr = Box("hdlr", Full(U32(0) + "soun" + QByteArray(13, '\0')));
    // esds: ES descriptor, decoder config (AAC, 0x40), AudioSpecificConfig: AAC LC, 44.1 kHz, 2 channels.
    const QByteArray asc = QByteArray::fromHex("1210");
    const QByteArray dcd = QByteArray::fromHex("0411") + QByteArray::fromHex("40150000000000000000000000") +
                           QByteArray::fromHex("0502") + asc;
    const QByteArray esd = QByteArray::fromHex("03") + char(3 + dcd.size()) + QByteArray::fromHex("000100") + dcd;
    const QByteArray mp4a = Box("mp4a", QByteArray(6, '\0') + QByteArray::fromHex("0001") + QByteArray(8, '\0') +
                                            QByteArray::fromHex("00020010") + QByteArray(4, '\0') +
                                            QByteArray::fromHex("AC440000") + Box("esds", Full(esd)));
    const QByteArray stsd = Box("stsd", Full(U32(1) + mp4a));
    QByteArray table = Full(U32(uint32_t(offsets.size())));
    for (uint64_t o : offsets)
        table += wide ? U64(o) : U32(uint32_t(o));
    const QByteArray stbl = Box("stbl", stsd + Box(wide ? "co64" : "stco", table));
    return Box("trak", tkhd + Box("mdia", mdhd + hdlr + Box("minf", stbl)));
}

QByteArray Ftyp() { return Box("ftyp", QByteArray("M4A ") + U32(0) + "M4A isom"); }

QByteArray Mvhd() { return Box("mvhd", Full(U32(0) + U32(0) + U32(1000) + U32(2500) + QByteArray(80, '\0'))); }

// ftyp, moov (before or after mdat), mdat of 64 bytes; the sound track's chunks point into mdat.
struct TLayout {
    QByteArray Udta;   // the whole udta box, or empty for none
    bool MoovFirst = true;
    bool Wide = false;      // co64 instead of stco
    QByteArray AfterMoov;   // boxes right behind moov
};

QByteArray MdatBody()
{
    QByteArray body;
    for (int i = 0; i < 64; ++i)
        body.append(char(i * 7 + 1));
    return body;
}

QByteArray BuildFile(const TLayout& layout)
{
    const QByteArray ftyp = Ftyp();
    const QByteArray mdat = Box("mdat", MdatBody());
    // The moov size does not depend on the offsets' values, so build once to learn where mdat lands.
    auto moovFor = [&](uint64_t mdatBody) {
        return Box("moov", Mvhd() + SoundTrack({mdatBody, mdatBody + 32}, layout.Wide) + layout.Udta);
    };
    const qint64 moovSize = moovFor(0).size();
    if (layout.MoovFirst) {
        const uint64_t body = uint64_t(ftyp.size() + moovSize + layout.AfterMoov.size() + 8);
        return ftyp + moovFor(body) + layout.AfterMoov + mdat;
    }
    const uint64_t body = uint64_t(ftyp.size() + 8);
    return ftyp + mdat + moovFor(body) + layout.AfterMoov;
}

QByteArray UdtaWith(const QByteArray& ilstAndFree) { return Box("udta", Meta(ilstAndFree)); }

// The chunk offsets of the sound track, read back by walking the file the dumb way.
QList<uint64_t> ChunkOffsets(const QByteArray& file)
{
    QList<uint64_t> result;
    for (const char* type : {"stco", "co64"}) {
        const qsizetype at = file.indexOf(type);
        if (at < 0)
            continue;
        const char* p = file.constData() + at + 4;
        const uint32_t count = Bytes::BE32(p + 4);
        for (size_t i = 0; i < count; ++i)
            result << (type[0] == 'c' && type[1] == 'o' ? Bytes::BE64(p + 8 + i * 8) : Bytes::BE32(p + 8 + i * 4));
    }
    return result;
}

uint64_t MdatBodyOffset(const QByteArray& file) { return uint64_t(file.indexOf("mdat") + 4); }

QByteArray AtomAt(const QByteArray& file, const char* type)
{
    const qsizetype at = file.indexOf(type) - 4;
    return at < 0 ? QByteArray() : file.mid(at, Bytes::BE32(file.constData() + at));
}

// ---- peer tools

// Every item mutagen sees, as JSON: texts as lists, pairs as [a, b], pictures as [format, size, sha1 prefix].
const char* kMutagenDump = R"(
import sys, json, hashlib
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
out = {}
for k, v in (f.tags or {}).items():
    vals = []
    for x in v:
        if isinstance(x, MP4Cover):
            vals.append(['png' if x.imageformat == MP4Cover.FORMAT_PNG else 'jpeg', len(x), hashlib.sha1(bytes(x)).hexdigest()[:12]])
        elif isinstance(x, MP4FreeForm):
            vals.append(bytes(x).decode('utf-8'))
        elif isinstance(x, tuple):
            vals.append(list(x))
        else:
            vals.append(x)
    out[k] = vals
out['~length'] = f.info.length
out['~rate'] = f.info.sample_rate
out['~channels'] = f.info.channels
print(json.dumps(out, sort_keys=True))
)";

QJsonObject MutagenTags(const QString& path)
{
    const TRunResult r = RunPython(QString::fromLatin1(kMutagenDump), {path});
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
}

// Tags a file the way users' files are tagged: texts, trkn 3/12, disk, genre, freeform and pictures.
const char* kMutagenTag = R"(
import sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
f['\xa9nam'] = ['Заголовок']
f['\xa9ART'] = ['Artist']
f['\xa9alb'] = ['Album']
f['\xa9day'] = ['2021']
f['\xa9cmt'] = ['first', 'second']
f['trkn'] = [(3, 12)]
f['disk'] = [(1, 2)]
f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'calm')]
covers = []
if len(sys.argv) > 2:
    covers.append(MP4Cover(open(sys.argv[2], 'rb').read(), imageformat=MP4Cover.FORMAT_JPEG))
if len(sys.argv) > 3:
    covers.append(MP4Cover(open(sys.argv[3], 'rb').read(), imageformat=MP4Cover.FORMAT_PNG))
if covers:
    f['covr'] = covers
if len(sys.argv) > 4:
    f['\xa9gen'] = [sys.argv[4]]
f.save()
)";

bool MakePicture(const QString& path)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("ffmpeg")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                              QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=64x48"),
                              QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return r.Ok();
}

QString FfmpegErrors(const QString& path)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("ffmpeg")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                              QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    return r.Ok() ? r.StdErr.trimmed() : QStringLiteral("exit %1: %2").arg(r.ExitCode).arg(r.Output);
}

QStringList FolderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}   // namespace

// ---- item model

TEST(MP4Items, TrackAndDiscHaveTheirByteLayouts)
{
    TMP4Tag tag;
    tag.SetTrack(3, 12);
    tag.SetDisc(1, 2);
    EXPECT_EQ(tag.FindAtom("trkn")->Data(0)->Data, QByteArray::fromHex("00000003000C0000"));
    EXPECT_EQ(tag.FindAtom("trkn")->Data(0)->DataType, 0u);
    EXPECT_EQ(tag.FindAtom("disk")->Data(0)->Data, QByteArray::fromHex("000000010002"));
    EXPECT_EQ(tag.GetTrack(), 3);
    EXPECT_EQ(tag.GetTotalTracks(), 12);
    EXPECT_EQ(tag.GetDisc(), 1);
    EXPECT_EQ(tag.GetTotalDiscs(), 2);
    tag.SetTrack(0, 0);
    EXPECT_EQ(tag.FindAtom("trkn"), nullptr);
    EXPECT_EQ(tag.GetTrack(), 0);
}

TEST(MP4Items, IntegersOfEveryWidthRoundTrip)
{
    struct Case {
        int Width;
        uint64_t Value;
        QByteArray Bytes;
    };
    const Case cases[] = {
        {8, 0xAB, QByteArray::fromHex("AB")},
        {16, 0x1234, QByteArray::fromHex("1234")},
        {32, 0x89ABCDEF, QByteArray::fromHex("89ABCDEF")},
        {48, 0x123456789ABCull, QByteArray::fromHex("123456789ABC")},
        {64, 0x0102030405060708ull, QByteArray::fromHex("0102030405060708")},
    };
    for (const Case& c : cases) {
        TMP4Tag tag;
        const TAtomName name = "tst" + QByteArray::number(c.Width / 8);
        switch (c.Width) {
        case 8:
            tag.SetInteger8(name, uint8_t(c.Value));
            EXPECT_EQ(tag.GetInteger8(name), c.Value);
            break;
        case 16:
            tag.SetInteger16(name, uint16_t(c.Value));
            EXPECT_EQ(tag.GetInteger16(name), c.Value);
            break;
        case 32:
            tag.SetInteger32(name, uint32_t(c.Value));
            EXPECT_EQ(tag.GetInteger32(name), c.Value);
            break;
        case 48:
            tag.SetInteger48(name, c.Value);
            EXPECT_EQ(tag.GetInteger48(name), c.Value);
            break;
        default:
            tag.SetInteger64(name, c.Value);
            EXPECT_EQ(tag.GetInteger64(name), c.Value);
            break;
        }
        EXPECT_EQ(tag.FindAtom(name)->Data(0)->Data, c.Bytes) << c.Width;
        EXPECT_EQ(tag.FindAtom(name)->Data(0)->DataType, 0u);
        EXPECT_EQ(tag.GetInteger(name), qint64(c.Value)) << c.Width;
        EXPECT_EQ(tag.GetText(name), QString::number(c.Value)) << c.Width;
    }
}

TEST(MP4Items, IntegerReadingFollowsLengthAndType)
{
    TMP4AtomData d;
    d.DataType = mdtSigned;
    d.Data = QByteArray::fromHex("FFFE");
    EXPECT_EQ(d.GetAsInteger(), -2);   // type 21 is signed
    d.DataType = mdtImplicit;
    EXPECT_EQ(d.GetAsInteger(), 0xFFFE);
    d.Data = QByteArray::fromHex("010203");   // no integer has three bytes
    EXPECT_EQ(d.GetAsInteger(), -1);
    d.DataType = mdtJpeg;
    d.Data = QByteArray::fromHex("0102");
    EXPECT_EQ(d.GetAsInteger16(), 0);   // pictures are not numbers
    EXPECT_EQ(d.GetAsText(), QString());

    TMP4Tag tag;
    tag.SetBool("cpil", true);
    EXPECT_TRUE(tag.GetBool("cpil"));
    EXPECT_EQ(tag.FindAtom("cpil")->Data(0)->Data, QByteArray(1, '\1'));
    EXPECT_FALSE(tag.GetBool("pgap"));
}

TEST(MP4Items, GenreGoesToGnreOrTextAndNeverLeavesAStaleOne)
{
    struct Case {
        const char* Set;
        int Gnre;           // -1: no "gnre" item
        const char* Text;   // nullptr: no text item
        const char* Read;
    };
    const Case cases[] = {
        {"rock", 18, nullptr, "Rock"},
        {"AlternRock", 41, nullptr, "AlternRock"},
        {"SYNTHPOP", 148, nullptr, "SynthPop"},
        {"Alt. Rock", -1, "Alt. Rock", "Alt. Rock"},   // the ID3v1 spelling is not iTunes'
        {"Chiptune", -1, "Chiptune", "Chiptune"},
        {"", -1, nullptr, ""},
    };
    for (const Case& c : cases) {
        TMP4Tag tag;
        tag.SetText(kGenreText, QStringLiteral("Stale"));
        tag.AddAtom("gnre")->SetAsInteger16(2);
        tag.SetGenre(QString::fromUtf8(c.Set));
        const TMP4Atom* gnre = tag.FindAtom("gnre");
        EXPECT_EQ(gnre ? int(gnre->GetAsInteger16()) : -1, c.Gnre) << c.Set;
        EXPECT_EQ(tag.FindAtom(kGenreText) != nullptr, c.Text != nullptr) << c.Set;
        EXPECT_EQ(tag.GetGenre(), QString::fromUtf8(c.Read)) << c.Set;
    }
    // A number outside the list falls back to the text.
    TMP4Tag tag;
    tag.AddAtom("gnre")->SetAsInteger16(149);
    tag.SetText(kGenreText, QStringLiteral("Text"));
    EXPECT_EQ(tag.GetGenre(), QStringLiteral("Text"));
    EXPECT_EQ(MP4GenreName(1), QStringLiteral("Blues"));
    EXPECT_EQ(MP4GenreName(0), QString());
}

TEST(MP4Items, MediaKindAndStoreCountryTables)
{
    TMP4Tag tag;
    tag.SetMediaType(QStringLiteral("movie"));
    EXPECT_EQ(tag.GetInteger8("stik"), 9);
    EXPECT_EQ(tag.GetMediaType(), QStringLiteral("Movie"));
    tag.SetMediaType(QStringLiteral("Audiobook"));
    EXPECT_EQ(tag.GetMediaType(), QStringLiteral("Audiobook"));
    tag.SetMediaType(QStringLiteral("Podcast"));   // not in the table: unchanged
    EXPECT_EQ(tag.GetInteger8("stik"), 2);
    tag.FindAtom("stik")->SetAsInteger8(0);
    EXPECT_EQ(tag.GetMediaType(), QStringLiteral("Movie"));

    tag.SetPurchaseCountry(QStringLiteral("Japan"));
    EXPECT_EQ(tag.GetInteger32("sfID"), 143462u);
    EXPECT_EQ(tag.GetPurchaseCountry(), QStringLiteral("Japan"));
    tag.SetPurchaseCountry(QStringLiteral("143500"));
    EXPECT_EQ(tag.GetPurchaseCountry(), QStringLiteral("143500"));
    tag.SetPurchaseCountry(QStringLiteral("Atlantis"));
    EXPECT_EQ(tag.GetInteger32("sfID"), 0u);
}

TEST(MP4Items, TextsMultipleValuesAndFreeform)
{
    TMP4Tag tag;
    tag.SetText(kTitle, QStringLiteral("Title"));
    tag.SetText(kTitle, QString());
    EXPECT_EQ(tag.FindAtom(kTitle), nullptr);

    tag.SetMultipleValues(kArtist, {QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(tag.Count(), 2);
    // A second value inside the first item counts as well.
    tag.FindAtom(kArtist)->AddData()->SetAsText(QStringLiteral("A2"));
    QStringList values;
    tag.GetMultipleValues(kArtist, values);
    EXPECT_EQ(values, (QStringList{QStringLiteral("A"), QStringLiteral("A2"), QStringLiteral("B")}));
    tag.SetMultipleValues(kArtist, {QStringLiteral("C")});
    tag.GetMultipleValues(kArtist, values);
    EXPECT_EQ(values, QStringList{QStringLiteral("C")});

    TMP4Atom* mood = tag.AddFreeform(QStringLiteral("com.apple.iTunes"), QStringLiteral("MOOD"));
    mood->SetAsText(QStringLiteral("calm"));
    EXPECT_EQ(tag.FindFreeform(QStringLiteral("com.apple.iTunes"), QStringLiteral("MOOD")), mood);
    EXPECT_EQ(mood->mean, QByteArray(4, '\0') + "com.apple.iTunes");

    // Items without data are not written; deleting renumbers.
    tag.AddAtom("empt");
    EXPECT_EQ(tag.CalculateSize(), 8 + tag.FindAtom(kArtist)->CalculateAtomSize() + mood->CalculateAtomSize());
    EXPECT_TRUE(tag.DeleteAtom(0));
    EXPECT_EQ(tag.Atoms[0]->Index, 0);
    EXPECT_EQ(tag.AddAtom("toolong"), nullptr);
}

TEST(MP4Items, CoverOperations)
{
    TMP4Tag tag;
    tag.SetFirstCover("jpeg-bytes", mdtJpeg);   // adds "covr"
    tag.FindAtom("covr")->AddData()->Assign([] {
        TMP4AtomData d;
        d.Data = "png-bytes";
        d.DataType = mdtPng;
        return d;
    }());
    auto covers = tag.GetCovers();
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(covers[1].DataType, uint32_t(mdtPng));
    tag.SetFirstCover("other-jpeg", mdtJpeg);   // replaces only the first
    covers = tag.GetCovers();
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(covers[0].Data, QByteArray("other-jpeg"));
    EXPECT_EQ(covers[1].Data, QByteArray("png-bytes"));
    EXPECT_TRUE(tag.DeleteCover(0));
    ASSERT_EQ(tag.GetCovers().size(), 1u);
    EXPECT_TRUE(tag.DeleteCover(0));
    EXPECT_EQ(tag.FindAtom("covr"), nullptr);   // the last picture takes the item along
    EXPECT_FALSE(tag.DeleteCover(0));
}

// ---- loading

TEST(MP4Load, StatusCodes)
{
    QTemporaryDir dir;
    TMP4Tag tag;
    EXPECT_EQ(tag.LoadFromFile(dir.filePath(QStringLiteral("missing.m4a"))), 4);
    EXPECT_EQ(tag.LoadFromBytes(Box("moov", QByteArray())), 9);
    EXPECT_EQ(tag.LoadFromBytes(QByteArray("ftyp")), 9);
    EXPECT_EQ(tag.LoadFromBytes(BuildFile({})), 1);
    // A QuickTime "meta" without version/flags and an item list behind it.
    const QByteArray hdlr = Box("hdlr", Full(U32(0) + "mdir" + "appl" + QByteArray(9, '\0')));
    TLayout layout;
    layout.Udta = Box("udta", Box("meta", hdlr + Ilst(TextItem(kTitle, "QT"))));
    EXPECT_EQ(tag.LoadFromBytes(BuildFile(layout)), 0);
    EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("QT"));
}

TEST(MP4Load, SixtyFourBitSizesAndDamagedItemsAreRead)
{
    TLayout layout;
    // A wide ilst and a wide item, then an item whose size runs past the list: kept up to the damage.
    QByteArray items = WideBox("\xA9nam", Box("data", U32(1) + U32(0) + "Wide")) + TextItem(kArtist, "Art");
    QByteArray broken = TextItem(kAlbum, "Lost");
    Bytes::PutBE32(broken.data(), 4000);
    layout.Udta = Box("udta", Meta(WideBox("ilst", items + broken)));
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(BuildFile(layout)), 0);
    EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("Wide"));
    EXPECT_EQ(tag.GetText(kArtist), QStringLiteral("Art"));
    EXPECT_EQ(tag.FindAtom(kAlbum), nullptr);
    EXPECT_EQ(tag.Version, 0);
}

// ---- saving: exact layouts

TEST(MP4Save, GrowthWithinFreeSpaceStaysInPlace)
{
    TLayout layout;
    layout.Udta = UdtaWith(Ilst(TextItem(kTitle, "Old")) + Free(100));
    QByteArray file = BuildFile(layout);
    const QByteArray before = file;
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    tag.SetText(kTitle, QStringLiteral("A longer title"));
    ASSERT_EQ(tag.SaveToBytes(file), 0);
    EXPECT_EQ(file.size(), before.size());
    EXPECT_EQ(ChunkOffsets(file), ChunkOffsets(before));
    const qint64 ilstSize = AtomAt(file, "ilst").size();
    EXPECT_EQ(AtomAt(file, "free").size(), AtomAt(before, "ilst").size() + 100 - ilstSize);
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("A longer title"));
}

TEST(MP4Save, ExactlyEightSpareBytesGiveAnEmptyFreeAtom)
{
    TLayout layout;
    layout.Udta = UdtaWith(Ilst(TextItem(kTitle, "abc")) + Free(16));
    QByteArray file = BuildFile(layout);
    const qint64 size = file.size();
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    tag.SetText(kTitle, QStringLiteral("abcdefghijk"));   // 8 bytes longer: 8 spare remain
    ASSERT_EQ(tag.SaveToBytes(file), 0);
    EXPECT_EQ(file.size(), size);
    EXPECT_EQ(AtomAt(file, "free"), Box("free", QByteArray()));
}

TEST(MP4Save, FileWithoutUdtaGetsUdtaMetaIlstAndPadding)
{
    for (bool moovFirst : {true, false}) {
        TLayout layout;
        layout.MoovFirst = moovFirst;
        QByteArray file = BuildFile(layout);
        const QByteArray before = file;
        const qint64 moovBefore = AtomAt(before, "moov").size();
        TMP4Tag tag;
        ASSERT_EQ(tag.LoadFromBytes(file), 1);
        tag.SetText(kTitle, QStringLiteral("New"));
        ASSERT_EQ(tag.SaveToBytes(file), 0) << tag.LastError().toStdString();
        const QByteArray ilst = tag.BuildIlst();
        const qint64 added = 8 + 12 + 33 + ilst.size() + 4096;   // udta, meta, hdlr, ilst, free
        EXPECT_EQ(AtomAt(file, "moov").size(), moovBefore + added);
        EXPECT_EQ(AtomAt(file, "free").size(), 4096);
        // udta is the last child of moov and ends where moov ends.
        const QByteArray moov = AtomAt(file, "moov");
        EXPECT_EQ(moov.right(AtomAt(file, "udta").size()), AtomAt(file, "udta"));
        EXPECT_EQ(file.mid(file.indexOf("mdat") + 4, 64), MdatBody());
        // Every chunk offset still points at the same media bytes.
        const QList<uint64_t> offsets = ChunkOffsets(file);
        ASSERT_EQ(offsets.size(), 2);
        EXPECT_EQ(offsets[0], MdatBodyOffset(file));
        EXPECT_EQ(offsets[1], MdatBodyOffset(file) + 32);
        if (moovFirst)
            EXPECT_EQ(offsets[0], ChunkOffsets(before)[0] + uint64_t(added));
        else
            EXPECT_EQ(offsets, ChunkOffsets(before));
        ASSERT_EQ(tag.LoadFromBytes(file), 0);
        EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("New"));
    }
}

TEST(MP4Save, RebuildCorrectsStcoAndCo64AndDropsTheFreeAtomBehindMoov)
{
    for (bool wide : {false, true}) {
        TLayout layout;
        layout.Wide = wide;
        layout.Udta = UdtaWith(Ilst(TextItem(kTitle, "x")));
        layout.AfterMoov = Free(24);
        QByteArray file = BuildFile(layout);
        TMP4Tag tag;
        ASSERT_EQ(tag.LoadFromBytes(file), 0);
        tag.SetText(kAlbum, QStringLiteral("Album"));
        ASSERT_EQ(tag.SaveToBytes(file), 0);
        EXPECT_EQ(file.count("free"), 1) << "the free atom behind moov goes, the padding comes";
        const QList<uint64_t> offsets = ChunkOffsets(file);
        ASSERT_EQ(offsets.size(), 2);
        EXPECT_EQ(offsets[0], MdatBodyOffset(file)) << wide;
        EXPECT_EQ(file.mid(qsizetype(offsets[1]), 32), MdatBody().mid(32)) << wide;
    }
}

// A rebuild left a 4 KiB "free" atom, so a second edit that grew the items by as much rebuilt the file and
// moved every chunk again. The padding of a rebuild now covers the growth that caused it.
TEST(MP4Save, SecondComparableGrowthOfTheItemsIsWrittenInPlace)
{
    TLayout layout;
    layout.Udta = UdtaWith(Ilst(TextItem(kTitle, "x")));
    QByteArray file = BuildFile(layout);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    tag.SetText(kAlbum, QString(10000, QLatin1Char('a')));
    ASSERT_EQ(tag.SaveToBytes(file), 0) << tag.LastError().toStdString();
    const qint64 ilstBefore = AtomAt(BuildFile(layout), "ilst").size();
    EXPECT_EQ(AtomAt(file, "free").size(), 8 + AtomAt(file, "ilst").size() - ilstBefore);
    const QByteArray rebuilt = file;

    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    tag.SetText(kTitle, QString(9000, QLatin1Char('t')));
    ASSERT_EQ(tag.SaveToBytes(file), 0) << tag.LastError().toStdString();
    EXPECT_EQ(file.size(), rebuilt.size());
    EXPECT_EQ(ChunkOffsets(file), ChunkOffsets(rebuilt));
    EXPECT_EQ(file.mid(qsizetype(MdatBodyOffset(file)), 64), MdatBody());
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    EXPECT_EQ(tag.GetText(kAlbum).size(), 10000);
    EXPECT_EQ(tag.GetText(kTitle).size(), 9000);
}

TEST(MP4Save, WideMoovHeaderIsRebuiltWide)
{
    // moov with a 64-bit size, before mdat.
    const QByteArray ftyp = Ftyp();
    const QByteArray udta = UdtaWith(Ilst(TextItem(kTitle, "x")));
    const auto moovFor = [&](uint64_t at) { return WideBox("moov", Mvhd() + SoundTrack({at}) + udta); };
    const qint64 moovSize = moovFor(0).size();
    QByteArray file = ftyp + moovFor(uint64_t(ftyp.size() + moovSize + 8)) + Box("mdat", MdatBody());
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    tag.SetText(kArtist, QStringLiteral("Someone"));
    ASSERT_EQ(tag.SaveToBytes(file), 0);
    const qsizetype moovAt = file.indexOf("moov") - 4;
    EXPECT_EQ(Bytes::BE32(file.constData() + moovAt), 1u);
    EXPECT_EQ(qint64(Bytes::BE64(file.constData() + moovAt + 8)), file.indexOf("mdat") - 4 - moovAt);
    EXPECT_EQ(ChunkOffsets(file)[0], MdatBodyOffset(file));
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    EXPECT_EQ(tag.GetText(kArtist), QStringLiteral("Someone"));
}

TEST(MP4Save, SizeZeroInsideMoovDoesNotSwallowTheNewUdta)
{
    // Size 0 means "to the end of the file" only at the top level; inside moov it is damage, and a new udta
    // placed behind it would be hidden from every reader.
    TLayout layout;
    layout.MoovFirst = false;
    layout.Udta = U32(0) + QByteArray("zero") + QByteArray(16, '\0');
    QByteArray file = BuildFile(layout);
    TMP4Tag tag;
    tag.SetText(kTitle, QStringLiteral("Found"));
    ASSERT_EQ(tag.SaveToBytes(file), 0);
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("Found"));
}

TEST(MP4Save, FilesThatCannotBeRewrittenSafelyAreRefusedUntouched)
{
    struct Case {
        const char* Name;
        std::function<QByteArray()> Build;
        int Status;
    };
    const QByteArray udta = UdtaWith(Ilst(TextItem(kTitle, "x")));
    const Case cases[] = {
        {"stco count larger than the table",
         [&] {
             TLayout l;
             l.Udta = udta;
             QByteArray f = BuildFile(l);
             Bytes::PutBE32(f.data() + f.indexOf("stco") + 8, 1000);
             return f;
         },
         11},
        {"chunk offset pointing into moov",
         [&] {
             TLayout l;
             l.Udta = udta;
             QByteArray f = BuildFile(l);
             Bytes::PutBE32(f.data() + f.indexOf("stco") + 12, uint32_t(f.indexOf("moov")));
             return f;
         },
         11},
        {"fragmented movie",
         [&] {
             TLayout l;
             l.Udta = udta + Box("mvex", Box("trex", Full(QByteArray(20, '\0'))));
             return BuildFile(l);
         },
         7},
        {"media beyond 32-bit offsets after the move",
         [&] {
             TLayout l;
             l.Udta = udta;
             QByteArray f = BuildFile(l);
             Bytes::PutBE32(f.data() + f.indexOf("stco") + 12, 0xFFFFFFF0u);
             return f;
         },
         7},
        {"QuickTime meta whose handler runs past it",
         [] {
             TLayout l;
             l.Udta = Box("udta", Box("meta", U32(0x68) + "hdlr" + QByteArray(12, '\0')));
             return BuildFile(l);
         },
         5},
        {"not an MP4 file", [] { return Box("moov", QByteArray(8, '\0')); }, 9},
        {"no moov", [] { return Ftyp() + Box("mdat", MdatBody()); }, 5},
    };
    for (const Case& c : cases) {
        QByteArray file = c.Build();
        const QByteArray before = file;
        TMP4Tag tag;
        tag.SetText(kTitle, QString(200, QLatin1Char('t')));   // too big for any in-place write
        EXPECT_EQ(tag.SaveToBytes(file), c.Status) << c.Name;
        EXPECT_EQ(file, before) << c.Name;
        EXPECT_FALSE(tag.LastError().isEmpty()) << c.Name;
    }
    // An empty tag leaves a file without an item list as it is; with no file there is nothing to write.
    TMP4Tag empty;
    QByteArray file = BuildFile({});
    const QByteArray untagged = file;
    EXPECT_EQ(empty.SaveToBytes(file), 0);
    EXPECT_EQ(file, untagged);
    QByteArray none;
    EXPECT_EQ(empty.SaveToBytes(none), 2);
    EXPECT_TRUE(none.isEmpty());
}

TEST(MP4Save, FileErrorsLeaveTheFileAndNoSideFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.m4a"));
    TLayout layout;
    layout.Udta = UdtaWith(Ilst(TextItem(kTitle, "x")));
    ASSERT_TRUE(WriteFileBytes(path, BuildFile(layout)));
    const QByteArray before = ReadFileBytes(path);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetText(kTitle, QString(300, QLatin1Char('y')));

    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_EQ(tag.SaveToFile(path), 4);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        // Another writer holds the file past the wait: it cannot be opened for the edit.
        QFile holder(path);
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
        TFileLock lock(holder);
        ASSERT_TRUE(lock.Locked());
        SetFileLockWait(100);
        EXPECT_EQ(tag.SaveToFile(path), 4);
        SetFileLockWait(10000);
        EXPECT_FALSE(tag.LastError().isEmpty());
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("song.m4a")});

    ASSERT_EQ(tag.SaveToFile(path), 0);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("song.m4a")});
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    EXPECT_EQ(tag.GetText(kTitle), QString(300, QLatin1Char('y')));
}

TEST(MP4Save, DamagedItemListIsNeverWrittenBackAsIfWhole)
{
    // Each list is read as far as it goes; saving it would drop what lies behind the damage.
    struct Case {
        const char* Name;
        QByteArray Items;
    };
    const auto sized = [](QByteArray box, uint32_t size) {
        Bytes::PutBE32(box.data(), size);
        return box;
    };
    const QByteArray title = TextItem(kTitle, "Title");
    const QByteArray artist = TextItem(kArtist, "Artist");
    const Case cases[] = {
        {"item claims more than the list", sized(title, 4000) + artist},
        {"item smaller than its header", title + sized(artist, 4)},
        {"data atom runs past its item", Box("\xA9nam", sized(Box("data", U32(1) + U32(0) + "T"), 400)) + artist},
        {"data atom without type and locale", Box("\xA9nam", Box("data", U32(1))) + artist},
        {"bytes behind the last item", title + artist + QByteArray(5, '\0')},
    };
    for (const Case& c : cases) {
        TLayout layout;
        layout.Udta = UdtaWith(Ilst(c.Items) + Free(64));
        QByteArray file = BuildFile(layout);
        const QByteArray before = file;
        for (TPictureData depth : {TPictureData::Load, TPictureData::Skip}) {
            TMP4MemorySource source(file);
            TMP4Tag tag;
            EXPECT_EQ(tag.LoadFromSource(source, QString(), depth), 0) << c.Name;
            EXPECT_FALSE(tag.ReadWhole) << c.Name;
            EXPECT_GT(tag.StoppedAt, file.indexOf("ilst")) << c.Name;
            tag.SetText(kAlbum, QStringLiteral("Album"));
            EXPECT_EQ(tag.SaveToBytes(file), 5) << c.Name;
            EXPECT_TRUE(tag.LastError().contains(QStringLiteral("damaged"))) << c.Name;
            EXPECT_EQ(file, before) << c.Name;
        }
    }
    // The same list whole is saved.
    TLayout layout;
    layout.Udta = UdtaWith(Ilst(title + artist) + Free(64));
    QByteArray file = BuildFile(layout);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), 0);
    EXPECT_TRUE(tag.ReadWhole);
    tag.SetText(kAlbum, QStringLiteral("Album"));
    EXPECT_EQ(tag.SaveToBytes(file), 0);
}

TEST(MP4Save, EmptyTagEmptiesTheItemList)
{
    struct Case {
        const char* Name;
        QByteArray IlstAndFree;
        bool SameSize;
    };
    const QByteArray items = TextItem(kTitle, "Title") + TextItem(kArtist, "Artist");
    const Case cases[] = {
        {"items and free space", Ilst(items) + Free(100), true},
        {"items, no free space", Ilst(items), true},
        {"an empty list already", Ilst({}), true},
        {"an empty list with a free atom behind moov", Ilst({}), false},
    };
    for (const Case& c : cases) {
        TLayout layout;
        layout.Udta = UdtaWith(c.IlstAndFree);
        if (!c.SameSize)
            layout.AfterMoov = Free(16);
        QByteArray file = BuildFile(layout);
        const qint64 size = file.size();
        TMP4Tag tag;
        ASSERT_EQ(tag.LoadFromBytes(file), 0) << c.Name;
        while (tag.Count() > 0)
            tag.DeleteAtom(0);
        ASSERT_EQ(tag.SaveToBytes(file), 0) << c.Name << ": " << tag.LastError().toStdString();
        EXPECT_EQ(file.size() == size, c.SameSize) << c.Name;
        EXPECT_EQ(AtomAt(file, "ilst"), Box("ilst", {})) << c.Name;
        EXPECT_EQ(file.mid(file.indexOf("mdat") + 4, 64), MdatBody()) << c.Name;
        EXPECT_EQ(ChunkOffsets(file)[0], MdatBodyOffset(file)) << c.Name;
        ASSERT_EQ(tag.LoadFromBytes(file), 0) << c.Name;
        EXPECT_EQ(tag.Count(), 0) << c.Name;
    }
}

TEST(MP4Save, EmptyFileIsRefusedNotMadeTagOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.m4a"));
    ASSERT_TRUE(WriteFileBytes(path, {}));
    TMP4Tag tag;
    tag.SetText(kTitle, QStringLiteral("Title"));
    EXPECT_EQ(tag.SaveToFile(path), 9);
    EXPECT_EQ(tag.LastError(), QStringLiteral("the file is empty"));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("empty.m4a")});
}

// ---- properties

TEST(MP4Properties, BitRateFormulaRoundsHalvesToEven)
{
    struct Case {
        qint64 Size;
        double Duration;
        int Rate;
    };
    const Case cases[] = {
        {125000, 1.0, 1000},   // 1000 + 0.5 rounds to the even 1000
        {126000, 1.0, 1008},   // 1008.5 -> 1008
        {127000, 1.0, 1016},   // 1016.5 -> 1016
        {125125, 1.0, 1002},   // 1001.5 -> 1002
        {1000, 3.0, 3},        // 2.67 + 0.5 -> 3
        {5000, 0.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MP4BitRate(c.Size, c.Duration), c.Rate) << c.Size << " / " << c.Duration;
}

TEST(MP4Properties, ByteBuiltAacTrack)
{
    TMP4Properties p;
    ASSERT_TRUE(ReadMP4PropertiesFromBytes(BuildFile({}), p));
    EXPECT_EQ(p.Codec, mcAAC);
    EXPECT_DOUBLE_EQ(p.Duration, 2.5);
    EXPECT_EQ(p.SampleRate, 44100);
    EXPECT_EQ(p.Channels, 2);
    EXPECT_EQ(p.FileSize, BuildFile({}).size());
}

// ---- files of the world

class MP4World : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FJpeg = FDir.filePath(QStringLiteral("cover.jpg"));
        FPng = FDir.filePath(QStringLiteral("cover.png"));
        ASSERT_TRUE(MakePicture(FJpeg));
        ASSERT_TRUE(MakePicture(FPng));
    }
    QString Path(const QString& name) const { return FDir.path() + QLatin1Char('/') + name; }

    QTemporaryDir FDir;
    QString FJpeg, FPng;
};

TEST_F(MP4World, OurReaderSeesWhatMutagenSees)
{
    struct Case {
        const char* Name;
        const char* Codec;
        bool Faststart;
    };
    const Case cases[] = {{"aac.m4a", "aac", false}, {"fast.m4a", "aac", true}, {"alac.m4a", "alac", false}};
    for (const Case& c : cases) {
        const QString path = Path(QString::fromLatin1(c.Name));
        ASSERT_TRUE(MakeM4a(path, 1.0, QString::fromLatin1(c.Codec),
                            c.Faststart ? QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart")}
                                        : QStringList{}));
        RunPython(QString::fromUtf8(kMutagenTag), {path, FJpeg, FPng, QStringLiteral("Chiptune")});
        const QJsonObject m = MutagenTags(path);
        TMP4Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0) << c.Name;
        EXPECT_EQ(tag.GetText(kTitle), m[QStringLiteral("\u00a9nam")].toArray()[0].toString()) << c.Name;
        EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("Заголовок"));
        QStringList comments;
        tag.GetMultipleValues(kComment, comments);
        EXPECT_EQ(comments, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        EXPECT_EQ(m[QStringLiteral("\u00a9cmt")].toArray().size(), 2);
        EXPECT_EQ(tag.GetTrack(), m[QStringLiteral("trkn")].toArray()[0].toArray()[0].toInt());
        EXPECT_EQ(tag.GetTotalTracks(), 12);
        EXPECT_EQ(tag.GetDisc(), 1);
        EXPECT_EQ(tag.GetTotalDiscs(), 2);
        EXPECT_EQ(tag.GetGenre(), QStringLiteral("Chiptune"));
        const TMP4Atom* mood = tag.FindFreeform(QStringLiteral("com.apple.iTunes"), QStringLiteral("MOOD"));
        ASSERT_NE(mood, nullptr);
        EXPECT_EQ(mood->Data(0)->Data, QByteArray("calm"));
        const auto covers = tag.GetCovers();
        ASSERT_EQ(covers.size(), 2u);
        EXPECT_EQ(covers[0].Data, ReadFileBytes(FJpeg));
        EXPECT_EQ(covers[0].DataType, uint32_t(mdtJpeg));
        EXPECT_EQ(covers[1].Data, ReadFileBytes(FPng));
        EXPECT_EQ(covers[1].DataType, uint32_t(mdtPng));

        // The listing's read leaves the pictures out and nothing else; a tag read so is never saved.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TMP4FileSource source(file);
        TMP4Tag listing;
        ASSERT_EQ(listing.LoadFromSource(source, path, TPictureData::Skip), 0) << c.Name;
        EXPECT_TRUE(listing.PicturesSkipped);
        ASSERT_EQ(listing.Count(), tag.Count()) << c.Name;
        for (int i = 0; i < tag.Count(); ++i) {
            const TMP4Atom& whole = *tag.Atoms[size_t(i)];
            const TMP4Atom& listed = *listing.Atoms[size_t(i)];
            EXPECT_EQ(listed.ID, whole.ID);
            if (whole.ID == "covr")
                continue;
            ASSERT_EQ(listed.Count(), whole.Count()) << whole.ID.toStdString();
            for (int k = 0; k < whole.Count(); ++k)
                EXPECT_EQ(listed.Data(k)->Data, whole.Data(k)->Data) << whole.ID.toStdString();
        }
        const QByteArray before = ReadFileBytes(path);
        listing.SetText(kTitle, QStringLiteral("changed"));
        EXPECT_NE(listing.SaveToFile(path), 0);
        EXPECT_EQ(ReadFileBytes(path), before) << c.Name;

        TMP4Properties p;
        ASSERT_TRUE(ReadMP4PropertiesFromFile(path, p)) << c.Name;
        EXPECT_EQ(p.Codec, QByteArray(c.Codec) == "aac" ? mcAAC : mcALAC);
        EXPECT_EQ(p.SampleRate, m[QStringLiteral("~rate")].toInt());
        EXPECT_EQ(p.Channels, m[QStringLiteral("~channels")].toInt());
    }
}

TEST_F(MP4World, AtomicParsleyTagsAndItsNumericGenreRead)
{
    TMP4Tag tag;
    const QString ap = Path(QStringLiteral("ap.m4a"));
    ASSERT_TRUE(MakeM4a(ap));
    const TRunResult r =
        testing_support::Run(RequireTool(QStringLiteral("AtomicParsley")),
                             {ap, QStringLiteral("--title"), QStringLiteral("AP Title"), QStringLiteral("--artist"),
                              QStringLiteral("AP Artist"), QStringLiteral("--tracknum"), QStringLiteral("4/9"),
                              QStringLiteral("--genre"), QStringLiteral("Jazz"), QStringLiteral("--artwork"), FJpeg,
                              QStringLiteral("--overWrite")});
    ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
    ASSERT_EQ(tag.LoadFromFile(ap), 0);
    EXPECT_EQ(tag.GetText(kTitle), QStringLiteral("AP Title"));
    EXPECT_EQ(tag.GetText(kArtist), QStringLiteral("AP Artist"));
    EXPECT_EQ(tag.GetTrack(), 4);
    EXPECT_EQ(tag.GetTotalTracks(), 9);
    // AtomicParsley stores a list genre as the number "gnre"; mutagen shows it as text.
    ASSERT_NE(tag.FindAtom("gnre"), nullptr);
    EXPECT_EQ(tag.GetInteger16("gnre"), 9);
    EXPECT_EQ(tag.GetGenre(), QStringLiteral("Jazz"));
    EXPECT_EQ(tag.GetGenre(), MutagenTags(ap)[QStringLiteral("\u00a9gen")].toArray()[0].toString());
    ASSERT_EQ(tag.GetCovers().size(), 1u);
    EXPECT_EQ(tag.GetCovers()[0].Data, ReadFileBytes(FJpeg));
}

TEST_F(MP4World, EveryKindOfWriteReadsBackInMutagenAndKeepsTheAudio)
{
    struct Case {
        const char* Name;
        const char* Codec;
        bool Faststart;
        bool Untagged;     // no udta at all
        int TitleLength;   // short: fits the padding; long: grows
        bool ExpectSameSize;
    };
    const Case cases[] = {
        {"in place", "aac", false, false, 10, true},
        {"growth, moov before mdat", "aac", true, false, 6000, false},
        {"growth, moov after mdat", "alac", false, false, 6000, false},
        {"file without udta", "aac", true, true, 10, false},
    };
    for (const Case& c : cases) {
        const QString path = Path(QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".m4a");
        QStringList extra;
        if (c.Faststart)
            extra << QStringLiteral("-movflags") << QStringLiteral("+faststart");
        ASSERT_TRUE(MakeM4a(path, 1.0, QString::fromLatin1(c.Codec), extra));
        if (c.Untagged) {
            // ffmpeg always writes udta: turning it into a "free" child leaves a movie without one.
            QByteArray bytes = ReadFileBytes(path);
            const qsizetype udta = bytes.indexOf("udta");
            ASSERT_GT(udta, 0);
            bytes.replace(udta, 4, "free");
            ASSERT_TRUE(WriteFileBytes(path, bytes));
            TMP4Tag probe;
            ASSERT_EQ(probe.LoadFromFile(path), 1);
        } else {
            RunPython(QString::fromUtf8(kMutagenTag), {path, FJpeg});
        }
        const QByteArray pcm = DecodedPcmHash(path);
        const qint64 sizeBefore = QFileInfo(path).size();

        TMP4Tag tag;
        tag.LoadFromFile(path);
        const QString title = QString(c.TitleLength, QLatin1Char('T'));
        tag.SetText(kTitle, title);
        tag.SetText(kAlbum, QStringLiteral("Альбом"));
        tag.SetTrack(5, 12);
        tag.SetGenre(QStringLiteral("Rock"));
        ASSERT_EQ(tag.SaveToFile(path), 0) << c.Name << ": " << tag.LastError().toStdString();
        EXPECT_EQ(QFileInfo(path).size() == sizeBefore, c.ExpectSameSize) << c.Name;

        const QJsonObject m = MutagenTags(path);
        EXPECT_EQ(m[QStringLiteral("\u00a9nam")].toArray()[0].toString(), title) << c.Name;
        EXPECT_EQ(m[QStringLiteral("\u00a9alb")].toArray()[0].toString(), QStringLiteral("Альбом")) << c.Name;
        EXPECT_EQ(m[QStringLiteral("trkn")].toArray()[0].toArray()[0].toInt(), 5) << c.Name;
        EXPECT_EQ(m[QStringLiteral("trkn")].toArray()[0].toArray()[1].toInt(), 12) << c.Name;
        EXPECT_EQ(m[QStringLiteral("\u00a9gen")].toArray()[0].toString(), QStringLiteral("Rock")) << c.Name;
        if (!c.Untagged) {
            EXPECT_EQ(m[QStringLiteral("covr")].toArray().size(), 1) << c.Name;
            EXPECT_EQ(m[QStringLiteral("\u00a9ART")].toArray()[0].toString(), QStringLiteral("Artist")) << c.Name;
        }
        EXPECT_EQ(FfmpegErrors(path), QString()) << c.Name;
        EXPECT_EQ(DecodedPcmHash(path), pcm) << c.Name;
        EXPECT_EQ(FolderEntries(FDir.path()).filter(QStringLiteral(".tmp")), QStringList()) << c.Name;
    }
}

TEST_F(MP4World, ClearingEveryItemLeavesAFileThePeerToolsRead)
{
    struct Case {
        const char* Name;
        QStringList MutagenArgs;   // after the file: cover pictures, genre
        bool CoverOnly;
    };
    const Case cases[] = {
        {"texts, numbers and two covers", {FJpeg, FPng}, false},
        {"nothing but a cover", {}, true},
    };
    for (const Case& c : cases) {
        const QString path = Path(QStringLiteral("clear_%1.m4a").arg(c.CoverOnly));
        ASSERT_TRUE(MakeM4a(path));
        if (c.CoverOnly)
            RunPython(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
                                     "f.tags.clear()\nf['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read())]\n"
                                     "f.save()\n"),
                      {path, FJpeg});
        else
            RunPython(QString::fromUtf8(kMutagenTag), QStringList{path} + c.MutagenArgs);
        const QByteArray pcm = DecodedPcmHash(path);
        TMP4Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), 0) << c.Name;
        if (c.CoverOnly) {
            ASSERT_EQ(tag.Count(), 1) << c.Name;
            EXPECT_TRUE(tag.DeleteCover(0));
        } else {
            while (tag.Count() > 0)
                tag.DeleteAtom(0);
        }
        ASSERT_EQ(tag.SaveToFile(path), 0) << c.Name << ": " << tag.LastError().toStdString();
        ASSERT_EQ(tag.LoadFromFile(path), 0) << c.Name;
        EXPECT_EQ(tag.Count(), 0) << c.Name;
        const QJsonObject m = MutagenTags(path);
        EXPECT_EQ(QStringList(m.keys()).filter(QRegularExpression(QStringLiteral("^[^~]"))), QStringList()) << c.Name;
        EXPECT_GT(m[QStringLiteral("~length")].toDouble(), 0.9) << c.Name;
        EXPECT_EQ(FfmpegErrors(path), QString()) << c.Name;
        EXPECT_EQ(DecodedPcmHash(path), pcm) << c.Name;
    }
}

TEST_F(MP4World, PropertiesAgreeWithFfprobe)
{
    struct Case {
        const char* Codec;
        int Rate;
        int Channels;
        double Seconds;
    };
    const Case cases[] = {{"aac", 44100, 2, 1.0}, {"aac", 48000, 1, 2.5}, {"alac", 96000, 2, 0.5}};
    for (const Case& c : cases) {
        const QString path = Path(QStringLiteral("p_%1_%2.m4a").arg(QLatin1String(c.Codec)).arg(c.Rate));
        const TRunResult made = testing_support::Run(
            RequireTool(QStringLiteral("ffmpeg")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(c.Rate).arg(c.Seconds),
             QStringLiteral("-ac"), QString::number(c.Channels), QStringLiteral("-c:a"), QLatin1String(c.Codec), path});
        ASSERT_TRUE(made.Ok()) << made.Output.toStdString();
        const TRunResult probe =
            testing_support::Run(RequireTool(QStringLiteral("ffprobe")),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                  QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                  QStringLiteral("format=duration:stream=sample_rate,channels"), QStringLiteral("-of"),
                                  QStringLiteral("json"), path});
        ASSERT_TRUE(probe.Ok());
        const QJsonObject json = QJsonDocument::fromJson(probe.StdOut.toUtf8()).object();
        const QJsonObject stream = json[QStringLiteral("streams")].toArray()[0].toObject();
        TMP4Properties p;
        ASSERT_TRUE(ReadMP4PropertiesFromFile(path, p));
        EXPECT_NEAR(p.Duration,
                    json[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble(), 0.001)
            << c.Codec << c.Rate;
        EXPECT_EQ(p.SampleRate, stream[QStringLiteral("sample_rate")].toString().toInt()) << c.Codec;
        EXPECT_EQ(p.Channels, stream[QStringLiteral("channels")].toInt()) << c.Codec;
        EXPECT_EQ(p.FileSize, QFileInfo(path).size());
    }
    // Neither AAC nor ALAC: no properties, but the tags are there.
    const QString mp3 = Path(QStringLiteral("mp3in.mp4"));
    ASSERT_TRUE(MakeM4a(mp3, 1.0, QStringLiteral("libmp3lame")));
    RunPython(QString::fromUtf8(kMutagenTag), {mp3});
    TMP4Properties p;
    EXPECT_FALSE(ReadMP4PropertiesFromFile(mp3, p));
    EXPECT_EQ(p.Codec, mcNone);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(mp3), 0);
    EXPECT_EQ(tag.GetText(kArtist), QStringLiteral("Artist"));
}

// AAC durations counted the encoder's priming and padding where the file has no edit list (1.024 s for 1 s):
// the "iTunSMPB" item iTunes-style encoders write says how many samples the file really holds.
TEST_F(MP4World, ITunSMPBGivesTheExactDuration)
{
    const QString path = Path(QStringLiteral("smpb.m4a"));
    ASSERT_TRUE(MakeM4a(path, 1.0, QStringLiteral("aac"), {QStringLiteral("-use_editlist"), QStringLiteral("0")}));
    TMP4Properties p;
    ASSERT_TRUE(ReadMP4PropertiesFromFile(path, p));
    ASSERT_GT(p.Duration, 1.01);   // whole AAC frames, the priming among them
    RunPython(QStringLiteral("import sys\n"
                             "from mutagen.mp4 import MP4, MP4FreeForm, AtomDataType\n"
                             "f = MP4(sys.argv[1])\n"
                             "f['----:com.apple.iTunes:iTunSMPB'] = [MP4FreeForm(b' 00000000 00000400 000001C0 "
                             "000000000000AC44 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                             "00000000', AtomDataType.UTF8)]\n"
                             "f.save()\n"),
              {path});
    ASSERT_TRUE(ReadMP4PropertiesFromFile(path, p));
    EXPECT_DOUBLE_EQ(p.Duration, 1.0);
    EXPECT_EQ(p.SampleRate, 44100);
    // A count the media cannot hold (the item copied from a longer file) is not believed.
    RunPython(QStringLiteral("import sys\n"
                             "from mutagen.mp4 import MP4, MP4FreeForm, AtomDataType\n"
                             "f = MP4(sys.argv[1])\n"
                             "f['----:com.apple.iTunes:iTunSMPB'] = [MP4FreeForm(b' 00000000 00000840 000001C0 "
                             "0000000000ABCDEF', AtomDataType.UTF8)]\n"
                             "f.save()\n"),
              {path});
    ASSERT_TRUE(ReadMP4PropertiesFromFile(path, p));
    EXPECT_GT(p.Duration, 1.01);
    EXPECT_LT(p.Duration, 1.1);
}
