// `lyrevane check` (the command's function, called in-process) on files made by sox, lame and flac: the
// JSON rows, the kept spectrograms, the plain lines and the exit status.
#include "audio/CheckerFixtures.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

int CmdCheck(const QStringList& arguments);

namespace {

using namespace testing_support;

struct TOutput {
    int Exit = -1;
    QString StdOut;
};

TOutput Check(const QStringList& arguments)
{
    TOutput out;
    ::testing::internal::CaptureStdout();
    out.Exit = CmdCheck(arguments);
    std::fflush(stdout);
    out.StdOut = QString::fromStdString(::testing::internal::GetCapturedStdout());
    return out;
}

class CliCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitSongFormats();
        Dir = new QTemporaryDir;
        Files = new checker_fixtures::TCheckerFixtures;
        ASSERT_TRUE(Files->Make(Dir->path(), 2.0));
    }
    static void TearDownTestSuite()
    {
        delete Files;
        delete Dir;
    }
    static QTemporaryDir* Dir;
    static checker_fixtures::TCheckerFixtures* Files;
};

QTemporaryDir* CliCheck::Dir = nullptr;
checker_fixtures::TCheckerFixtures* CliCheck::Files = nullptr;

}   // namespace

TEST_F(CliCheck, JsonRowPerFileInOrder)
{
    const QString missing = Dir->filePath(QStringLiteral("missing.flac"));
    const TOutput out = Check({QStringLiteral("--json"), Files->Genuine, Files->Transcode, missing, Files->Mp3});
    EXPECT_EQ(out.Exit, 1);   // the missing file
    const QJsonArray rows = QJsonDocument::fromJson(out.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 4) << out.StdOut.toStdString();
    const QJsonObject genuine = rows[0].toObject();
    EXPECT_EQ(genuine.value(QStringLiteral("File")).toString(), Files->Genuine);
    EXPECT_TRUE(genuine.value(QStringLiteral("Lossless")).toBool());
    EXPECT_TRUE(genuine.value(QStringLiteral("Verdict")).toString().startsWith(QStringLiteral("Похоже на CD")));
    // The cut-off alone never makes a lossless verdict sure.
    EXPECT_GE(genuine.value(QStringLiteral("Probability")).toInt(), 50);
    EXPECT_LE(genuine.value(QStringLiteral("Probability")).toInt(), 90);
    EXPECT_FALSE(genuine.contains(QStringLiteral("Spectrogram")));

    const QJsonObject transcode = rows[1].toObject();
    EXPECT_FALSE(transcode.value(QStringLiteral("Lossless")).toBool());
    EXPECT_NEAR(transcode.value(QStringLiteral("CutoffHz")).toInt(), 17000, 800);
    EXPECT_GE(transcode.value(QStringLiteral("Probability")).toInt(), 90);
    EXPECT_TRUE(transcode.value(QStringLiteral("Verdict")).toString().contains(QStringLiteral("128 кбит/с")));
    EXPECT_EQ(transcode.value(QStringLiteral("Codec")).toString(), QStringLiteral("MP3"));
    EXPECT_TRUE(genuine.value(QStringLiteral("Codec")).isNull());

    const QJsonObject absent = rows[2].toObject();
    EXPECT_EQ(absent.value(QStringLiteral("File")).toString(), missing);
    EXPECT_EQ(absent.value(QStringLiteral("Error")).toString(), QStringLiteral("no such file"));

    // A lossy format gets the hint, with neither cut-off nor probability measured.
    const QJsonObject mp3 = rows[3].toObject();
    EXPECT_EQ(mp3.value(QStringLiteral("Verdict")).toString(),
              QStringLiteral("Для битрейта 128 Kbps высота спектра должна быть примерно 16 кГц"));
    EXPECT_TRUE(mp3.value(QStringLiteral("CutoffHz")).isNull());
    EXPECT_TRUE(mp3.value(QStringLiteral("Probability")).isNull());
    EXPECT_FALSE(mp3.value(QStringLiteral("Lossless")).toBool());
}

TEST_F(CliCheck, SpectrogramsStayInTheFolderGiven)
{
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("new/pictures"));
    const TOutput result =
        Check({QStringLiteral("--json"), QStringLiteral("--spectrogram"), folder, Files->Voice, Files->Voice});
    ASSERT_EQ(result.Exit, 0) << result.StdOut.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(result.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(
        rows[0].toObject().value(QStringLiteral("Verdict")).toString().startsWith(QStringLiteral("Нельзя определить")));
    const QStringList expected = {folder + QStringLiteral("/voice - spectrogram.png"),
                                  folder + QStringLiteral("/voice - spectrogram (1).png")};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i].toObject().value(QStringLiteral("Spectrogram")).toString(), expected[i]);
        EXPECT_TRUE(ReadFileBytes(expected[i]).startsWith("\x89PNG")) << expected[i].toStdString();
    }
}

TEST_F(CliCheck, PlainLinesAndUsage)
{
    const TOutput out = Check({Files->Silence, Files->Transcode});
    EXPECT_EQ(out.Exit, 0);
    const QStringList lines = out.StdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.StdOut.toStdString();
    EXPECT_EQ(lines[0], Files->Silence + QStringLiteral(": Нельзя определить (тишина или слишком тихий сигнал)"));
    EXPECT_TRUE(lines[1].startsWith(Files->Transcode + QStringLiteral(": Похоже на MP3 (срез около")));
    EXPECT_EQ(Check({}).Exit, 2);
    EXPECT_EQ(Check({QStringLiteral("--bogus"), Files->Silence}).Exit, 2);
}

TEST_F(CliCheck, AnalyserErrorIsAFailureOfTheFileWithoutVerdict)
{
    // The analyser refuses an MP3 named ".wav"; its complaint is no verdict.
    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("fake.wav"));
    ASSERT_TRUE(QFile::copy(Files->Mp3, fake));
    const TOutput json = Check({QStringLiteral("--json"), fake, Files->Silence});
    EXPECT_EQ(json.Exit, 1);
    const QJsonArray rows = QJsonDocument::fromJson(json.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << json.StdOut.toStdString();
    const QJsonObject failed = rows[0].toObject();
    EXPECT_EQ(failed.value(QStringLiteral("File")).toString(), fake);
    EXPECT_EQ(failed.value(QStringLiteral("Verdict")).toString(), QString());
    EXPECT_FALSE(failed.value(QStringLiteral("Lossless")).toBool());
    EXPECT_TRUE(failed.value(QStringLiteral("Error")).toString().contains(QStringLiteral("это не файл WAV")))
        << json.StdOut.toStdString();
    EXPECT_FALSE(rows[1].toObject().contains(QStringLiteral("Error")));

    const TOutput plain = Check({fake});
    EXPECT_EQ(plain.Exit, 1);
    EXPECT_EQ(plain.StdOut, QString());
}

// Regression: "check SHEET.cue#2" said "no such file", and a sheet's tracks could not be checked at all.
TEST_F(CliCheck, CueTracksAreCheckedOnTheirPartOfTheImage)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.flac"));
    // Genuine, transcoded and genuine again, two seconds each.
    ASSERT_TRUE(checker_fixtures::Sox({Files->Genuine, Files->Transcode, Files->Genuine, image, QStringLiteral("trim"),
                                       QStringLiteral("0"), QStringLiteral("6")}));
    const QString cue = dir.filePath(QStringLiteral("image.cue"));
    QFile sheet(cue);
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                "    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n");
    sheet.close();
    const QString sheetName = QFileInfo(cue).absoluteFilePath();

    const TOutput whole =
        Check({QStringLiteral("--json"), cue, cue + QStringLiteral("#2"), cue + QStringLiteral("#9")});
    EXPECT_EQ(whole.Exit, 1);   // track 9
    const QJsonArray rows = QJsonDocument::fromJson(whole.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 5) << whole.StdOut.toStdString();
    const struct {
        const char* Track;
        bool Lossless;
        const char* Codec;
    } expected[] = {{"#1", true, ""}, {"#2", false, "MP3"}, {"#3", true, ""}, {"#2", false, "MP3"}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject row = rows[i].toObject();
        SCOPED_TRACE(row.value(QStringLiteral("Verdict")).toString().toStdString());
        EXPECT_EQ(row.value(QStringLiteral("File")).toString(), sheetName + QLatin1String(expected[i].Track));
        EXPECT_EQ(row.value(QStringLiteral("Lossless")).toBool(), expected[i].Lossless);
        EXPECT_EQ(row.value(QStringLiteral("Codec")).toString(), QLatin1String(expected[i].Codec));
        EXPECT_FALSE(row.contains(QStringLiteral("Error")));
    }
    EXPECT_EQ(rows[4].toObject().value(QStringLiteral("Error")).toString(),
              QStringLiteral("no track 9 in ") + sheetName);
}
