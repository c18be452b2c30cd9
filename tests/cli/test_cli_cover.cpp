// lyrevane cover as a user runs it: list, get, set and rm over real files, exit statuses and one line per
// failure.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

TRunResult Lyrevane(const QStringList& args, const QTemporaryDir& home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    return Run(QStringLiteral(LYREVANE_CLI_PATH), args);
}

QByteArray MakePicture(const QString& path)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("ffmpeg")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                              QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48"),
                              QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return ReadFileBytes(path);
}

class CliCover : public ::testing::Test {
protected:
    void SetUp() override
    {
        Jpeg = Dir.filePath(QStringLiteral("cover.jpg"));
        Png = Dir.filePath(QStringLiteral("cover.png"));
        JpegBytes = MakePicture(Jpeg);
        MakePicture(Png);
        Mp3 = Dir.filePath(QStringLiteral("a.mp3"));
        Flac = Dir.filePath(QStringLiteral("b.flac"));
        ASSERT_TRUE(MakeMp3(Mp3, 0.3));
        ASSERT_TRUE(MakeFlac(Flac, 0.3));
    }
    int Lines(const QString& text) const { return int(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()); }

    QTemporaryDir Dir, Home;
    QString Jpeg, Png, Mp3, Flac;
    QByteArray JpegBytes;
};

}   // namespace

TEST_F(CliCover, SetGetAndRemoveRoundTripTheJpegBytes)
{
    TRunResult r = Lyrevane({QStringLiteral("cover"), QStringLiteral("set"), Mp3, Flac, Jpeg}, Home);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_TRUE(r.StdErr.isEmpty());
    for (const QString& file : {Mp3, Flac}) {
        SCOPED_TRACE(file.toStdString());
        const QString out = Dir.filePath(QFileInfo(file).fileName() + QStringLiteral(".jpg"));
        r = Lyrevane({QStringLiteral("cover"), QStringLiteral("get"), file, out}, Home);
        ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        EXPECT_EQ(ReadFileBytes(out), JpegBytes);
    }
    r = Lyrevane({QStringLiteral("cover"), QStringLiteral("rm"), Mp3, Flac}, Home);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QString none = Dir.filePath(QStringLiteral("none.jpg"));
    r = Lyrevane({QStringLiteral("cover"), QStringLiteral("get"), Flac, none}, Home);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(Lines(r.StdErr), 1) << r.StdErr.toStdString();
    EXPECT_TRUE(r.StdErr.contains(Flac)) << r.StdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(none));
}

TEST_F(CliCover, EachFailedFileGetsOneLineAndTheOthersAreStillWritten)
{
    const QString text = Dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(WriteFileBytes(text, "hello"));
    const QString missing = Dir.filePath(QStringLiteral("missing.flac"));
    TRunResult r = Lyrevane({QStringLiteral("cover"), QStringLiteral("set"), text, Mp3, missing, Jpeg}, Home);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(Lines(r.StdErr), 2) << r.StdErr.toStdString();
    EXPECT_TRUE(r.StdErr.contains(text) && r.StdErr.contains(missing)) << r.StdErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(ReadFileBytes(text), QByteArray("hello"));
    const QString out = Dir.filePath(QStringLiteral("out.jpg"));
    r = Lyrevane({QStringLiteral("cover"), QStringLiteral("get"), Mp3, out}, Home);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_EQ(ReadFileBytes(out), JpegBytes);

    r = Lyrevane({QStringLiteral("cover"), QStringLiteral("rm"), Mp3, text}, Home);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(Lines(r.StdErr), 1) << r.StdErr.toStdString();
}

TEST_F(CliCover, WhatIsNoPictureIsRefusedAndNothingIsWritten)
{
    const QString text = Dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(WriteFileBytes(text, "hello"));
    const QByteArray before = HashRange(Mp3);
    const TRunResult r = Lyrevane({QStringLiteral("cover"), QStringLiteral("set"), Mp3, text}, Home);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.StdErr.contains(QStringLiteral("not a JPEG or PNG"))) << r.StdErr.toStdString();
    EXPECT_EQ(HashRange(Mp3), before);
}

// A PNG cover used to be "no JPEG cover": it is set as it is, listed, and copied out as a .png.
TEST_F(CliCover, PngCoverIsSetListedAndWrittenOutAsPng)
{
    const QByteArray png = ReadFileBytes(Png);
    TRunResult r = Lyrevane({QStringLiteral("cover"), QStringLiteral("set"), Mp3, Flac, Png}, Home);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    for (const QString& file : {Mp3, Flac}) {
        SCOPED_TRACE(file.toStdString());
        r = Lyrevane({QStringLiteral("cover"), QStringLiteral("list"), file}, Home);
        ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        EXPECT_EQ(r.StdOut, QStringLiteral("1*\t3\timage/png\t%1\t\n").arg(png.size()));
        // Asked for a .jpg, given the .png it is, and told its name.
        const QString asked = Dir.filePath(QFileInfo(file).fileName() + QStringLiteral(".jpg"));
        const QString png2 = Dir.filePath(QFileInfo(file).fileName() + QStringLiteral(".png"));
        r = Lyrevane({QStringLiteral("cover"), QStringLiteral("get"), file, asked}, Home);
        ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(asked));
        EXPECT_EQ(ReadFileBytes(png2), png);
        EXPECT_EQ(r.StdOut.trimmed(), png2);
        // Any other name is taken as it is.
        const QString plain = Dir.filePath(QFileInfo(file).fileName() + QStringLiteral(".cover"));
        r = Lyrevane({QStringLiteral("cover"), QStringLiteral("get"), file, plain}, Home);
        ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
        EXPECT_EQ(ReadFileBytes(plain), png);
    }
    r = Lyrevane({QStringLiteral("cover"), QStringLiteral("list"), QStringLiteral("--json"), Flac}, Home);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_TRUE(r.StdOut.contains(QStringLiteral("\"mime\": \"image/png\""))) << r.StdOut.toStdString();
    EXPECT_TRUE(r.StdOut.contains(QStringLiteral("\"cover\": true"))) << r.StdOut.toStdString();
}

TEST_F(CliCover, UsageErrorsExitWithTwoAndHelpWithZero)
{
    const QList<QStringList> usage = {
        {QStringLiteral("cover")},
        {QStringLiteral("cover"), QStringLiteral("paint"), Mp3},
        {QStringLiteral("cover"), QStringLiteral("get"), Mp3},
        {QStringLiteral("cover"), QStringLiteral("get"), Mp3, Jpeg, Png},
        {QStringLiteral("cover"), QStringLiteral("set"), Jpeg},
        {QStringLiteral("cover"), QStringLiteral("rm")},
        {QStringLiteral("cover"), QStringLiteral("list")},
        {QStringLiteral("cover"), QStringLiteral("list"), Mp3, Flac},
        {QStringLiteral("cover"), QStringLiteral("--bogus")},
    };
    const QByteArray before = HashRange(Mp3);
    for (const QStringList& args : usage) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const TRunResult r = Lyrevane(args, Home);
        EXPECT_EQ(r.ExitCode, 2) << r.Output.toStdString();
        EXPECT_FALSE(r.StdErr.isEmpty());
    }
    EXPECT_EQ(HashRange(Mp3), before);
    const TRunResult help = Lyrevane({QStringLiteral("cover"), QStringLiteral("--help")}, Home);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.StdOut.contains(QStringLiteral("get|set|rm"))) << help.StdOut.toStdString();
}
