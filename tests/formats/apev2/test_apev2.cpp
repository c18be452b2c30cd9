// The APE tag: finding and reading it, writing it before an ID3v1 tag, pictures, and mutagen as the judge.
#include "formats/apev2/APEv2Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/TagStatus.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

struct TItem {
    QByteArray Key;
    QByteArray Value;
    uint32_t Flags = 0;
};

QByteArray HeaderOrFooter(uint32_t version, uint32_t size, uint32_t count, uint32_t flags)
{
    QByteArray b("APETAGEX");
    Bytes::AppendLE32(b, version);
    Bytes::AppendLE32(b, size);
    Bytes::AppendLE32(b, count);
    Bytes::AppendLE32(b, flags);
    b.append(8, '\0');
    return b;
}

// A tag as another tagger would write it; FooterFlags and Size can be forced to build damaged ones.
QByteArray TagBytes(const std::vector<TItem>& items, uint32_t version = 2000, bool header = true,
                    int64_t footerFlags = -1, int64_t forcedSize = -1)
{
    QByteArray body;
    for (const TItem& i : items) {
        Bytes::AppendLE32(body, uint32_t(i.Value.size()));
        Bytes::AppendLE32(body, i.Flags);
        body += i.Key + '\0' + i.Value;
    }
    const uint32_t size = forcedSize >= 0 ? uint32_t(forcedSize) : uint32_t(body.size() + 32);
    const uint32_t count = uint32_t(items.size());
    QByteArray out;
    if (header)
        out += HeaderOrFooter(version, size, count, 0xA0000000u);
    out += body;
    out += HeaderOrFooter(version, size, count, footerFlags >= 0 ? uint32_t(footerFlags) : (header ? 0x80000000u : 0u));
    return out;
}

QByteArray Id3v1(const char* title)
{
    QByteArray b("TAG");
    QByteArray t(title);
    t.resize(30, '\0');
    b += t;
    b.resize(127, '\0');
    b += char(12);   // genre
    return b;
}

const QByteArray kAudio = QByteArray("\xFF\xFB\x90\x00", 4).repeated(64);
const QByteArray kPng = QByteArray("\x89PNG\x0D\x0A\x1A\x0A\x00\x00\x00\x0DIHDR", 16);

int LoadBytes(TAPEv2Tag& tag, const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer);
}

}   // namespace

TEST(APEv2Load, StatusByLayout)
{
    const std::vector<TItem> two = {{"Title", "Song"}, {"Artist", "Band"}};
    struct TCase {
        const char* Name;
        QByteArray File;
        int Status;
        int Items;
    } cases[] = {
        {"no tag", kAudio, tsNoTag, 0},
        {"2.000 with header", kAudio + TagBytes(two), tsDone, 2},
        {"1.000 without header", kAudio + TagBytes(two, 1000, false), tsDone, 2},
        {"before an ID3v1 tag", kAudio + TagBytes(two) + Id3v1("x"), tsDone, 2},
        {"Lyrics3 block between is not looked through",
         kAudio + TagBytes(two) + "LYRICSBEGININD00003110" + "000032LYRICS200" + Id3v1("x"), tsNoTag, 0},
        {"version 3.000", kAudio + TagBytes(two, 3000), tsUnsupportedVersion, 0},
        {"unknown footer flag", kAudio + TagBytes(two, 2000, true, 0x80000004), tsUnsupportedVariant, 0},
        {"item longer than the tag",
         kAudio + TagBytes({{"Title", "x"}, {"Big", QByteArray(50, 'a')}}, 2000, true, -1, 48), tsUnsupportedVariant,
         0},
        {"reserved item type", kAudio + TagBytes({{"A", "1"}, {"B", "2", 6}, {"C", "3"}}), tsUnsupportedVariant, 2},
        // Header + items + footer of exactly 131 bytes put "TAG" of "APETAGEX" 128 bytes before the end.
        {"TagOf131BytesIsNotMistakenForId3v1", kAudio + TagBytes({{"Title", "x"}, {"Big", QByteArray(40, 'a')}}),
         tsDone, 2},
        {"locator item kept", kAudio + TagBytes({{"A", "1"}, {"Link", "http://x", 4}, {"C", "3"}}), tsDone, 3},
    };
    for (const TCase& c : cases) {
        TAPEv2Tag tag;
        EXPECT_EQ(LoadBytes(tag, c.File), c.Status) << c.Name;
        EXPECT_EQ(tag.FrameCount(), c.Items) << c.Name;
    }
}

TEST(APEv2Load, ItemsKeepKindOrderAndText)
{
    TAPEv2Tag tag;
    const QByteArray cover = QByteArray("front.png") + '\0' + kPng;
    ASSERT_EQ(LoadBytes(tag, kAudio + TagBytes({{"Title", "Привет"}, {"Cover Art (front)", cover, 2}, {"title", "B"}})),
              tsDone);
    ASSERT_EQ(tag.FrameCount(), 3);
    EXPECT_EQ(tag.Frames[0]->GetAsText(), QStringLiteral("Привет"));
    EXPECT_EQ(tag.Frames[1]->Format, ffBinary);
    EXPECT_TRUE(tag.Frames[1]->GetAsText().isEmpty());
    EXPECT_EQ(tag.FrameExists(QStringLiteral("COVER ART (FRONT)")), 1);
    EXPECT_EQ(tag.FrameTypeCount(QStringLiteral("TITLE")), 2);
    EXPECT_EQ(tag.ReadFrameByNameAsText(QStringLiteral("TITLE")), QStringLiteral("Привет"));

    QByteArray picture;
    TAPEv2PictureFormat format = pfUnknown;
    QString description;
    ASSERT_TRUE(tag.GetPictureFromFrame(1, picture, format, description));
    EXPECT_EQ(format, pfPNG);
    EXPECT_EQ(description, QStringLiteral("front.png"));
    EXPECT_EQ(picture, kPng);
    EXPECT_TRUE(tag.Frames[1]->IsCoverArt());
    EXPECT_FALSE(tag.GetPictureFromFrame(0, picture, format, description));
}

TEST(APEv2Frames, PictureSignaturesAndLists)
{
    struct TCase {
        QByteArray Data;
        TAPEv2PictureFormat Format;
    } cases[] = {
        {QByteArray("\xFF\xD8\xFF\xE0", 4), pfJPEG},
        {kPng, pfPNG},
        {"GIF89a", pfGIF},
        {"BM\x10\x00", pfBMP},
        {"xx" + kPng, pfPNG},   // found anywhere after the description
    };
    for (const TCase& c : cases) {
        TAPEv2Tag tag;
        ASSERT_TRUE(tag.AddPictureFrame(QStringLiteral("Cover Art (front)"), c.Data, QStringLiteral("d")));
        QByteArray picture;
        TAPEv2PictureFormat format = pfUnknown;
        QString description;
        ASSERT_TRUE(tag.GetPictureFromFrame(0, picture, format, description));
        EXPECT_EQ(format, c.Format);
        EXPECT_EQ(description, QStringLiteral("d"));
        EXPECT_TRUE(c.Data.endsWith(picture));
    }
    TAPEv2Tag tag;
    // A description that happens to contain a signature is not the picture.
    tag.AddBinaryFrame(QStringLiteral("Cover"), QByteArray("BM desc") + '\0' + "no picture");
    EXPECT_FALSE(tag.Frames[0]->IsCoverArt());

    ASSERT_TRUE(tag.SetListFrameText(QStringLiteral("Involved"),
                                     {QStringLiteral("Mix=Ann"), QStringLiteral("Bass=Бо")}));
    QStringList back;
    ASSERT_TRUE(tag.ReadFrameByNameAsList(QStringLiteral("involved"), back));
    EXPECT_EQ(back, QStringList({QStringLiteral("Mix=Ann"), QStringLiteral("Bass=Бо")}));
    EXPECT_EQ(tag.CalculateTotalFramesSize(), (5 + 9 + 18) + (8 + 9 + 18));
}

class APEv2Save : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes)
    {
        QString path = FDir.filePath(QStringLiteral("f%1.mp3").arg(++FCount));
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    QTemporaryDir FDir;
    int FCount = 0;
};

TEST_F(APEv2Save, LayoutAfterSaving)
{
    const QByteArray id3v1 = Id3v1("kept");
    const QByteArray audioV1 = kAudio + QByteArray(32, 'Z');   // the 32 bytes before a header-less tag
    struct TCase {
        const char* Name;
        QByteArray Before;
        QByteArray Audio;
        QByteArray Trailer;
    } cases[] = {
        {"inserted before ID3v1", kAudio + id3v1, kAudio, id3v1},
        {"appended at the end", kAudio, kAudio, {}},
        {"smaller than the old one, no stale bytes", kAudio + TagBytes({{"Comment", QByteArray(500, 'c')}}) + id3v1,
         kAudio, id3v1},
        {"TagOf131BytesIsNotKeptAsId3v1",
         kAudio + TagBytes({{"Title", "x"}, {"Big", QByteArray(40, 'a')}}),
         kAudio,
         {}},
        {"1.000 tag replaced, bytes before it untouched",
         audioV1 + TagBytes({{"Title", "old"}}, 1000, false),
         audioV1,
         {}},
    };
    for (const TCase& c : cases) {
        const QString path = Write(c.Before);
        TAPEv2Tag tag;
        tag.LoadFromFile(path);
        tag.SetTextFrameText(QStringLiteral("Title"), QStringLiteral("New"));
        tag.SetTextFrameText(QStringLiteral("Comment"), QString());
        tag.DeleteFrameByName(QStringLiteral("Big"));
        ASSERT_EQ(tag.SaveToFile(path), tsDone) << c.Name;
        TAPEv2Tag expected;
        expected.AddTextFrame(QStringLiteral("Title"), QStringLiteral("New"));
        EXPECT_EQ(ReadFileBytes(path), c.Audio + expected.Render() + c.Trailer) << c.Name;
        TAPEv2Tag again;
        ASSERT_EQ(again.LoadFromFile(path), tsDone) << c.Name;
        EXPECT_EQ(again.Version, 2000u);
        EXPECT_EQ(again.FrameCount(), 1) << c.Name;
        EXPECT_EQ(again.FrameExists(QStringLiteral("comment")), -1) << c.Name;
    }
}

TEST_F(APEv2Save, RefusedWritesLeaveTheFileAsItWas)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        int Status;
    } cases[] = {
        {"version 3.000", kAudio + TagBytes({{"A", "1"}}, 3000), tsUnsupportedVersion},
        {"unknown flags", kAudio + TagBytes({{"A", "1"}}, 2000, true, 0x80000008), tsUnsupportedVariant},
        {"reserved bytes set",
         [] {
             QByteArray b = kAudio + TagBytes({{"A", "1"}});
             b[b.size() - 1] = 1;
             return b;
         }(),
         tsNotThisFormat},
    };
    for (const TCase& c : cases) {
        const QString path = Write(c.Bytes);
        TAPEv2Tag tag;
        tag.AddTextFrame(QStringLiteral("Title"), QStringLiteral("x"));
        EXPECT_EQ(tag.SaveToFile(path), c.Status) << c.Name;
        EXPECT_EQ(ReadFileBytes(path), c.Bytes) << c.Name;
    }

    const QByteArray original = kAudio + TagBytes({{"Title", "old"}});
    const QString readOnly = Write(original);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    for (const char* title : {"new", "much longer title than before"}) {
        TAPEv2Tag tag;
        tag.LoadFromFile(readOnly);
        tag.SetTextFrameText(QStringLiteral("Title"), QString::fromLatin1(title));
        EXPECT_NE(tag.SaveToFile(readOnly), tsDone) << title;
        EXPECT_EQ(ReadFileBytes(readOnly), original) << title;
    }
}

TEST_F(APEv2Save, LocatorItemSurvivesSaving)
{
    const QString path = Write(kAudio + TagBytes({{"Title", "a"}, {"Related", "http://example.org/", 4}}));
    TAPEv2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    EXPECT_TRUE(tag.ReadFrameByNameAsText(QStringLiteral("Related")).isEmpty());
    tag.SetTextFrameText(QStringLiteral("Title"), QStringLiteral("longer title"));
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    EXPECT_EQ(ReadFileBytes(path),
              kAudio + TagBytes({{"Title", "longer title"}, {"Related", "http://example.org/", 4}}));
}

TEST_F(APEv2Save, EmptiedTagIsRemovedInsteadOfFailing)
{
    const QByteArray id3v1 = Id3v1("kept");
    const QString path = Write(kAudio + TagBytes({{"Title", "old"}}) + id3v1);
    TAPEv2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    tag.SetTextFrameText(QStringLiteral("Title"), QString());
    EXPECT_EQ(tag.SaveToFile(path), tsDone);
    EXPECT_EQ(ReadFileBytes(path), kAudio + id3v1);
    EXPECT_EQ(tag.SaveToFile(path), tsNothingToWrite);
    EXPECT_EQ(ReadFileBytes(path), kAudio + id3v1);
}

TEST(APEv2Mutagen, ReadsWhatMutagenWritesAndTheOtherWayRound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(MakeMp3(path, 0.5));
    const QByteArray pcm = DecodedPcmHash(path);
    RunPython(QStringLiteral(R"(
import sys
from mutagen.id3 import ID3, TIT2
from mutagen.apev2 import APEv2, APEValue, BINARY
a = APEv2()
a['Title'] = 'Заголовок'
a['Artist'] = 'Ärtist'
a['Year'] = '1999'
a['Cover Art (Front)'] = APEValue(b'front.png\x00' + bytes.fromhex(sys.argv[2]), BINARY)
a.save(sys.argv[1])
t = ID3(); t.add(TIT2(encoding=3, text='v1 title')); t.save(sys.argv[1], v1=2)
)"),
              {path, QString::fromLatin1(kPng.toHex())});
    const QByteArray v1Before = ReadFileBytes(path).right(128);
    ASSERT_TRUE(v1Before.startsWith("TAG"));

    TAPEv2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    EXPECT_EQ(tag.ReadFrameByNameAsText(QStringLiteral("TITLE")), QStringLiteral("Заголовок"));
    EXPECT_EQ(tag.ReadFrameByNameAsText(QStringLiteral("artist")), QStringLiteral("Ärtist"));
    const int cover = tag.FrameExists(QStringLiteral("COVER ART (FRONT)"));
    QByteArray picture;
    TAPEv2PictureFormat format = pfUnknown;
    QString description;
    ASSERT_TRUE(tag.GetPictureFromFrame(cover, picture, format, description));
    EXPECT_EQ(format, pfPNG);
    EXPECT_EQ(picture, kPng);

    tag.SetTextFrameText(QStringLiteral("Title"), QStringLiteral("Новый"));
    tag.SetTextFrameText(QStringLiteral("Year"), QString());
    tag.AddTextFrame(QStringLiteral("Album"), QStringLiteral("Ålbum"));
    ASSERT_TRUE(tag.SetPictureFrame(cover, QByteArray("\xFF\xD8\xFF\xE0jpeg", 8), QStringLiteral("new")));
    ASSERT_EQ(tag.SaveToFile(path), tsDone);

    const TRunResult r = RunPython(QStringLiteral(R"(
import sys, json
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3
a = APEv2(sys.argv[1])
c = a['Cover Art (Front)'].value
print(json.dumps({'keys': sorted(a.keys()), 'title': str(a['Title']), 'album': str(a['album']),
                  'cover': c.hex(), 'v1': ID3(sys.argv[1])['TIT2'].text[0]}))
)"),
                                   {path});
    const QJsonObject o = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    EXPECT_EQ(o[QStringLiteral("title")].toString(), QStringLiteral("Новый"));
    EXPECT_EQ(o[QStringLiteral("album")].toString(), QStringLiteral("Ålbum"));
    EXPECT_EQ(o[QStringLiteral("keys")].toVariant().toStringList(),
              QStringList({QStringLiteral("Album"), QStringLiteral("Artist"), QStringLiteral("Cover Art (Front)"),
                           QStringLiteral("Title")}));
    EXPECT_EQ(o[QStringLiteral("cover")].toString(),
              QString::fromLatin1((QByteArray("new") + '\0' + "\xFF\xD8\xFF\xE0jpeg").toHex()));
    EXPECT_EQ(ReadFileBytes(path).right(128), v1Before);
    EXPECT_EQ(DecodedPcmHash(path), pcm);
}

TEST(APEv2Load, ValueHoldingTagWhereAnId3v1TagWouldStartIsNoId3v1Tag)
{
    // Regression: a value putting "TAG" exactly 128 bytes before the end made the tag we had just written
    // unreadable, the end of it taken for an ID3v1 tag.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.ape"));
    ASSERT_TRUE(WriteFileBytes(path, QByteArray(4000, 'a')));
    const QString value = QStringLiteral("tail TAG") + QString(93, QLatin1Char('y'));
    {
        TAPEv2Tag tag;
        tag.AddTextFrame(QStringLiteral("Title"), value);
        ASSERT_EQ(tag.SaveToFile(path), 0);
    }
    const QByteArray bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.mid(bytes.size() - 128, 3), QByteArray("TAG"));
    TAPEv2Tag back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.ReadFrameByNameAsText(QStringLiteral("Title")), value);
}
