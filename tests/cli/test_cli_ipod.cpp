// lyrevane ipod ls / add / rm on iPods libgpod prepares in temporary folders; libgpod reads the result back.
#include "devices/test_ipod_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;
using namespace ipod_test;

namespace {

class CliIPod : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toUtf8());
        Ipod = Dir.filePath(QStringLiteral("ipod"));
        ASSERT_TRUE(MakeIPod(Ipod, "MA477"));
    }
    static TRunResult Lyrevane(const QStringList& args)
    {
        return testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("ipod")} + args);
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }

    QTemporaryDir Dir, Home;
    QString Ipod;
};

TEST_F(CliIPod, AddListAndRemove)
{
    const QString cover = MakeCoverJpeg(Path(QStringLiteral("c.jpg")));
    const QString mp3 = Path(QStringLiteral("a.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("Первая"), QStringLiteral("Кто"), QStringLiteral("Альбом"),
                              QStringLiteral("1"), cover));
    const QString flac = Path(QStringLiteral("b.flac"));
    ASSERT_TRUE(MakeTaggedFlac(flac, 1.0, {QStringLiteral("TITLE=Вторая"), QStringLiteral("ARTIST=Кто")}, cover));

    TRunResult r = Lyrevane({QStringLiteral("add"), Ipod, mp3, flac});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].Title, QStringLiteral("Вторая"));
    EXPECT_EQ(tracks[1].FileType, QStringLiteral("Apple Lossless audio file"));
    EXPECT_TRUE(tracks[0].Artwork && tracks[1].Artwork);

    r = Lyrevane({QStringLiteral("ls"), Ipod});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QStringList lines = r.StdOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("#0001\t1\tПервая\tКто\tАльбом\t2004\tRock\t0:01")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("#0002\t\tВторая\tКто"))) << lines[1].toStdString();

    r = Lyrevane({QStringLiteral("ls"), Ipod, QStringLiteral("--json")});
    ASSERT_EQ(r.ExitCode, 0);
    const QJsonArray songs = QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
    ASSERT_EQ(songs.size(), 2);
    EXPECT_EQ(songs[0].toObject()[QStringLiteral("FileName")].toString(), QStringLiteral("#0001"));
    EXPECT_EQ(songs[1].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Вторая"));

    r = Lyrevane({QStringLiteral("rm"), Ipod, QStringLiteral("#0001")});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Вторая"));
}

TEST_F(CliIPod, FailuresAndUsageErrors)
{
    const QString aac = Path(QStringLiteral("x.aac"));
    WriteFileBytes(aac, "not audio");
    const struct {
        QStringList Args;
        int Exit;
        const char* Says;
    } cases[] = {
        {{QStringLiteral("add"), QStringLiteral("IPOD"), QStringLiteral("x.aac")}, 1, "not added"},
        {{QStringLiteral("add"), QStringLiteral("IPOD"), QStringLiteral("missing.mp3")}, 1, "no such file"},
        {{QStringLiteral("rm"), QStringLiteral("IPOD"), QStringLiteral("#0001")}, 1, "the iPod has 0 songs"},
        {{QStringLiteral("rm"), QStringLiteral("IPOD"), QStringLiteral("abc")}, 2, "no song number"},
        {{QStringLiteral("ls"), QStringLiteral("NOWHERE")}, 1, "iPod_Control"},
        {{QStringLiteral("play"), QStringLiteral("IPOD")}, 2, "unknown action"},
        {{QStringLiteral("ls")}, 2, "folder are needed"},
    };
    for (const auto& c : cases) {
        QStringList args = c.Args;
        args.replaceInStrings(QStringLiteral("IPOD"), Ipod);
        args.replaceInStrings(QStringLiteral("NOWHERE"), Dir.path());
        if (args.size() > 2 && !args[2].startsWith(QLatin1Char('#')) && args[0] == QLatin1String("add"))
            args[2] = Path(args[2]);
        const TRunResult r = Lyrevane(args);
        EXPECT_EQ(r.ExitCode, c.Exit) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.StdErr.contains(QString::fromUtf8(c.Says))) << r.StdErr.toStdString();
    }
    EXPECT_TRUE(ReadDb(Ipod).empty());
}

}  // namespace
