// lyrevane convert as a user runs it: one line per new file, tags carried, exit 1 and one line per failed
// song, JSON rows in the order of the files, nothing left behind by a failing encoder.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

class CliConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toUtf8());
        Flac = Dir.filePath(QStringLiteral("song.flac"));
        Mp3 = Dir.filePath(QStringLiteral("other.mp3"));
        ASSERT_TRUE(MakeFlac(Flac, 0.4,
                             {QStringLiteral("-T"), QStringLiteral("TITLE=Заголовок"), QStringLiteral("-T"),
                              QStringLiteral("ARTIST=Кто-то")}));
        ASSERT_TRUE(MakeMp3(Mp3, 0.4));
        Out = Dir.filePath(QStringLiteral("out"));
    }
    TRunResult Lyrevane(const QStringList& args, const QByteArray& path = QByteArray())
    {
        const QByteArray old = qgetenv("PATH");
        if (!path.isEmpty())
            qputenv("PATH", path + ':' + old);
        TRunResult r =
            testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("convert")} + args);
        qputenv("PATH", old);
        return r;
    }
    QStringList Lines(const QString& text) const { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QTemporaryDir Dir, Home;
    QString Flac, Mp3, Out;
};

}   // namespace

TEST_F(CliConvert, PrintsEachNewFileInOrderAndCarriesTheTags)
{
    const TRunResult r =
        Lyrevane({QStringLiteral("--to"), QStringLiteral("ogg"), QStringLiteral("--dir"), Out, QStringLiteral("--name"),
                  QStringLiteral("<artist>/<filename>"), QStringLiteral("--jobs"), QStringLiteral("2"), Flac, Mp3});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_EQ(Lines(r.StdOut),
              (QStringList{Out + QStringLiteral("/Кто-то/song.ogg"), Out + QStringLiteral("/other.ogg")}));
    const TRunResult tags = RunPython(QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                                     "print(f.tags['title'][0], f.info.length > 0.35)"),
                                      {Out + QStringLiteral("/Кто-то/song.ogg")});
    EXPECT_EQ(tags.StdOut.trimmed(), QStringLiteral("Заголовок True"));
}

TEST_F(CliConvert, EncoderOptionsAndTheDefaultName)
{
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--options"),
                                   QStringLiteral("-b 96 -m m"), QStringLiteral("--dir"), Out, Flac});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const TRunResult probe =
        testing_support::Run(RequireTool(QStringLiteral("ffprobe")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=bit_rate,channels"), QStringLiteral("-of"),
                              QStringLiteral("default=nw=1"), Out + QStringLiteral("/song.mp3")});
    EXPECT_TRUE(probe.StdOut.contains(QStringLiteral("channels=1"))) << probe.StdOut.toStdString();
    EXPECT_TRUE(probe.StdOut.contains(QStringLiteral("bit_rate=96000"))) << probe.StdOut.toStdString();
}

TEST_F(CliConvert, FailingEncoderLeavesNothingAndExitsOne)
{
    QTemporaryDir stubs;
    const QString lame = stubs.filePath(QStringLiteral("lame"));
    ASSERT_TRUE(
        WriteFileBytes(lame, "#!/bin/sh\nfor last; do :; done\nhead -c 4000 /dev/urandom > \"$last\"\nexit 1\n"));
    QFile::setPermissions(lame, QFile::ReadOwner | QFile::ExeOwner);
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--dir"), Out, Flac},
                                  stubs.path().toUtf8());
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.StdOut.isEmpty());
    ASSERT_EQ(Lines(r.StdErr).size(), 1) << r.StdErr.toStdString();
    EXPECT_TRUE(
        r.StdErr.startsWith(Flac + QStringLiteral(": song.flac (ошибка конвертирования: lame завершилась с кодом 1")))
        << r.StdErr.toStdString();
    EXPECT_TRUE(QDir(Out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(CliConvert, JsonRowsFollowTheFilesAndMissingFilesFail)
{
    const QString missing = Dir.filePath(QStringLiteral("missing.flac"));
    const TRunResult r = Lyrevane({QStringLiteral("--to"), QStringLiteral("wav"), QStringLiteral("--json"),
                                   QStringLiteral("--dir"), Out, missing, Flac});
    EXPECT_EQ(r.ExitCode, 1);
    const QJsonArray rows = QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << r.StdOut.toStdString();
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("Source")].toString(), missing);
    EXPECT_FALSE(rows[0].toObject()[QStringLiteral("Error")].toString().isEmpty());
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Output")].toString(), Out + QStringLiteral("/song.wav"));
    EXPECT_TRUE(rows[1].toObject()[QStringLiteral("Error")].toString().isEmpty());
}

TEST_F(CliConvert, UsageErrors)
{
    for (const QStringList& args : {QStringList{Flac}, QStringList{QStringLiteral("--to"), QStringLiteral("mp4"), Flac},
                                    QStringList{QStringLiteral("--to"), QStringLiteral("mp3")},
                                    QStringList{QStringLiteral("--to"), QStringLiteral("mp3"), QStringLiteral("--jobs"),
                                                QStringLiteral("0"), Flac}}) {
        const TRunResult r = Lyrevane(args);
        EXPECT_EQ(r.ExitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
    }
}
