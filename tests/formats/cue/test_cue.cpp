#include "formats/cue/CueSheet.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

// The shape a ripper writes: album REM lines, one image file, tracks with gaps.
const char* const kRipperSheet =
    "REM GENRE \"Alternative Rock\"\r\n"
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

}  // namespace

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
    sheet.LoadFromText(QStringLiteral(
        "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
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
    EXPECT_TRUE(text.contains(QStringLiteral("FILE \"03.mp3\" MP3\r\n  TRACK 03 AUDIO")));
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
    } cases[] = {
        {"ansi.cue", QByteArray(body).replace("%T", UnicodeToAnsi(title)), TCueEncoding::Ansi},
        {"utf8.cue", QByteArray(body).replace("%T", title.toUtf8()), TCueEncoding::Utf8},
        {"bom.cue", "\xEF\xBB\xBF" + QByteArray(body).replace("%T", title.toUtf8()), TCueEncoding::Utf8Bom},
        {"lf.cue", QByteArray(body).replace("%T", title.toUtf8()).replace("\r\n", "\n"), TCueEncoding::Utf8},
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
    const TRunResult r = testing_support::Run(RequireTool(QStringLiteral("shntool")),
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
