// ID3v2: reading byte-built and mutagen-written tags, frame contents, and writing into MP3, WAV, RF64 and
// AIFF files with the audio bytes untouched.
#include "formats/id3v2/ID3TestBytes.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/id3v2/ID3v2Text.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/CodePage.h"
#include "platform/FileEdit.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

using namespace testing_support;
using namespace id3_bytes;

namespace {

int Load(TID3v2Tag& tag, QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer);
}

QStringList FrameIDs(const TID3v2Tag& tag)
{
    QStringList ids;
    for (int i = 0; i < tag.FrameCount(); ++i)
        ids << QString::fromLatin1(FrameIDText(tag.Frame(i).ID));
    return ids;
}

QByteArray Utf16LEText(const QString& s)
{
    QByteArray b;
    for (QChar c : s) {
        b += char(c.unicode() & 0xFF);
        b += char(c.unicode() >> 8);
    }
    return b;
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A WAV file of silence, its RIFF size as stated.
QByteArray Wav(const QByteArray& extraChunks = {}, const QByteArray& trailing = {})
{
    QByteArray body("WAVE");
    body += "fmt " + LE(16, 4) + LE(1, 2) + LE(2, 2) + LE(44100, 4) + LE(176400, 4) + LE(4, 2) + LE(16, 2);
    body += "data" + LE(4000, 4) + QByteArray(4000, '\x11');
    body += extraChunks;
    return "RIFF" + LE(uint32_t(body.size()), 4) + body + trailing;
}

// mutagen's view of a file's ID3 tag as JSON: {frame key: [text values]} plus version.
QJsonObject MutagenFrames(const QString& path)
{
    const QString script = QStringLiteral(R"(
import sys, json, mutagen
f = mutagen.File(sys.argv[1])
tags = f.tags if f is not None and f.tags is not None else __import__('mutagen.id3', fromlist=['ID3']).ID3(sys.argv[1])
out = {'version': list(tags.version)}
for k, v in tags.items():
    if hasattr(v, 'text'):
        out[k] = [str(x) for x in v.text] if not isinstance(v.text, str) else [v.text]
    elif hasattr(v, 'url'):
        out[k] = [v.url]
    elif hasattr(v, 'data'):
        out[k] = [v.mime, str(len(v.data)), v.desc]
print(json.dumps(out))
)");
    const TRunResult r = RunPython(script, {path});
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
}

class RlimitFsize {
public:
    explicit RlimitFsize(rlim_t limit)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit r = FOld;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~RlimitFsize() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    rlimit FOld{};
};

}   // namespace

// ---------------------------------------------------------------------------------------------------------
// Reading

TEST(ID3v2Read, HeaderAndFrameWalkEdgeCases)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
        QStringList frames;
    };
    const QByteArray tit2 = Frame3("TIT2", B("\0Title", 6));
    const QByteArray tpe1 = Frame3("TPE1", B("\0Artist", 7));
    const Case cases[] = {
        {"version 5 is refused", Tag(5, tit2), tsUnsupportedVersion, {}},
        {"no tag", QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(100, '\0'), tsNoTag, {}},
        {"short header", QByteArray("ID3\x03\x00", 5), tsOtherError, {}},
        {"padding ends the frames", Tag(3, tit2 + tpe1, 64), tsDone, {"TIT2", "TPE1"}},
        {"four stray bytes are stepped over", Tag(3, tit2 + B("\x01\x02\x03\x04", 4) + tpe1), tsDone, {"TIT2", "TPE1"}},
        {"eight stray bytes end reading",
         Tag(3, tit2 + B("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + tpe1),
         tsDone,
         {"TIT2"}},
        {"extended-header flag over a frame", Tag(3, tit2 + tpe1, 0, 0x40), tsDone, {"TIT2", "TPE1"}},
        {"real v2.3 extended header", Tag(3, BE(6, 4) + BE(0, 2) + BE(0, 4) + tit2, 0, 0x40), tsDone, {"TIT2"}},
        {"v2.4 extended header",
         Tag(4, SynchSafe(6) + B("\x01\x00", 2) + Frame4("TIT2", B("\0T", 2)), 0, 0x40),
         tsDone,
         {"TIT2"}},
        {"frame larger than the tag keeps an empty frame",
         Tag(3, QByteArray("TIT2") + BE(0x7FFFFFF, 4) + BE(0, 2) + tpe1),
         tsDone,
         {"TIT2", "TPE1"}},
        {"frame running past the end",
         Tag(3, tit2 + QByteArray("TPE1") + BE(50, 4) + BE(0, 2) + "abc"),
         tsDone,
         {"TIT2", "TPE1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Tag tag;
        EXPECT_EQ(Load(tag, c.bytes), c.status);
        EXPECT_EQ(FrameIDs(tag), c.frames);
    }
    TID3v2Tag tag;
    Load(tag, Tag(3, tit2 + tpe1, 0, 0x40));
    EXPECT_FALSE(tag.ExtendedHeader);
    EXPECT_EQ(tag.GetUnicodeText("TPE1"), QStringLiteral("Artist"));
}

TEST(ID3v2Read, Version22FramesAreRenamedAndPicturesConverted)
{
    const QByteArray pic = B("\x00JPG\x03", 5) + B("cover\0", 6) + QByteArray("\xFF\xD8\xFF\xE0jpegdata", 12);
    const QByteArray body = Frame2("TT2", B("\0Song", 5)) + Frame2("TP1", B("\0Band", 5)) + Frame2("PIC", pic) +
                            Frame2("CRM", B("xyz", 3)) + Frame2("TYE", B("\0001999", 5));
    TID3v2Tag tag;
    ASSERT_EQ(Load(tag, Tag(2, body)), tsDone);
    EXPECT_EQ(tag.MajorVersion, 2);
    EXPECT_EQ(FrameIDs(tag), (QStringList{"TIT2", "TPE1", "APIC", "CRM", "TYER"}));
    QByteArray picture, mime;
    QString description;
    int type = 0;
    ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(2, picture, mime, description, type));
    EXPECT_EQ(mime, QByteArray("image/jpeg"));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(description, QStringLiteral("cover"));
    EXPECT_EQ(picture, QByteArray("\xFF\xD8\xFF\xE0jpegdata", 12));

    // Written back as ID3v2.3: four-letter frames, the unconverted one dropped.
    const QByteArray written = tag.Serialise(0);
    EXPECT_EQ(written[3], '\x03');
    TID3v2Tag again;
    ASSERT_EQ(Load(again, written), tsDone);
    EXPECT_EQ(FrameIDs(again), (QStringList{"TIT2", "TPE1", "APIC", "TYER"}));
    EXPECT_EQ(again.GetUnicodeText("TYER"), QStringLiteral("1999"));
}

TEST(ID3v2Read, FrameFlagsUnsynchronisationAndCompression)
{
    // v2.4 status flag $4000 decodes to tag alter preservation alone.
    TID3v2Tag tag;
    ASSERT_EQ(Load(tag, Tag(4, Frame4("TIT2", B("\0x", 2), 0x4000))), tsDone);
    const TID3v2Frame& f = tag.Frame(0);
    EXPECT_TRUE(f.TagAlterPreservation);
    EXPECT_FALSE(f.FileAlterPreservation || f.ReadOnly || f.Compressed || f.Encrypted || f.GroupingIdentity ||
                 f.Unsynchronised || f.DataLengthIndicator);

    // v2.4: a frame unsynchronised and compressed with a data length indicator.
    const QByteArray text = B("\x00\xFF\xE0 mid \xFF", 9);
    QByteArray zipped(qsizetype(compressBound(uLong(text.size()))), '\0');
    uLongf zl = uLongf(zipped.size());
    compress2(reinterpret_cast<Bytef*>(zipped.data()), &zl, reinterpret_cast<const Bytef*>(text.constData()),
              uLong(text.size()), 9);
    zipped.truncate(qsizetype(zl));
    const QByteArray stored = SynchSafe(uint32_t(text.size())) + ApplyUnsynchronisationBytes(zipped);
    ASSERT_EQ(Load(tag, Tag(4, Frame4("TXXX", stored, 0x000B))), tsDone);
    EXPECT_TRUE(tag.Frame(0).Compressed && tag.Frame(0).Unsynchronised && tag.Frame(0).DataLengthIndicator);
    EXPECT_EQ(tag.Frame(0).DataLengthIndicatorValue, uint32_t(text.size()));
    ASSERT_TRUE(tag.RemoveUnsynchronisationOnAllFrames());
    ASSERT_TRUE(tag.DeCompressAllFrames());
    EXPECT_EQ(tag.Frame(0).Stream, text);

    // Regression: an ID3v2.3 tag is unsynchronised as a whole and its frame sizes count the plain bytes;
    // reading the frames before undoing it lost every frame after the first $FF.
    const QByteArray utf16 = B("\x01\xFF\xFE", 3) + Utf16LEText(QStringLiteral("\u00FF\u00FF")) + B("\0\0", 2);
    const QByteArray plain = Frame3("TIT2", utf16) + Frame3("TPE1", B("\0After", 6));
    ASSERT_EQ(Load(tag, Tag(3, ApplyUnsynchronisationBytes(plain), 0, 0x80)), tsDone);
    EXPECT_EQ(tag.Flags, 0x80);
    EXPECT_FALSE(tag.Unsynchronised) << "the frames are held plain";
    EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("\u00FF\u00FF"));
    EXPECT_EQ(tag.GetUnicodeText("TPE1"), QStringLiteral("After"));

    // Compress / DeCompress round trip; damaged data fails without harm.
    TID3v2Frame frame;
    frame.Stream = QByteArray(1000, 'a');
    ASSERT_TRUE(frame.Compress());
    EXPECT_LT(frame.Stream.size(), 100);
    ASSERT_TRUE(frame.DeCompress());
    EXPECT_EQ(frame.Stream, QByteArray(1000, 'a'));
    frame.Stream = QByteArray("not zlib at all");
    frame.Compressed = true;
    EXPECT_FALSE(frame.DeCompress());
    EXPECT_EQ(frame.Stream, QByteArray("not zlib at all"));
}

TEST(ID3v2Read, ContainersAreWalkedToTheirID3Chunk)
{
    const QByteArray tag = Tag(3, Frame3("TIT2", B("\0In chunk", 9)));
    const QByteArray oddChunk = "LIST" + LE(3, 4) + "abc" + QByteArray(1, '\0');
    QByteArray rf64Body = QByteArray("WAVE") + "ds64" + LE(28, 4) + LE(0, 8) + LE(4000, 8) + LE(0, 8) + LE(0, 4) +
                          "data" + LE(0xFFFFFFFF, 4) + QByteArray(4000, '\x22') + "id3 " + LE(uint32_t(tag.size()), 4) +
                          tag;
    const QByteArray aiffBody =
        QByteArray("AIFF") + "COMM" + BE(18, 4) + QByteArray(18, '\1') + "ID3 " + BE(uint32_t(tag.size()), 4) + tag;
    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
    };
    const Case cases[] = {
        {"RIFF with id3 after an odd chunk", Wav(oddChunk + "id3 " + LE(uint32_t(tag.size()), 4) + tag), tsDone},
        {"RIFF with upper-case ID3 chunk", Wav("ID3 " + LE(uint32_t(tag.size()), 4) + tag), tsDone},
        {"AIFF with lower-case id3 chunk",
         "FORM" + BE(uint32_t(aiffBody.size()), 4) + QByteArray(aiffBody).replace("ID3 ", "id3 "), tsDone},
        {"RIFF without chunk", Wav(), tsNoTag},
        {"RF64 past a 64-bit data chunk", "RF64" + LE(0xFFFFFFFF, 4) + rf64Body, tsDone},
        {"AIFF", "FORM" + BE(uint32_t(aiffBody.size()), 4) + aiffBody, tsDone},
        {"RIFF that is not WAVE", "RIFF" + LE(8, 4) + "AVI " + "id3 " + LE(uint32_t(tag.size()), 4) + tag, tsNoTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Tag t;
        EXPECT_EQ(Load(t, c.bytes), c.status);
        if (c.status == tsDone) {
            EXPECT_EQ(t.GetUnicodeText("TIT2"), QStringLiteral("In chunk"));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Frame contents

TEST(ID3v2Contents, StoredLayoutsAndDecoding)
{
    TID3v2Tag tag;
    const int i = tag.AddFrame("TIT2");
    tag.SetUnicodeText(i, QString());
    EXPECT_EQ(tag.Frame(i).Stream, B("\x01\xFF\xFE\0\0", 5));
    EXPECT_EQ(tag.GetUnicodeText(i), QString());

    struct Case {
        const char* name;
        QByteArray data;
        QString text;
    };
    const Case cases[] = {
        {"8-bit values", B("\0A\0B", 4), QStringLiteral("A\r\nB")},
        {"final terminator dropped", B("\0AB\0", 4), QStringLiteral("AB")},
        {"UTF-16 big-endian mark", B("\x01\xFE\xFF\0A\0B", 7), QStringLiteral("AB")},
        {"UTF-16 values each with a mark",
         B("\x01\xFF\xFE"
           "A\0\0\0\xFF\xFE"
           "B\0\0\0",
           13),
         QStringLiteral("A\r\nB")},
        {"UTF-16BE without mark", B("\x02\0A\0B", 5), QStringLiteral("AB")},
        {"UTF-8", QByteArray("\x03") + QStringLiteral("Жук").toUtf8(), QStringLiteral("Жук")},
        {"unknown encoding is 8-bit text", B("\x07xy", 3), QStringLiteral("\u0007xy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag.Frame(i).Stream = c.data;
        EXPECT_EQ(tag.GetUnicodeText(i), c.text);
    }

    // Comments: written in the Unicode layout, found by description ignoring case; links are case-sensitive.
    const TLanguageID eng = MakeLanguageID("eng");
    ASSERT_TRUE(tag.SetUnicodeComment("COMM", QStringLiteral("the comment"), eng, QString()));
    TLanguageID lang;
    QString description;
    EXPECT_EQ(tag.GetUnicodeComment("COMM", lang, description), QStringLiteral("the comment"));
    EXPECT_EQ(QByteArray(lang.data(), 3), QByteArray("eng"));
    EXPECT_TRUE(description.isEmpty());
    tag.SetUnicodeCommentByDescription(QStringLiteral("Notes"), eng, QStringLiteral("second"));
    QString comment;
    EXPECT_GE(tag.FindUnicodeCommentByDescription(QStringLiteral("NOTES"), lang, comment), 0);
    EXPECT_EQ(comment, QStringLiteral("second"));
    tag.SetUnicodeUserDefinedURLLinkByDescription(QStringLiteral("Home"), "http://a.example/");
    QByteArray url;
    EXPECT_EQ(tag.FindUnicodeUserDefinedURLLinkByDescription(QStringLiteral("home"), url), -1);
    EXPECT_GE(tag.FindUnicodeUserDefinedURLLinkByDescription(QStringLiteral("Home"), url), 0);
    EXPECT_EQ(url, QByteArray("http://a.example/"));

    // A comment whose content carries a big-endian mark still reads.
    tag.Frame(tag.FrameExists("COMM")).Stream = B("\x01"
                                                  "eng\xFF\xFE\0\0\xFE\xFF\0h\0i",
                                                  14);
    EXPECT_EQ(tag.GetUnicodeComment("COMM", lang, description), QStringLiteral("hi"));

    const int p = tag.AddFrame("POPM");
    tag.SetPopularimeter(p, "me@x", 196, 0);
    EXPECT_EQ(tag.Frame(p).Stream, B("me@x\0\xC4", 6));
    const int t = tag.AddFrame("TDRC");
    tag.SetTime(t, QDateTime(QDate(2009, 3, 5), QTime(7, 8, 9)));
    EXPECT_EQ(tag.Frame(t).Stream, QByteArray(1, '\0') + "2009-03-05T07:08:09");
    EXPECT_EQ(tag.GetTime(t), QDateTime(QDate(2009, 3, 5), QTime(7, 8, 9)));

    // Setters on a compressed frame write plain data and drop the format flags.
    tag.Frame(i).Compressed = tag.Frame(i).DataLengthIndicator = tag.Frame(i).Unsynchronised = true;
    tag.SetUnicodeText(i, QStringLiteral("plain"));
    EXPECT_FALSE(tag.Frame(i).Compressed || tag.Frame(i).DataLengthIndicator || tag.Frame(i).Unsynchronised);

    // Rarer frames round-trip through their own getters.
    const int s = tag.AddFrame("SEBR");
    tag.SetSEBR(s, "~192");
    EXPECT_DOUBLE_EQ(tag.GetSEBR(s), 192.0);
    const int c = tag.AddFrame("SMPC");
    tag.SetSampleCache(c, QByteArray(300, '\x05'), 1, 2);
    uint8_t version = 0;
    uint32_t channels = 0;
    EXPECT_EQ(tag.GetSampleCache(c, false, version, channels), QByteArray(300, '\x05'));
    EXPECT_EQ(channels, 2u);
    const int l = tag.AddFrame("TIPL");
    tag.SetUnicodeListFrame(l, {QStringLiteral("mix=Ann"), QStringLiteral("guitar=Bob")});
    QStringList list;
    ASSERT_TRUE(tag.GetUnicodeListFrame(l, list));
    EXPECT_EQ(list, (QStringList{QStringLiteral("mix=Ann"), QStringLiteral("guitar=Bob")}));
}

// Every setter's layout in each of its encodings: a description ends in its terminator, the last string
// only in UTF-16; an index outside the list changes nothing.
TEST(ID3v2Contents, SettersStoreEachEncodingInItsLayout)
{
    const QString codePage = CodePageName(AnsiCodePage());
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("1251")));
    TID3v2Tag tag;
    const int i = tag.AddFrame("TXXX");
    const TLanguageID eng = MakeLanguageID("eng");
    const QString d = QStringLiteral("d"), v = QStringLiteral("\u0416");   // Ж: 8-bit 0xC6, UTF-8 D0 96
    const QByteArray u16d = B("\xFF\xFE"
                              "d\0\0\0",
                              6),
                     u16v = B("\xFF\xFE\x16\x04\0\0", 6);
    struct Case {
        const char* name;
        std::function<bool()> set;
        QByteArray stored;
    };
    const Case cases[] = {
        {"text, UTF-16", [&] { return tag.SetUnicodeText(i, v); }, "\x01" + u16v},
        {"text, 8-bit", [&] { return tag.SetText(i, v); }, B("\0\xC6", 2)},
        {"text, UTF-8", [&] { return tag.SetUTF8Text(i, v); }, B("\x03\xD0\x96", 3)},
        {"values, UTF-16",
         [&] {
             return tag.SetUnicodeTextMultiple(i, {d, v});
         },
         B("\x01\xFF\xFE"
           "d\0\0\0\x16\x04\0\0",
           11)},
        {"content, UTF-16", [&] { return tag.SetUnicodeContent(i, v, eng, d); },
         "\x01"
         "eng" +
             u16d + u16v},
        {"content, 8-bit", [&] { return tag.SetContent(i, v, eng, d); }, B("\0engd\0\xC6", 7)},
        {"content, UTF-8", [&] { return tag.SetUTF8Content(i, v, eng, d); },
         B("\x03"
           "engd\0\xD0\x96",
           8)},
        {"link, UTF-16", [&] { return tag.SetUnicodeUserDefinedURLLink(i, "u", d); }, "\x01" + u16d + "u"},
        {"link, 8-bit", [&] { return tag.SetUserDefinedURLLink(i, "u", d); }, B("\0d\0u", 4)},
        {"link, UTF-8", [&] { return tag.SetUTF8UserDefinedURLLink(i, "u", d); },
         B("\x03"
           "d\0u",
           4)},
        {"user text, UTF-16", [&] { return tag.SetUnicodeUserDefinedTextInformation(i, d, v); }, "\x01" + u16d + u16v},
        {"user text, 8-bit", [&] { return tag.SetUserDefinedTextInformation(i, d, v); }, B("\0d\0\xC6", 4)},
        {"user text, UTF-8", [&] { return tag.SetUTF8UserDefinedTextInformation(i, d, v); },
         B("\x03"
           "d\0\xD0\x96",
           5)},
        {"user values, UTF-16",
         [&] {
             return tag.SetUnicodeUserDefinedTextInformationMultiple(i, d, {v, d});
         },
         "\x01" + u16d +
             B("\xFF\xFE\x16\x04\0\0"
               "d\0\0\0",
               10)},
        {"picture", [&] { return tag.SetUnicodeCoverPictureFromStream(i, d, "P", "image/png", 3); },
         "\x01"
         "image/png" +
             B("\0\x03", 2) + u16d + "P"},
        {"list",
         [&] {
             return tag.SetUnicodeListFrame(i, {QStringLiteral("a=b"), QStringLiteral("c")});
         },
         B("\x01\xFF\xFE"
           "a\0\0\0b\0\0\0c\0\0\0\0\0",
           17)},
        {"UFID", [&] { return tag.SetUFID(i, "o", "id"); }, B("o\0id", 4)},
        {"play count", [&] { return tag.SetPlayCount(i, 0x01020304); }, B("\x01\x02\x03\x04", 4)},
        {"length", [&] { return tag.SetTLEN(i, 1234); },
         B("\0"
           "1234",
           5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag.Frame(i).Stream = "old";
        EXPECT_TRUE(c.set());
        EXPECT_EQ(tag.Frame(i).Stream, c.stored);
    }
    EXPECT_FALSE(tag.SetUnicodeText(1, v));
    EXPECT_FALSE(tag.SetUnicodeContent(-1, v, eng, d));
    EXPECT_EQ(tag.FrameCount(), 1);

    // Finding by description, owner or e-mail: TXXX and UFID ignore case, custom frames and POPM do not; a
    // search that fails leaves what it would fill alone.
    tag.SetUnicodeTXXXByDescription(QStringLiteral("Mood"), QStringLiteral("calm"));
    ASSERT_TRUE(tag.SetUFIDByOwnerIdentifier("http://Owner", "42"));
    ASSERT_TRUE(tag.SetPopularimeterByEmail("a@b", 5, 7));
    ASSERT_EQ(tag.FrameCount(), 4);
    QString text = QStringLiteral("kept");
    EXPECT_EQ(tag.FindTXXXByDescription(QStringLiteral("nothing"), text), -1);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(tag.FindTXXXByDescription(QStringLiteral("MOOD"), text), 1);
    EXPECT_EQ(text, QStringLiteral("calm"));
    EXPECT_EQ(tag.FindCustomFrame("TXXX", QStringLiteral("MOOD")), -1);
    EXPECT_EQ(tag.FindCustomFrame("TXXX", QStringLiteral("Mood")), 1);
    QByteArray ident;
    EXPECT_EQ(tag.FindUFIDByOwnerIdentifier("HTTP://OWNER", ident), 2);
    EXPECT_EQ(ident, QByteArray("42"));
    uint8_t rating = 0;
    uint32_t count = 0;
    EXPECT_EQ(tag.FindPopularimeter("A@B", rating, count), -1);
    EXPECT_EQ(tag.FindPopularimeter("a@b", rating, count), 3);
    EXPECT_EQ(rating, 5);
    EXPECT_EQ(count, 7u);
    tag.SetUnicodeTXXXByDescription(QStringLiteral("mood"), QStringLiteral("loud"));
    EXPECT_EQ(tag.FrameCount(), 4);
    SetAnsiCodePage(codePage);
}

// Files written by mutagen in every text encoding, several values, comments and lyrics with language and
// description, a picture, large padding and none: our getters give mutagen's values.
TEST(ID3v2Contents, MutagenWrittenTagsReadTheSame)
{
    QTemporaryDir dir;
    const QString script = QStringLiteral(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCOM, COMM, USLT, APIC, TXXX, WXXX
path, version, pad = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
open(path, 'wb').write(b'\xff\xfb\x90\x00' + b'\x00' * 413)
t = ID3()
t.add(TIT2(encoding=1, text=['Заголовок']))
t.add(TPE1(encoding=3 if version == 4 else 1, text=['First', 'Second']))
t.add(TALB(encoding=0, text=['Album']))
if version == 4:
    t.add(TCOM(encoding=2, text=['Big Endian']))
t.add(COMM(encoding=1, lang='rus', desc='desc', text=['Комментарий']))
t.add(USLT(encoding=3 if version == 4 else 1, lang='eng', desc='', text='line 1\nline 2'))
t.add(TXXX(encoding=1, desc='KEY', text=['value']))
t.add(WXXX(encoding=1, desc='', url='http://example.com/'))
t.add(APIC(encoding=1, mime='image/png', type=3, desc='front', data=b'\x89PNG' + b'\x01' * 2000))
t.save(path, v2_version=version, padding=lambda info: pad)
)");
    for (const int version : {3, 4}) {
        for (const int padding : {0, 20000}) {
            SCOPED_TRACE(QStringLiteral("v2.%1 padding %2").arg(version).arg(padding).toStdString());
            const QString path = dir.filePath(QStringLiteral("m%1_%2.mp3").arg(version).arg(padding));
            RunPython(script, {path, QString::number(version), QString::number(padding)});
            TID3v2Tag tag;
            ASSERT_EQ(tag.LoadFromFile(path), tsDone);
            EXPECT_EQ(tag.MajorVersion, version);
            EXPECT_EQ(tag.GetUnicodeText("TIT2"), QStringLiteral("Заголовок"));
            // mutagen joins ID3v2.3 values with "/" and reads them back as one.
            EXPECT_EQ(tag.GetUnicodeText("TPE1"),
                      version == 4 ? QStringLiteral("First\r\nSecond") : QStringLiteral("First/Second"));
            EXPECT_EQ(tag.GetUnicodeText("TALB"), QStringLiteral("Album"));
            if (version == 4) {
                EXPECT_EQ(tag.GetUnicodeText("TCOM"), QStringLiteral("Big Endian"));
            }
            TLanguageID lang;
            QString description;
            EXPECT_EQ(tag.GetUnicodeComment("COMM", lang, description), QStringLiteral("Комментарий"));
            EXPECT_EQ(QByteArray(lang.data(), 3), QByteArray("rus"));
            EXPECT_EQ(description, QStringLiteral("desc"));
            EXPECT_EQ(tag.GetUnicodeLyrics("USLT", lang, description), QStringLiteral("line 1\nline 2"));
            QString text;
            EXPECT_GE(tag.FindTXXXByDescription(QStringLiteral("key"), text), 0);
            EXPECT_EQ(text, QStringLiteral("value"));
            EXPECT_EQ(tag.GetUnicodeUserDefinedURLLink("WXXX", description), QByteArray("http://example.com/"));
            QByteArray picture, mime;
            int type = 0;
            ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(tag.FrameExists("APIC"), picture, mime, description, type));
            EXPECT_EQ(mime, QByteArray("image/png"));
            EXPECT_EQ(description, QStringLiteral("front"));
            EXPECT_EQ(picture.size(), 2004);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Writing

class ID3v2Write : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FMp3 = FDir.filePath(QStringLiteral("song.mp3"));
        ASSERT_TRUE(MakeMp3(FMp3, 1.0, {QStringLiteral("-b"), QStringLiteral("128")}));
        FAudio = ReadFileBytes(FMp3);
    }
    // An MP3 whose tag is exactly OldSize bytes (one TXXX frame and padding).
    QString WithTag(int oldSize)
    {
        const QByteArray frame = Frame3("TXXX", B("\0k\0v", 4));
        const QByteArray tag = Tag(3, frame, int(oldSize - 10 - frame.size()));
        EXPECT_EQ(tag.size(), oldSize);
        QString path = FDir.filePath(QStringLiteral("tagged%1.mp3").arg(oldSize));
        WriteFileBytes(path, tag + FAudio);
        return path;
    }
    // A tag whose size without padding is Size bytes.
    static void FillTo(TID3v2Tag& tag, int size)
    {
        const int i = tag.AddFrame("TXXX");
        tag.SetRawText(i, QByteArray(size - 10 - 10, 'x'));
    }
    QTemporaryDir FDir;
    QString FMp3;
    QByteArray FAudio;
};

TEST_F(ID3v2Write, InPlaceWhenTheNewTagFits)
{
    const QString path = WithTag(5000);
    TID3v2Tag tag;
    FillTo(tag, 4000);
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    EXPECT_EQ(QFileInfo(path).size(), 5000 + FAudio.size());
    EXPECT_EQ(tag.PaddingSize, 1000u);
    EXPECT_EQ(HashRange(path, 5000), HashRange(FMp3));
    EXPECT_EQ(Entries(FDir.path()).size(), 2);
}

TEST_F(ID3v2Write, RewrittenWithPaddingWhenItDoesNot)
{
    const QString path = WithTag(5000);
    TID3v2Tag tag;
    FillTo(tag, 6000);
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    // The old frames took 24 bytes: the padding is what the tag grew by, so that the same growth fits next time.
    const uint32_t padding = 6000 - 24;
    EXPECT_EQ(tag.PaddingSize, padding);
    EXPECT_EQ(QFileInfo(path).size(), 6000 + padding + FAudio.size());
    EXPECT_EQ(HashRange(path, 6000 + padding), HashRange(FMp3));
    EXPECT_EQ(Entries(FDir.path()).size(), 2) << "no temporary file stays behind";

    // A file without a tag gets the tag plus 4096 bytes of padding in front of its audio.
    TID3v2Tag fresh;
    fresh.SetUnicodeText("TIT2", QStringLiteral("New"));
    const int n = fresh.CalculateTagSize(0);
    ASSERT_EQ(fresh.SaveToFile(FMp3), tsDone);
    EXPECT_EQ(HashRange(FMp3, n + 4096), HashRange(path, 6000 + padding));
    const QJsonObject m = MutagenFrames(FMp3);
    EXPECT_EQ(m.value("TIT2").toArray().first().toString(), QStringLiteral("New"));
    EXPECT_TRUE(testing_support::Run(RequireTool("ffmpeg"), {"-v", "error", "-i", FMp3, "-f", "null", "-"})
                    .Output.trimmed()
                    .isEmpty());
}

// A rewrite left 4 KiB of padding whatever the file, so an edit that grew the tag again by as much copied the
// whole file again. The padding now follows the audio (1%) and the growth, so the next growth is in place.
TEST_F(ID3v2Write, SecondComparableGrowthOfTheTagIsWrittenInPlace)
{
    struct TCase {
        const char* Name;
        qint64 Audio;       // bytes after the tag
        int Growth;         // the first edit adds a frame of this size
        uint32_t Padding;   // what the rewrite leaves
        int Second;         // the next edit adds a frame of this size, in place
    };
    const TCase cases[] = {
        {"short song, the growth decides", 16000, 12000, 12000, 12000},
        {"long song, 1% of the audio decides", 3000000, 6000, 30000, 25000},
        {"a huge growth, at most 1 MiB", 16000, 1536 * 1024, 1024 * 1024, 1024 * 1024},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = FDir.filePath(QStringLiteral("grow.mp3"));
        QByteArray audio = FAudio.left(c.Audio);
        audio.append(QByteArray(c.Audio - audio.size(), '\x55'));
        const QByteArray frame = Frame3("TXXX", B("\0k\0v", 4));
        ASSERT_TRUE(WriteFileBytes(path, Tag(3, frame, 0) + audio));
        const QByteArray audioHash = HashRange(path, 10 + frame.size());

        TID3v2Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        tag.SetRawText(tag.AddFrame("TXXX"), QByteArray(c.Growth - 10, 'a'));
        ASSERT_EQ(tag.SaveToFile(path), tsDone);
        EXPECT_EQ(tag.PaddingSize, c.Padding);
        const qint64 size = QFileInfo(path).size();
        EXPECT_EQ(HashRange(path, size - c.Audio), audioHash);

        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        TID3v2Tag next;
        ASSERT_EQ(next.LoadFromFile(path), tsDone);
        next.SetRawText(next.AddFrame("COMM"), QByteArray(c.Second - 10, 'b'));
        ASSERT_EQ(next.SaveToFile(path), tsDone);
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the second growth copied the file again";
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_EQ(HashRange(path, size - c.Audio), audioHash);
    }
}

// Where the file system shares blocks between files (a btrfs or XFS folder in LYREVANE_REFLINK_DIR), a rewrite
// puts the audio at the same offset within a 4 KiB block as before, so that its blocks can be shared; elsewhere
// the padding is what the growth asks for and nothing more.
TEST_F(ID3v2Write, RewriteKeepsTheAudioOffsetWithinABlockWhereBlocksCanBeShared)
{
    const QString reflinkDir = qEnvironmentVariable("LYREVANE_REFLINK_DIR");
    QTemporaryDir folder(reflinkDir.isEmpty() ? FDir.filePath(QStringLiteral("plain-XXXXXX"))
                                              : reflinkDir + QStringLiteral("/id3-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("song.mp3"));
    const QByteArray frame = Frame3("TXXX", B("\0k\0v", 4));
    const QByteArray old = Tag(3, frame, 5000 - 10 - int(frame.size()));
    ASSERT_TRUE(WriteFileBytes(path, old + FAudio));
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    tag.SetRawText(tag.AddFrame("TXXX"), QByteArray(6000, 'a'));
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    const qint64 audioStart = QFileInfo(path).size() - FAudio.size();
    EXPECT_EQ(HashRange(path, audioStart), HashRange(FMp3));
    if (reflinkDir.isEmpty())
        EXPECT_EQ(tag.PaddingSize, 6010u) << "the growth, with no alignment";
    else
        EXPECT_EQ((audioStart - 5000) % 4096, 0);
}

TEST_F(ID3v2Write, NothingOrOnlyEmptyFramesLeaveTheFileAlone)
{
    const QByteArray before = ReadFileBytes(FMp3);
    TID3v2Tag tag;
    EXPECT_EQ(tag.SaveToFile(FMp3), tsNothingToWrite);
    tag.AddFrame("TIT2");
    EXPECT_EQ(tag.SaveToFile(FMp3), tsAllEmpty);
    EXPECT_EQ(ReadFileBytes(FMp3), before);
}

TEST_F(ID3v2Write, Version24StaysAndMutagenReadsEveryFrameBack)
{
    TID3v2Tag tag;
    tag.MajorVersion = 4;
    tag.SetUnicodeText("TIT2", QStringLiteral("Титул"));
    tag.SetUnicodeTextMultiple("TPE1", {QStringLiteral("One"), QStringLiteral("Two")});
    tag.SetUnicodeComment("COMM", QStringLiteral("c"), MakeLanguageID("eng"), QString());
    tag.SetUnicodeUserDefinedURLLink("WXXX", "http://u.example/", QString());
    const int a = tag.AddFrame("APIC");
    tag.SetUnicodeCoverPictureFromStream(a, QStringLiteral("d"), QByteArray(3000, '\x7F'), "image/jpeg", 3);
    const int z = tag.AddFrame("TXXX");
    tag.SetUnicodeUserDefinedTextInformation(z, QStringLiteral("zipped"), QString(500, QLatin1Char('z')));
    tag.Frame(z).Compress();
    ASSERT_EQ(tag.SaveToFile(FMp3), tsDone);
    const QJsonObject m = MutagenFrames(FMp3);
    EXPECT_EQ(m.value("version").toArray().at(1).toInt(), 4);
    EXPECT_EQ(m.value("TIT2").toArray().first().toString(), QStringLiteral("Титул"));
    EXPECT_EQ(m.value("TPE1").toArray().size(), 2);
    EXPECT_EQ(m.value("COMM::eng").toArray().first().toString(), QStringLiteral("c"));
    EXPECT_EQ(m.value("WXXX:").toArray().first().toString(), QStringLiteral("http://u.example/"));
    EXPECT_EQ(m.value("APIC:d").toArray().at(1).toString(), QStringLiteral("3000"));
    EXPECT_EQ(m.value("TXXX:zipped").toArray().first().toString(), QString(500, QLatin1Char('z')));
}

TEST_F(ID3v2Write, WavChunkIsAddedEnlargedAndKeepsTrailingBytes)
{
    const QString wav = FDir.filePath(QStringLiteral("a.wav"));
    const QByteArray trailing("TRAILING-JUNK", 13);
    const QByteArray original = Wav({}, trailing);
    WriteFileBytes(wav, original);
    TID3v2Tag tag;
    tag.SetUnicodeText("TIT2", QStringLiteral("Wave"));
    const int n = tag.CalculateTagSize(0);
    ASSERT_EQ(tag.SaveToFile(wav), tsDone);
    QByteArray now = ReadFileBytes(wav);
    const uint32_t chunk = uint32_t(n + 4096 + ((n + 4096) & 1));
    EXPECT_EQ(now.mid(4, 4), LE(uint32_t(original.size() - trailing.size() - 8 + 8 + chunk), 4));
    EXPECT_EQ(now.left(original.size() - trailing.size()).mid(8),
              original.left(original.size() - trailing.size()).mid(8));
    EXPECT_TRUE(now.endsWith(trailing));

    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(wav), tsDone);
    EXPECT_EQ(back.GetUnicodeText("TIT2"), QStringLiteral("Wave"));

    // A tag too big for the chunk enlarges it; the data chunk is untouched.
    back.SetRawText("TXXX", QByteArray(9000, 'y'));
    ASSERT_EQ(back.SaveToFile(wav), tsDone);
    now = ReadFileBytes(wav);
    EXPECT_EQ(qFromLittleEndian<quint32>(now.constData() + 4), uint32_t(now.size() - 8 - trailing.size()));
    EXPECT_EQ(now.mid(12, 4032), original.mid(12, 4032));
    EXPECT_TRUE(now.endsWith(trailing));
    const QJsonObject m = MutagenFrames(wav);
    EXPECT_EQ(m.value("TIT2").toArray().first().toString(), QStringLiteral("Wave"));
    EXPECT_EQ(Entries(FDir.path()).size(), 2);
}

TEST_F(ID3v2Write, AiffAndRf64GetTheirChunks)
{
    const QString aiff = FDir.filePath(QStringLiteral("a.aiff"));
    ASSERT_TRUE(
        testing_support::Run(RequireTool("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", aiff}).Ok());
    const QByteArray pcm = DecodedPcmHash(aiff);
    TID3v2Tag tag;
    tag.SetUnicodeText("TALB", QStringLiteral("Aiff album"));
    ASSERT_EQ(tag.SaveToFile(aiff), tsDone);
    EXPECT_EQ(MutagenFrames(aiff).value("TALB").toArray().first().toString(), QStringLiteral("Aiff album"));
    EXPECT_EQ(DecodedPcmHash(aiff), pcm);

    const QString rf64 = FDir.filePath(QStringLiteral("b.wav"));
    QByteArray body = QByteArray("WAVE") + "ds64" + LE(28, 4) + LE(0, 8) + LE(4000, 8) + LE(0, 8) + LE(0, 4) + "fmt " +
                      LE(16, 4) + LE(1, 2) + LE(2, 2) + LE(44100, 4) + LE(176400, 4) + LE(4, 2) + LE(16, 2) + "data" +
                      LE(0xFFFFFFFF, 4) + QByteArray(4000, '\x33');
    body.replace(12, 8, LE(uint64_t(body.size()), 8));   // the 64-bit RIFF size in ds64
    WriteFileBytes(rf64, "RF64" + LE(0xFFFFFFFF, 4) + body);
    ASSERT_EQ(tag.SaveToFile(rf64), tsDone);
    const QByteArray now = ReadFileBytes(rf64);
    EXPECT_EQ(now.mid(4, 4), LE(0xFFFFFFFF, 4));
    EXPECT_EQ(uint64_t(now.size() - 8), qFromLittleEndian<quint64>(now.constData() + 20));
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(rf64), tsDone);
    EXPECT_EQ(back.GetUnicodeText("TALB"), QStringLiteral("Aiff album"));
}

// A failed save changes nothing: read-only files, files another writer holds, and a disk that fills up
// while the new file is written.
TEST_F(ID3v2Write, FailuresLeaveTheFileByteForByte)
{
    const QString path = WithTag(100);
    const QByteArray before = ReadFileBytes(path);
    TID3v2Tag tag;
    FillTo(tag, 60);   // fits in place

    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_EQ(tag.SaveToFile(path), tsFileError);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Another writer holds the file past our wait.
    SetFileLockWait(100);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(tag.SaveToFile(path), tsFileError);
    ::close(fd);
    SetFileLockWait(10000);

    TID3v2Tag big;
    FillTo(big, 20000);
    {
        RlimitFsize limit(rlim_t(before.size()));
        EXPECT_EQ(big.SaveToFile(path), tsWriteError);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(Entries(FDir.path()).size(), 2);
}

TEST(ID3v2Text, StringsEndAtTheirTerminatorInEveryEncoding)
{
    struct TCase {
        const char* Name;
        uint8_t Encoding;
        QByteArray Data;
        QString Text;
        qsizetype PosAfter;
        bool BigEndianAfter;
    };
    const TCase cases[] = {
        {"LE mark, terminated, more behind", 1,
         B("\xFF\xFE"
           "A\0B\0\0\0"
           "C\0",
           10),
         QStringLiteral("AB"), 8, false},
        {"BE mark", 1, B("\xFE\xFF\0A\0B\0\0", 8), QStringLiteral("AB"), 8, true},
        {"no mark reads little-endian", 1, B("\x16\x04\0\0", 4), QStringLiteral("\u0416"), 4, false},
        {"UTF-16BE without mark", 2, B("\x04\x16", 2), QStringLiteral("\u0416"), 2, true},
        {"no terminator", 1,
         B("\xFF\xFE"
           "A\0B\0",
           6),
         QStringLiteral("AB"), 6, false},
        {"odd last byte belongs to no character", 1,
         B("\xFF\xFE"
           "A\0B",
           5),
         QStringLiteral("A"), 5, false},
        {"empty value", 1,
         B("\xFF\xFE\0\0"
           "A\0",
           6),
         QString(), 4, false},
        {"zero byte inside a character is no terminator", 1, B("\0\x04\0\0", 4), QStringLiteral("\u0400"), 4, false},
        {"UTF-8", 3, B("\xD0\x96x\0y", 5), QStringLiteral("\u0416x"), 4, false},
    };
    for (const TCase& c : cases) {
        qsizetype pos = 0;
        bool big = false;
        EXPECT_EQ(DecodeID3String(c.Encoding, c.Data.constData(), c.Data.size(), pos, big), c.Text) << c.Name;
        EXPECT_EQ(pos, c.PosAfter) << c.Name;
        if (c.Encoding != 3) {
            EXPECT_EQ(big, c.BigEndianAfter) << c.Name;
        }
    }
    const QByteArray two = B("\xFF\xFE"
                             "A\0\0\0"
                             "\xFF\xFE"
                             "B\0\0\0",
                             12);
    EXPECT_EQ(DecodeID3TextValues(1, two.constData(), two.size(), 0), QStringLiteral("A\r\nB"));
    EXPECT_EQ(Utf16WithMark(QStringLiteral("\u0416")), B("\xFF\xFE\x16\x04\0\0", 6));
    EXPECT_EQ(Utf16LE(QStringLiteral("A"), false), B("A\0", 2));
}

namespace {

int LoadSkippingPictures(TID3v2Tag& tag, QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer, TPictureData::Skip);
}

}   // namespace

// Reading for a listing steps over picture data; every other frame must come out exactly as a full read gives
// it, wherever the picture stands and however the tag ends.
TEST(ID3v2Listing, SkippingPicturesKeepsEveryOtherFrame)
{
    const QByteArray picture = B("\0image/jpeg\0\x03\0", 14) + QByteArray(20000, '\xAB');
    const QByteArray title3 = Frame3("TIT2", B("\0Title", 6));
    const QByteArray artist3 = Frame3("TPE1", B("\0Artist", 7));
    const QByteArray lyrics3 = Frame3("USLT", B("\0eng\0", 5) + QByteArray(9000, 'l'));
    const QByteArray title4 = Frame4("TIT2", B("\x03Title", 6));
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        bool Skipped;
    };
    const QByteArray full3 = Tag(3, title3 + Frame3("APIC", picture) + artist3 + lyrics3, 3000);
    const TCase cases[] = {
        {"picture between text frames", full3, true},
        {"picture first, no padding", Tag(3, Frame3("APIC", picture) + title3 + artist3), true},
        {"picture last", Tag(3, title3 + artist3 + Frame3("APIC", picture), 100), true},
        {"version 2.4",
         Tag(4,
             title4 + Frame4("APIC", picture) +
                 Frame4("TPE1", B("\x03"
                                  "Artist",
                                  7)),
             10),
         true},
        {"small picture read with the frames before it",
         Tag(3, title3 + Frame3("APIC", B("\0image/png\0\x03\0xy", 14)) + artist3), false},
        {"file cut inside the picture", full3.left(title3.size() + 10 + 5000), false},
        {"file cut inside the lyrics", full3.left(full3.size() - 3000 - 4000), true},
        {"whole-tag unsynchronisation is read whole", Tag(3, title3 + Frame3("APIC", picture) + artist3, 0, 0x80),
         false},
        {"compressed picture is read", Tag(3, title3 + Frame3("APIC", BE(14, 4) + B("x", 1), 0x0080) + artist3), false},
    };
    for (const TCase& c : cases) {
        TID3v2Tag whole, listing;
        const int wholeStatus = Load(whole, c.Bytes);
        EXPECT_EQ(LoadSkippingPictures(listing, c.Bytes), wholeStatus) << c.Name;
        EXPECT_EQ(listing.PicturesSkipped, c.Skipped) << c.Name;
        ASSERT_EQ(FrameIDs(listing), FrameIDs(whole)) << c.Name;
        for (int i = 0; i < whole.FrameCount(); ++i) {
            if (c.Skipped && FrameIDText(whole.Frame(i).ID) == "APIC") {
                EXPECT_TRUE(listing.Frame(i).Stream.isEmpty()) << c.Name;
                continue;
            }
            EXPECT_EQ(listing.Frame(i).Stream, whole.Frame(i).Stream) << c.Name << " frame " << i;
        }
    }
}

TEST(ID3v2Listing, TagReadWithoutPicturesIsNeverSaved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    const QByteArray tag =
        Tag(3, Frame3("TIT2", B("\0Old", 4)) + Frame3("APIC", B("\0image/jpeg\0\x03\0", 14) + QByteArray(9000, 'p')),
            500);
    ASSERT_TRUE(WriteFileBytes(path, tag + QByteArray(4000, '\xFF')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TID3v2Tag listing;
    ASSERT_EQ(listing.LoadFromStream(file, TPictureData::Skip), tsDone);
    file.close();
    ASSERT_TRUE(listing.PicturesSkipped);
    listing.SetUnicodeText("TIT2", QStringLiteral("New"));
    const QByteArray before = ReadFileBytes(path);
    EXPECT_EQ(listing.SaveToFile(path), tsOtherError);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(listing.Serialise(0).isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Tags other programs write that the walk used to stop in, losing every frame after the stop on a save.

namespace {

// An ID3v2.4 frame whose size is a plain 32-bit number, as a widespread writer stores it.
QByteArray Frame4Plain(const char* id, const QByteArray& data)
{
    return QByteArray(id, 4) + BE(uint32_t(data.size()), 4) + BE(0, 2) + data;
}

}   // namespace

TEST_F(ID3v2Write, Version24TagWithPlainFrameSizesIsReadWholeAndKeptOnSave)
{
    // Sizes above 127 differ between the two forms: 200 and 300 bytes, one with a high bit set (0x80 = 128+).
    const QByteArray picture = B("\0image/jpeg\0\3\0", 14) + QByteArray(186, '\x55');
    const QByteArray comment = B("\3eng\0", 5) + QByteArray(295, 'c');
    const QByteArray body = Frame4Plain("TIT2", B("\3Title", 6)) + Frame4Plain("APIC", picture) +
                            Frame4Plain("COMM", comment) + Frame4Plain("TALB", B("\3Album", 6));
    const QString path = FDir.filePath(QStringLiteral("plain.mp3"));
    ASSERT_TRUE(WriteFileBytes(path, Tag(4, body, 64) + FAudio));

    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), tsDone);
    EXPECT_EQ(FrameIDs(tag), (QStringList{"TIT2", "APIC", "COMM", "TALB"}));
    EXPECT_TRUE(tag.ReadWhole);
    EXPECT_EQ(tag.GetUnicodeText("TALB"), QStringLiteral("Album"));

    tag.SetUnicodeText("TIT2", QStringLiteral("New title"));
    ASSERT_EQ(tag.SaveToFile(path), tsDone);
    const QJsonObject m = MutagenFrames(path);
    EXPECT_EQ(m.value("TIT2").toArray().first().toString(), QStringLiteral("New title"));
    EXPECT_EQ(m.value("TALB").toArray().first().toString(), QStringLiteral("Album"));
    EXPECT_EQ(m.value("APIC:").toArray().at(1).toString(), QStringLiteral("186"));
    EXPECT_EQ(DecodedPcmHash(path), DecodedPcmHash(FMp3));
}

TEST_F(ID3v2Write, TagWhoseFrameWalkStopsOnBytesThatAreNoPaddingIsNeverSaved)
{
    struct TCase {
        const char* Name;
        QByteArray Body;
        bool Whole;
    };
    const QByteArray title = Frame3("TIT2", B("\0Title", 6));
    const TCase cases[] = {
        {"padding after the frames", title, true},
        {"junk where the next frame should start", title + "!!junk!!" + Frame3("TALB", B("\0Lost", 5)), false},
        {"a frame running past the tag", title + Frame3("TALB", QByteArray(400, 'a')).left(60), false},
        {"a frame header cut by the tag's end", title + QByteArray("TAL"), false},
        {"four stray bytes between frames", title + "\x01\x02\x03\x04" + Frame3("TALB", B("\0Kept", 5)), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = FDir.filePath(QStringLiteral("walk.mp3"));
        const QByteArray original = Tag(3, c.Body, c.Whole ? 32 : 0) + FAudio;
        ASSERT_TRUE(WriteFileBytes(path, original));
        TID3v2Tag tag;
        ASSERT_EQ(tag.LoadFromFile(path), tsDone);
        EXPECT_EQ(tag.ReadWhole, c.Whole);
        tag.SetUnicodeText("TIT2", QStringLiteral("Changed"));
        SetFileErrorText(QString());
        EXPECT_EQ(tag.SaveToFile(path), c.Whole ? tsDone : tsExamineError);
        if (!c.Whole) {
            EXPECT_TRUE(FileErrorText().contains(QStringLiteral("could not be read whole")));
            EXPECT_EQ(ReadFileBytes(path), original);
        }
    }
}

// A tag of nothing but empty frames made millions of frame objects; the walk now stops at a bound and the tag
// is refused for saving, instead of being saved without what lay beyond the bound.
TEST(ID3v2Read, HugeTagOfEmptyFramesIsBoundedAndNeverSaved)
{
    QByteArray body;
    const QByteArray empty = Frame3("TXXX", {});
    body.reserve(150000 * empty.size());
    for (int i = 0; i < 150000; ++i)
        body += empty;
    TID3v2Tag tag;
    ASSERT_EQ(Load(tag, Tag(3, body)), tsDone);
    EXPECT_LE(tag.FrameCount(), 100000);
    EXPECT_FALSE(tag.ReadWhole);
}

// Some writers leave the RIFF size short of the chunks after the audio: a new ID3 chunk used to be put where
// the size said the file ended (inside the audio), and an existing chunk left the size wrong.
TEST_F(ID3v2Write, WavWhoseRiffSizeIsShortGetsTheChunkAfterTheLastChunkAndTheRightSize)
{
    const QString wav = FDir.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.5));
    QByteArray bytes = ReadFileBytes(wav);
    const QByteArray pcm = DecodedPcmHash(wav);
    Bytes::PutLE32(bytes.data() + 4, 36);   // as if written before the audio and never updated
    ASSERT_TRUE(WriteFileBytes(wav, bytes));

    TID3v2Tag tag;
    tag.SetUnicodeText("TIT2", QStringLiteral("First"));
    ASSERT_EQ(tag.SaveToFile(wav), tsDone);
    QByteArray now = ReadFileBytes(wav);
    EXPECT_EQ(qFromLittleEndian<quint32>(now.constData() + 4), uint32_t(now.size() - 8));
    EXPECT_EQ(now.left(bytes.size()).mid(8), bytes.mid(8));   // everything before stays, the chunk comes after
    EXPECT_EQ(DecodedPcmHash(wav), pcm);
    EXPECT_EQ(MutagenFrames(wav).value("TIT2").toArray().first().toString(), QStringLiteral("First"));

    // The chunk is there and fits: the size is put right in the same write.
    Bytes::PutLE32(now.data() + 4, 36);
    ASSERT_TRUE(WriteFileBytes(wav, now));
    TID3v2Tag again;
    ASSERT_EQ(again.LoadFromFile(wav), tsDone);
    again.SetUnicodeText("TIT2", QStringLiteral("Second"));
    ASSERT_EQ(again.SaveToFile(wav), tsDone);
    now = ReadFileBytes(wav);
    EXPECT_EQ(qFromLittleEndian<quint32>(now.constData() + 4), uint32_t(now.size() - 8));
    EXPECT_EQ(MutagenFrames(wav).value("TIT2").toArray().first().toString(), QStringLiteral("Second"));
    EXPECT_EQ(DecodedPcmHash(wav), pcm);
}

// A chunk that claims more than the file holds hides what follows: a tag put after it would never be read back
// (seen with a "fmt " size of 0xFFFFFFF0), so such a save is refused.
TEST_F(ID3v2Write, WavWithAChunkPastTheEndIsRefusedInsteadOfGettingAnUnreadableTag)
{
    QByteArray bytes = Wav();
    Bytes::PutLE32(bytes.data() + 16, 0xFFFFFFF0u);
    const QString wav = FDir.filePath(QStringLiteral("damaged.wav"));
    ASSERT_TRUE(WriteFileBytes(wav, bytes));
    TID3v2Tag tag;
    tag.SetUnicodeText("COMM", QStringLiteral("x"));
    SetFileErrorText(QString());
    EXPECT_EQ(tag.SaveToFile(wav), tsExamineError);
    EXPECT_TRUE(FileErrorText().contains(QStringLiteral("fmt ")));
    EXPECT_EQ(ReadFileBytes(wav), bytes);
}

// Found by fuzzing: stray bytes after the last chunk but inside the container's size made the new chunk go after
// them, out of step with every reader's walk; an unnamed chunk inside the container hides what follows it.
TEST_F(ID3v2Write, NewChunkGoesRightAfterTheLastChunkAndNeverAfterADamagedOne)
{
    const QByteArray comm =
        "COMM" + BE(18, 4) + BE(1, 2) + BE(100, 4) + BE(16, 2) + B("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);
    const QByteArray ssnd = "SSND" + BE(208, 4) + QByteArray(8, '\0') + QByteArray(200, '\x12');
    QByteArray body = "AIFF" + comm + ssnd + B("\0\0", 2);   // two stray bytes inside the FORM
    const QString aiff = FDir.filePath(QStringLiteral("stray.aiff"));
    ASSERT_TRUE(WriteFileBytes(aiff, "FORM" + BE(uint32_t(body.size()), 4) + body));
    TID3v2Tag tag;
    tag.SetUnicodeText("TIT2", QStringLiteral("Found again"));
    ASSERT_EQ(tag.SaveToFile(aiff), tsDone);
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(aiff), tsDone);
    EXPECT_EQ(back.GetUnicodeText("TIT2"), QStringLiteral("Found again"));

    QByteArray damaged = Wav(QByteArray("\x01\x02\x03\x04", 4) + LE(4, 4) + "junk");
    const QString wav = FDir.filePath(QStringLiteral("unnamed.wav"));
    ASSERT_TRUE(WriteFileBytes(wav, damaged));
    EXPECT_EQ(tag.SaveToFile(wav), tsExamineError);
    EXPECT_EQ(ReadFileBytes(wav), damaged);
}
