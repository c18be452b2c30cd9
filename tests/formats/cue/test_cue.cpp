#include "formats/cue/CueSheet.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

using namespace testing_support;

namespace {

// The shape a ripper writes: album REM lines, one image file, tracks with gaps.
const char* const kRipperSheet = "REM GENRE \"Alternative Rock\"\r\n"
                                 "REM DATE 1999\r\n"
                                 "REM DISCID 7B0A4C09\r\n"
                                 "REM COMMENT \"ExactAudioCopy v0.99\"\r\n"
                                 "PERFORMER \"The Band\"\r\n"
                                 "TITLE \"Album \"\"Live\"\"\"\r\n"
                                 "FILE \"The Band - Album.flac\" WAVE\r\n"
                                 "  TRACK 01 AUDIO\r\n"
                                 "    TITLE \"Intro\"\r\n"
                                 "    INDEX 01 00:00:00\r\n"
                                 "  TRACK 02 AUDIO\r\n"
                                 "    TITLE \"Second\"\r\n"
                                 "    PERFORMER \"Guest\"\r\n"
                                 "    REM COMPOSER \"Someone\"\r\n"
                                 "    INDEX 00 03:18:00\r\n"
                                 "    INDEX 01 03:20:74\r\n"
                                 "  TRACK 03 AUDIO\r\n"
                                 "    TITLE Profile of a FILE\r\n"
                                 "    ISRC USXXX9900001\r\n"
                                 "    INDEX 01 07:05:00\r\n";

// Load A, write B, load B, write C: B and C are the same bytes, and B reads back as the sheet read from A
// in the form the writer gives it.
void ExpectReadsBackAsWritten(const QByteArray& a, const char* what)
{
    TCueSheet sheet;
    sheet.LoadFromBytes(a);
    TCueSheet expected = sheet;
    expected.Normalise();
    const QByteArray b = sheet.ToBytes();
    TCueSheet again;
    again.LoadFromBytes(b);
    EXPECT_EQ(again.Count(), expected.Count()) << what;
    EXPECT_TRUE(again.CueHeader == expected.CueHeader) << what;
    EXPECT_TRUE(again.Tracks == expected.Tracks) << what;
    EXPECT_EQ(again.ToBytes(), b) << what;
}

// Bytes of a literal, embedded NULs included.
template <size_t N>
QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

QString TypeName(TCueSheetFiletype type)
{
    return type == ftUNKNOWN ? QStringLiteral("UNKNOWN") : CueFileTypeWord(type);
}

}   // namespace

TEST(CueSheet, ReadsRipperConventions)
{
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));
    ASSERT_EQ(sheet.Count(), 3);
    EXPECT_EQ(sheet.CueHeader.FileName, QStringLiteral("The Band - Album.flac"));
    EXPECT_EQ(sheet.CueHeader.FileType, ftWAVE);
    EXPECT_EQ(sheet.CueHeader.Title, QStringLiteral("Album \"Live\""));
    EXPECT_EQ(sheet.CueHeader.Performer, QStringLiteral("The Band"));
    EXPECT_EQ(sheet.Tracks[0].DataType, QStringLiteral("AUDIO"));
    EXPECT_EQ(sheet.Tracks[0].Performer, QStringLiteral("The Band"));   // from the header
    EXPECT_EQ(sheet.Tracks[1].Performer, QStringLiteral("Guest"));
    EXPECT_EQ(sheet.Tracks[1].Index[0], QStringLiteral("03:18:00"));
    EXPECT_EQ(sheet.Tracks[1].Index[1], QStringLiteral("03:20:74"));
    EXPECT_EQ(sheet.Tracks[2].ISRC, QStringLiteral("USXXX9900001"));
    QString value;
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("genre"), value));
    EXPECT_EQ(value, QStringLiteral("Alternative Rock"));
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.Tracks[1].REM, QStringLiteral("COMPOSER"), value));
    EXPECT_EQ(value, QStringLiteral("Someone"));
    EXPECT_FALSE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("LYRICS"), value));
    EXPECT_EQ(sheet.GetDuration(0), 200);
    EXPECT_EQ(sheet.GetDuration(1), 225);   // 03:20:74 -> 07:05:00
    EXPECT_EQ(sheet.GetDuration(2), 0);
    EXPECT_EQ(sheet.GetDuration(7), 0);
}

TEST(CueSheet, CommandWordInsideAnUnquotedValueIsNotACommand)
{
    // Regression: a command word anywhere in a line switched the command, so this title became a FILE
    // line and a phantom track appeared when the sheet was saved.
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));
    EXPECT_EQ(sheet.Tracks[2].Title, QStringLiteral("Profile of a FILE"));
    QString value;
    // The same for REM lookups: "date" inside "Update" is not the DATE command.
    const QString rem = QStringLiteral("COMMENT \"Update 2020\"\r\nDATE 1999");
    ASSERT_TRUE(TCueSheet::GetREMValue(rem, QStringLiteral("DATE"), value));
    EXPECT_EQ(value, QStringLiteral("1999"));
}

TEST(CueSheet, MultiFileSheetsAndGapsAppendedToThePreviousFile)
{
    TCueSheet sheet;
    sheet.LoadFromText(QStringLiteral("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    INDEX 00 03:00:00\n"
                                      "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
                                      "FILE \"03.mp3\" MP3\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"));
    ASSERT_EQ(sheet.Count(), 3);
    EXPECT_TRUE(sheet.CueHeader.FileName.isEmpty());
    EXPECT_EQ(sheet.Tracks[0].FileName, QStringLiteral("01.wav"));
    EXPECT_EQ(sheet.Tracks[1].FileName, QStringLiteral("02.wav"));   // the FILE after its TRACK line
    EXPECT_EQ(sheet.Tracks[2].FileName, QStringLiteral("03.mp3"));
    EXPECT_EQ(sheet.Tracks[2].FileType, ftMP3);
    const QString text = sheet.ToText();
    EXPECT_EQ(text.count(QStringLiteral("FILE ")), 3);
    EXPECT_TRUE(text.contains(QStringLiteral("FILE \"03.mp3\" MP3\n  TRACK 03 AUDIO")));
    // Regression: a save moved the FILE line before TRACK 02, so the gap seemed to lie in 02.wav.
    EXPECT_TRUE(text.contains(QStringLiteral("INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 03:00:00\n"
                                             "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n")))
        << text.toStdString();
    ExpectReadsBackAsWritten("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 00 03:00:00\nFILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
                             "  TRACK 03 AUDIO\n    INDEX 00 02:10:00\nFILE \"03.wav\" WAVE\n    INDEX 01 00:00:00\n",
                             "gaps appended to the previous file");

    // Regression: a FILE line after a track's INDEX 01 was taken as that track's file, so the second track of
    // the first file moved into the next one and the third lost its file.
    const QByteArray twoFiles = "FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    INDEX 01 03:00:00\n"
                                "FILE \"b.flac\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
    sheet.LoadFromBytes(twoFiles);
    ASSERT_EQ(sheet.Count(), 3);
    EXPECT_EQ(sheet.Tracks[0].FileName, QStringLiteral("a.flac"));
    EXPECT_TRUE(sheet.Tracks[1].FileName.isEmpty());   // the file of the track before it
    EXPECT_EQ(sheet.Tracks[2].FileName, QStringLiteral("b.flac"));
    EXPECT_EQ(sheet.Tracks[2].Index[1], QStringLiteral("00:00:00"));
    const QString written = sheet.ToText();
    EXPECT_FALSE(written.contains(QStringLiteral("FILE \"\"")));
    EXPECT_EQ(written.count(QStringLiteral("FILE \"a.flac\"")), 2);
    ExpectReadsBackAsWritten(twoFiles, "two tracks in one file, then a new FILE line");

    // Regression (found by fuzzing): the first track taking the album's file and the second naming the same
    // file gave a FILE line per track, which read back as one file and wrote other bytes the second time.
    TCueSheet oneFile;
    oneFile.CueHeader.FileName = QStringLiteral("a.wav");
    oneFile.CueHeader.FileType = ftWAVE;
    for (const char* name : {"", "a.wav"}) {
        TCueTrack t;
        t.FileName = QString::fromLatin1(name);
        t.FileType = *name ? ftWAVE : ftUNKNOWN;
        t.Index[1] = QStringLiteral("00:00:00");
        oneFile.Tracks.append(t);
    }
    const QByteArray once = oneFile.ToBytes();
    EXPECT_EQ(once.count("FILE "), 1) << once.toStdString();
    TCueSheet again;
    again.LoadFromBytes(once);
    EXPECT_EQ(again.ToBytes(), once);
}

TEST(CueSheet, SingleFileSheetWritesOneFileLineAndOwnPerformers)
{
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));
    const QString text = sheet.ToText();
    EXPECT_EQ(text.count(QStringLiteral("FILE ")), 1);
    EXPECT_LT(text.indexOf(QStringLiteral("FILE ")), text.indexOf(QStringLiteral("TRACK 01")));
    // Performers differ, so no album PERFORMER line; every track keeps its own.
    EXPECT_FALSE(text.startsWith(QStringLiteral("PERFORMER")));
    EXPECT_EQ(text.count(QStringLiteral("    PERFORMER \"The Band\"")), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("    TITLE \"Profile of a FILE\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE \"Album Live\"")));   // quotes removed inside quotes
    TCueSheet again;
    again.LoadFromText(text);
    EXPECT_EQ(again.ToText(), text);
}

TEST(CueSheet, RemSetDeleteAndCommonValues)
{
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));
    // The header already says 1999: a track does not repeat it; another value is set; empty deletes.
    sheet.SetREMValue(sheet.Tracks[0].REM, QStringLiteral("DATE"), QStringLiteral("1999"));
    QString v;
    EXPECT_FALSE(TCueSheet::GetREMValue(sheet.Tracks[0].REM, QStringLiteral("DATE"), v));
    sheet.SetREMValue(sheet.Tracks[0].REM, QStringLiteral("date"), QStringLiteral("2001 \"remaster\""));
    EXPECT_TRUE(sheet.Tracks[0].REM.contains(QStringLiteral("DATE \"2001 remaster\"")));
    sheet.SetREMValue(sheet.Tracks[1].REM, QStringLiteral("COMPOSER"), QString());
    EXPECT_FALSE(TCueSheet::GetREMValue(sheet.Tracks[1].REM, QStringLiteral("COMPOSER"), v));
    // A value every track shares moves to the header.
    for (TCueTrack& t : sheet.Tracks)
        sheet.SetREMValue(t.REM, QStringLiteral("GENRE"), QStringLiteral("Jazz"));
    QString common;
    ASSERT_TRUE(sheet.REMTrackCommonValue(QStringLiteral("GENRE"), common, true));
    EXPECT_EQ(common, QStringLiteral("Jazz"));
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("GENRE"), v));
    EXPECT_EQ(v, QStringLiteral("Jazz"));
    for (const TCueTrack& t : sheet.Tracks)
        EXPECT_FALSE(TCueSheet::GetREMValue(t.REM, QStringLiteral("GENRE"), v));
    EXPECT_FALSE(sheet.REMTrackCommonValue(QStringLiteral("DATE"), common, true));   // only track 1 has one
    // A line break in a value would split the entry.
    sheet.SetREMValue(sheet.Tracks[2].REM, QStringLiteral("LYRICS"), QStringLiteral("one\r\ntwo"));
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.Tracks[2].REM, QStringLiteral("LYRICS"), v));
    EXPECT_EQ(v, QStringLiteral("one two"));
}

TEST(CueSheet, EncodingsAreDetectedAndKeptOnSave)
{
    QTemporaryDir dir;
    SetAnsiCodePage(QStringLiteral("1251"));
    const QString title = QStringLiteral("Группа крови");
    const QByteArray body = "TITLE \"%T\"\r\nFILE \"a.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    const struct {
        const char* Name;
        QByteArray Bytes;
        TCueEncoding Encoding;
        const char* LineBreak;
    } cases[] = {
        {"ansi.cue", QByteArray(body).replace("%T", UnicodeToAnsi(title)), TCueEncoding::Ansi, "\r\n"},
        {"utf8.cue", QByteArray(body).replace("%T", title.toUtf8()), TCueEncoding::Utf8, "\r\n"},
        {"bom.cue", "\xEF\xBB\xBF" + QByteArray(body).replace("%T", title.toUtf8()), TCueEncoding::Utf8Bom, "\r\n"},
        {"lf.cue", QByteArray(body).replace("%T", title.toUtf8()).replace("\r\n", "\n"), TCueEncoding::Utf8, "\n"},
        // An edit turned a sheet's LF line endings into CR LF.
        {"lf-ansi.cue", QByteArray(body).replace("%T", UnicodeToAnsi(title)).replace("\r\n", "\n"), TCueEncoding::Ansi,
         "\n"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, c.Bytes));
        TCueSheet sheet;
        ASSERT_TRUE(sheet.LoadFromFile(path));
        EXPECT_EQ(sheet.CueHeader.Title, title) << c.Name;
        EXPECT_EQ(sheet.Encoding(), c.Encoding) << c.Name;
        sheet.Tracks[0].Title = QStringLiteral("Звезда");
        ASSERT_TRUE(sheet.SaveToFile());
        TCueSheet again;
        ASSERT_TRUE(again.LoadFromFile(path));
        EXPECT_EQ(again.Encoding(), c.Encoding) << c.Name;
        EXPECT_EQ(again.Tracks[0].Title, QStringLiteral("Звезда")) << c.Name;
        const QByteArray saved = ReadFileBytes(path);
        EXPECT_EQ(saved.count(c.LineBreak), saved.count(c.LineBreak[0])) << c.Name;   // every break the same
        EXPECT_EQ(saved.contains('\r'), QByteArray(c.LineBreak).contains('\r')) << c.Name;
        EXPECT_TRUE(saved.endsWith(c.LineBreak)) << c.Name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).size(), 0);
    }
    SetAnsiCodePage(QStringLiteral("1252"));
}

TEST(CueSheet, AnsiSheetThatCannotHoldNewTextBecomesUtf8)
{
    QTemporaryDir dir;
    SetAnsiCodePage(QStringLiteral("1252"));
    const QString path = dir.filePath(QStringLiteral("a.cue"));
    ASSERT_TRUE(WriteFileBytes(path, "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(path));
    sheet.Tracks[0].Title = QStringLiteral("Кино");
    ASSERT_TRUE(sheet.SaveToFile());
    EXPECT_EQ(sheet.Encoding(), TCueEncoding::Utf8Bom);
    EXPECT_EQ(sheet.Tracks[0].Title, QStringLiteral("Кино"));
}

TEST(CueSheet, FailuresLeaveTheFileAndTheSheet)
{
    QTemporaryDir dir;
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));
    EXPECT_FALSE(sheet.LoadFromFile(dir.filePath(QStringLiteral("missing.cue"))));
    EXPECT_EQ(sheet.Count(), 3);
    const QString ro = dir.filePath(QStringLiteral("ro.cue"));
    ASSERT_TRUE(WriteFileBytes(ro, "original"));
    QFile::setPermissions(ro, QFileDevice::ReadOwner);
    EXPECT_FALSE(sheet.SaveToFile(ro));
    EXPECT_FALSE(sheet.ErrorString().isEmpty());
    EXPECT_EQ(ReadFileBytes(ro), QByteArray("original"));
    TCueSheet empty;
    EXPECT_TRUE(empty.SaveToFile(dir.filePath(QStringLiteral("none.cue"))));   // nothing to write
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.cue"))));
}

TEST(CueSheet, AddFillsTheFirstIndexAndTimesBeyondNinetyNineMinutes)
{
    TCueSheet sheet;
    TCueTrack t;
    t.DataType = QStringLiteral("AUDIO");
    EXPECT_EQ(sheet.Add(t), 1);
    EXPECT_EQ(sheet.Tracks[0].Index[1], QStringLiteral("00:00:00"));
    t.Index[1] = QStringLiteral("120:00:00");
    sheet.Add(t);
    EXPECT_EQ(sheet.GetDuration(0), 7200);
    EXPECT_EQ(CueTimeSeconds(QStringLiteral("08:20:50")), 500);
    EXPECT_EQ(CueTimeSeconds(QStringLiteral("garbage")), 0);
    // Regression: a huge minute count overflowed the seconds.
    EXPECT_EQ(CueTimeSeconds(QStringLiteral("999999900:00:00")), 0);
}

TEST(CueSheet, ShntoolCutsAnImageWhereOurSheetSays)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.wav"));
    ASSERT_TRUE(MakeWav(image, 7.0));
    TCueSheet sheet;
    const char* const starts[] = {"00:00:00", "00:03:00", "00:05:30"};
    for (const char* start : starts) {
        TCueTrack t;
        t.DataType = QStringLiteral("AUDIO");
        t.FileName = QStringLiteral("image.wav");
        t.FileType = ftWAVE;
        t.Title = QStringLiteral("Track at %1").arg(QLatin1String(start));
        t.Index[1] = QString::fromLatin1(start);
        sheet.Add(t);
    }
    const QString cue = dir.filePath(QStringLiteral("image.cue"));
    ASSERT_TRUE(sheet.SaveToFile(cue));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const TRunResult r =
        testing_support::Run(RequireTool(QStringLiteral("shntool")),
                             {QStringLiteral("split"), QStringLiteral("-q"), QStringLiteral("-f"), cue,
                              QStringLiteral("-d"), out, QStringLiteral("-o"), QStringLiteral("wav"), image});
    ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
    const QStringList pieces = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(pieces.size(), 3);
    // 44.1 kHz, 16-bit stereo: 176,400 bytes a second plus the 44-byte header.
    const double seconds[] = {3.0, 2.4, 1.6};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((QFileInfo(QDir(out).filePath(pieces[i])).size() - 44) / 176400.0, seconds[i], 0.01) << i;
}

TEST(CueSheet, SheetNotStableAfterTwoWrites)
{
    // Regression: a fuzzed sheet (INDEX times of 999999900 minutes, control characters, commands in odd
    // places, more tracks than TRACK numbers have digits for) was written differently the second time.
    const QByteArray finding =
        ReadFileBytes(SourceDir() + QStringLiteral("/tests/formats/cue/cue-sheet-not-stable-after-two-writes.cue"));
    ASSERT_FALSE(finding.isEmpty());
    ExpectReadsBackAsWritten(finding, "finding");

    // As a tag edit saves it: the second save leaves the bytes of the first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("finding.cue"));
    ASSERT_TRUE(WriteFileBytes(path, finding));
    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(path));
    EXPECT_EQ(sheet.Count(), kMaxCueTracks);
    ASSERT_TRUE(sheet.SaveToFile());
    const QByteArray written = ReadFileBytes(path);
    EXPECT_FALSE(written.contains('\0'));
    EXPECT_FALSE(written.contains("TRACK 100"));
    ASSERT_TRUE(sheet.SaveToFile());
    EXPECT_EQ(ReadFileBytes(path), written);
}

TEST(CueSheet, TrickyValuesReadAndWriteAsDecided)
{
    const auto title = [](const TCueSheet& s) { return s.CueHeader.Title; };
    const auto trackTitle = [](const TCueSheet& s) { return s.Tracks.value(0).Title; };
    const auto fileName = [](const TCueSheet& s) {
        return s.CueHeader.FileName + QLatin1Char('|') + TypeName(s.CueHeader.FileType);
    };
    const auto index1 = [](const TCueSheet& s) { return s.Tracks.value(0).Index[1]; };
    const struct {
        const char* Name;
        QByteArray Sheet;
        std::function<QString(const TCueSheet&)> Field;
        QString Loaded;    // what reading the sheet shows
        QString Written;   // what reading the written sheet shows
    } cases[] = {
        // A time is text as written; one no duration can hold counts as 0 seconds but is never altered.
        {"index time beyond the minutes a duration holds",
         Bytes("FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 999999900:00:00\n"), index1,
         QStringLiteral("999999900:00:00"), QStringLiteral("999999900:00:00")},
        {"control characters are dropped, tabs become blanks",
         Bytes("TITLE \"a\x01"
               "b\tc\0d\x7f"
               "e\x1b\"\nTRACK 01 AUDIO\n"),
         title, QStringLiteral("ab cde"), QStringLiteral("ab cde")},
        // Quotes cannot be written inside a quoted title in a way other readers agree on.
        {"quotes inside a title are shown, then dropped on writing",
         Bytes("TITLE \"Album \"\"Live\"\"\"\nTRACK 01 AUDIO\n"), title, QStringLiteral("Album \"Live\""),
         QStringLiteral("Album Live")},
        {"a title of a quote alone writes nothing", Bytes("TITLE \"\"\"\"\nTRACK 01 AUDIO\n"), title,
         QStringLiteral("\""), QString()},
        {"a title without quotes keeps its quotes until written", Bytes("TRACK 01 AUDIO\n  TITLE Say \"hi\" FILE\n"),
         trackTitle, QStringLiteral("Say \"hi\" FILE"), QStringLiteral("Say hi FILE")},
        // A file name must still name its file: its quotes are written doubled.
        {"quotes inside a file name are kept", Bytes("FILE \"say \"\"hi\"\".wav\" WAVE\nTRACK 01 AUDIO\n"), fileName,
         QStringLiteral("say \"hi\".wav|WAVE"), QStringLiteral("say \"hi\".wav|WAVE")},
        {"an unquoted file name leaves its type word", Bytes("FILE a.mp3 MP3\nTRACK 01 AUDIO\n"), fileName,
         QStringLiteral("a.mp3|MP3"), QStringLiteral("a.mp3|MP3")},
        {"a type without a word of its own is written as WAVE", Bytes("FILE \"a.flac\" FLAC\nTRACK 01 AUDIO\n"),
         fileName, QStringLiteral("a.flac|UNKNOWN"), QStringLiteral("a.flac|WAVE")},
        {"a value continued on a line without a command is one line",
         Bytes("TITLE \"Long\r\n     title\"\nTRACK 01 AUDIO\n"), title, QStringLiteral("Long title"),
         QStringLiteral("Long title")},
        {"a command given twice: the later line holds", Bytes("TITLE \"a\"\nTITLE \"b\"\nTRACK 01 AUDIO\n"), title,
         QStringLiteral("b"), QStringLiteral("b")},
        {"a REM continued on the next line stays one entry",
         Bytes("REM COMMENT \"long\n   text\"\nREM DATE 1999\nTRACK 01 AUDIO\n"),
         [](const TCueSheet& s) { return s.CueHeader.REM; }, QStringLiteral("COMMENT \"long text\"\r\nDATE 1999"),
         QStringLiteral("COMMENT \"long text\"\r\nDATE 1999")},
        // Before the first FILE or TRACK there is no track for them to belong to.
        {"track commands before the first track are dropped",
         Bytes("INDEX 01 00:00:07\nFLAGS DCP\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n"),
         [](const TCueSheet& s) { return s.Tracks[0].Flags + QLatin1Char('|') + s.Tracks[0].Index[1]; },
         QStringLiteral("|"), QStringLiteral("|")},
        {"album commands inside a track are dropped", Bytes("TRACK 01 AUDIO\n  CATALOG 1234567890123\n"),
         [](const TCueSheet& s) { return s.CueHeader.Catalog; }, QString(), QString()},
        {"an album command between FILE and the first TRACK belongs to the first track",
         Bytes("FILE \"a.wav\" WAVE\nTITLE \"x\"\n  TRACK 01 AUDIO\n"),
         [](const TCueSheet& s) { return s.CueHeader.Title + QLatin1Char('|') + s.Tracks[0].Title; },
         QStringLiteral("|x"), QStringLiteral("|x")},
        // Tracks are numbered anew when written, so a track line is one whatever its number says.
        {"a TRACK line with a number of three digits or none is a track",
         Bytes("TRACK 01 AUDIO\nTRACK 100 AUDIO\nTRACK MODE1/2352\n"),
         [](const TCueSheet& s) {
             QStringList types;
             for (const TCueTrack& t : s.Tracks)
                 types << t.DataType;
             return types.join(QLatin1Char('|'));
         },
         QStringLiteral("AUDIO|AUDIO|MODE1/2352"), QStringLiteral("AUDIO|AUDIO|MODE1/2352")},
        {"an INDEX line without a number from 00 to 99 is dropped with its continuation",
         Bytes("TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  INDEX 100 00:01:00\n  00:02:00\n  INDEX xx 00:03:00\n"), index1,
         QStringLiteral("00:00:00"), QStringLiteral("00:00:00")},
        {"an empty performer in a later track is none: the first track's is the album's",
         Bytes("TRACK 01 AUDIO\n  PERFORMER \"X\"\nTRACK 02 AUDIO\n  PERFORMER \"\"\n"),
         [](const TCueSheet& s) { return s.CueHeader.Performer + QLatin1Char('|') + s.Tracks[1].Performer; },
         QStringLiteral("X|X"), QStringLiteral("X|X")},
        {"a second byte-order mark is not text", Bytes("\xEF\xBB\xBF\xEF\xBB\xBFTITLE \"a\"\nTRACK 01 AUDIO\n"), title,
         QStringLiteral("a"), QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        TCueSheet sheet;
        sheet.LoadFromBytes(c.Sheet);
        EXPECT_EQ(c.Field(sheet), c.Loaded) << c.Name;
        TCueSheet again;
        again.LoadFromBytes(sheet.ToBytes());
        EXPECT_EQ(c.Field(again), c.Written) << c.Name;
        ExpectReadsBackAsWritten(c.Sheet, c.Name);
    }
}

TEST(CueSheet, ValuesSetInCodeAreWrittenAsTheyReadBack)
{
    // Edits give values no sheet could hold; the writer puts them in the form the reader returns.
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));
    sheet.Tracks[0].Title = QStringLiteral("two\r\nlines\tand \"quotes\"");
    sheet.Tracks[1].REM += QStringLiteral("\nLYRICS \"la\rla\"\n\n");
    sheet.Tracks[2].Index[1] = QStringLiteral("  07:05:00\r\n");
    for (TCueTrack& t : sheet.Tracks)
        t.Performer = QStringLiteral("Band");
    sheet.Tracks[0].Performer = QStringLiteral("Band\"");   // the same once written
    const QString text = sheet.ToText();
    EXPECT_TRUE(text.contains(QStringLiteral("PERFORMER \"Band\"\r\nTITLE")));   // shared by all tracks
    EXPECT_EQ(sheet.Tracks[0].Title, QStringLiteral("two lines and quotes"));
    EXPECT_EQ(sheet.Tracks[2].Index[1], QStringLiteral("07:05:00"));
    QString v;
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.Tracks[1].REM, QStringLiteral("LYRICS"), v));
    EXPECT_EQ(v, QStringLiteral("la"));   // a line break ends a REM entry
    TCueSheet again;
    again.LoadFromText(text);
    EXPECT_TRUE(again.CueHeader == sheet.CueHeader);
    EXPECT_TRUE(again.Tracks == sheet.Tracks);
    EXPECT_EQ(again.ToText(), text);

    // Only the first track given a performer: the reader makes it the album's, so the writer does too.
    again.CueHeader.Performer.clear();
    for (TCueTrack& t : again.Tracks)
        t.Performer.clear();
    again.Tracks[0].Performer = QStringLiteral("Solo");
    const QString solo = again.ToText();
    for (const TCueTrack& t : again.Tracks)
        EXPECT_EQ(t.Performer, QStringLiteral("Solo"));
    TCueSheet third;
    third.LoadFromText(solo);
    EXPECT_EQ(third.ToText(), solo);
}

TEST(CueSheet, HostileSheetsAreBounded)
{
    QTemporaryDir dir;
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromLatin1(kRipperSheet));

    // A file beyond the bound is refused from its size, unread; a device that never ends is read only up
    // to the bound.
    const QString huge = dir.filePath(QStringLiteral("huge.cue"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxCueSheetBytes + 1));
    }
    for (const QString& path : {huge, QStringLiteral("/dev/zero")}) {
        EXPECT_FALSE(sheet.LoadFromFile(path)) << path.toStdString();
        EXPECT_TRUE(sheet.ErrorString().contains(QStringLiteral("4 MiB"))) << sheet.ErrorString().toStdString();
        EXPECT_EQ(sheet.Count(), 3);   // unchanged
    }
    const QString limit = dir.filePath(QStringLiteral("limit.cue"));
    ASSERT_TRUE(WriteFileBytes(limit, QByteArray(kRipperSheet).leftJustified(kMaxCueSheetBytes, ' ')));
    EXPECT_TRUE(sheet.LoadFromFile(limit));
    EXPECT_EQ(sheet.Count(), 3);

    // Tracks: TRACK numbers have two digits; lines after the 99th track are left out.
    QByteArray many;
    for (int i = 1; i <= 120; ++i)
        many += "  TRACK " + QByteArray::number(i) + " AUDIO\n    INDEX 01 00:00:" + QByteArray::number(i % 60) + "\n";
    sheet.LoadFromBytes(many);
    ASSERT_EQ(sheet.Count(), kMaxCueTracks);
    EXPECT_EQ(sheet.Tracks.last().Index[1], QStringLiteral("00:00:39"));
    ExpectReadsBackAsWritten(many, "many tracks");
    EXPECT_EQ(sheet.Add(TCueTrack()), kMaxCueTracks);
    sheet.Tracks.append(TCueTrack());
    const QString full = dir.filePath(QStringLiteral("full.cue"));
    EXPECT_FALSE(sheet.SaveToFile(full));
    EXPECT_FALSE(sheet.ErrorString().isEmpty());
    EXPECT_FALSE(QFile::exists(full));

    // REM lines: a bounded number per header or track, and an entry too long for the bound is left out
    // while the ones after it stay.
    QByteArray rems = "REM COMMENT \"" + QByteArray(kMaxCueRemLength, 'x') + "\"\nREM GENRE Jazz\n";
    for (int i = 0; i < 2 * kMaxCueRemLines; ++i)
        rems += "REM X" + QByteArray::number(i) + " y\n";
    sheet.LoadFromBytes(rems + "TRACK 01 AUDIO\n");
    EXPECT_EQ(sheet.CueHeader.REM.count(QStringLiteral("\r\n")) + 1, kMaxCueRemLines);
    EXPECT_LE(sheet.CueHeader.REM.size(), kMaxCueRemLength);
    QString v;
    EXPECT_FALSE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("COMMENT"), v));
    ASSERT_TRUE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("GENRE"), v));
    EXPECT_EQ(v, QStringLiteral("Jazz"));
    ExpectReadsBackAsWritten(rems + "TRACK 01 AUDIO\n", "many REM lines");
}

TEST(CueSheet, AnsiBytesThatWouldReadAsUtf8AreWrittenAsUtf8)
{
    // An 8-bit sheet (invalid UTF-8 because of "é") whose remaining text "Ã©" is, in 8-bit bytes, valid
    // UTF-8: written as it was read, it would come back as "é".
    QTemporaryDir dir;
    SetAnsiCodePage(QStringLiteral("1252"));
    const QString path = dir.filePath(QStringLiteral("a.cue"));
    ASSERT_TRUE(WriteFileBytes(
        path, "TITLE \"Caf\xE9\"\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"\xC3\xA9t\xC3\xA9\"\n"));
    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(path));
    ASSERT_EQ(sheet.Encoding(), TCueEncoding::Ansi);
    EXPECT_EQ(sheet.Tracks[0].Title, QStringLiteral("Ã©tÃ©"));
    sheet.CueHeader.Title = QStringLiteral("Cafe");
    ASSERT_TRUE(sheet.SaveToFile());
    EXPECT_EQ(sheet.Encoding(), TCueEncoding::Utf8Bom);
    EXPECT_EQ(sheet.Tracks[0].Title, QStringLiteral("Ã©tÃ©"));
}

// A compilation's album performer was dropped by every save because its tracks have performers of their own.
TEST(CueSheet, AlbumPerformerOfACompilationSurvivesASave)
{
    const QByteArray text =
        "PERFORMER \"Various Artists\"\r\nSONGWRITER \"Many\"\r\nTITLE \"Hits\"\r\n"
        "FILE \"hits.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    PERFORMER \"First\"\r\n    SONGWRITER \"A\"\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"Second\"\r\n    SONGWRITER \"B\"\r\n"
        "    INDEX 01 03:00:00\r\n";
    TCueSheet sheet;
    sheet.LoadFromBytes(text);
    TCueSheet again;
    again.LoadFromBytes(sheet.ToBytes());
    EXPECT_EQ(again.CueHeader.Performer, QStringLiteral("Various Artists"));
    EXPECT_EQ(again.CueHeader.SongWriter, QStringLiteral("Many"));
    ASSERT_EQ(again.Tracks.size(), 2);
    EXPECT_EQ(again.Tracks[0].Performer, QStringLiteral("First"));
    EXPECT_EQ(again.Tracks[1].Performer, QStringLiteral("Second"));
    EXPECT_EQ(again.ToBytes(), sheet.ToBytes());
}
