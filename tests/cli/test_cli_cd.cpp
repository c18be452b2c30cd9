// `lyrevane cd` run as a program on disc images made here: what info prints, the files rip makes, and the
// exit statuses of bad lists, missing discs and unreadable sectors.
#include "audio/CDDiscId.h"
#include "audio/CDFixtures.h"
#include "audio/CDRip.h"
#include "formats/cue/CueSheet.h"
#include "support/TestSupport.h"
#include "support/faultinject/FaultInject.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace cd_fixtures;
using namespace testing_support;

namespace {

TRunResult Lyrevane(const QStringList& arguments) { return Run(QStringLiteral(LYREVANE_CLI_PATH), arguments); }

// The whole-disc image of the fixture disc: "<performer> - <album>" of its CD-TEXT.
const QString kImage = QStringLiteral("Группа - Диск");

class CliCd : public ::testing::Test {
protected:
    void SetUp() override
    {
        Image = MakeDiscImage(Dir.path(), QStringLiteral("disc"),
                              {{160, QStringLiteral("Песня"), QStringLiteral("Певец")}, {50}, {300}},
                              QStringLiteral("Диск"), QStringLiteral("Группа"));
        Out = QDir(Dir.path()).filePath(QStringLiteral("out"));
    }
    QTemporaryDir Dir;
    TDiscImage Image;
    QString Out;
};

TEST_F(CliCd, InfoGivesTracksIdsAndCDText)
{
    const TRunResult r = Lyrevane({QStringLiteral("cd"), QStringLiteral("info"), QStringLiteral("--json"), Image.Cue});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QJsonObject disc = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
    auto drive = OpenCDDrive(Image.Cue);
    TCDDiscToc toc;
    ASSERT_TRUE(drive && drive->ReadToc(toc));
    EXPECT_EQ(disc[QStringLiteral("CddbDiscId")].toString(),
              QStringLiteral("%1").arg(CDCddbDiscId(toc), 8, 16, QLatin1Char('0')));
    EXPECT_EQ(disc[QStringLiteral("MusicBrainzDiscId")].toString(), MusicBrainzDiscId(toc));
    EXPECT_EQ(disc[QStringLiteral("Title")].toString(), QStringLiteral("Диск"));
    EXPECT_EQ(disc[QStringLiteral("Performer")].toString(), QStringLiteral("Группа"));
    const QJsonArray tracks = disc[QStringLiteral("Tracks")].toArray();
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Песня"));
    EXPECT_EQ(tracks[1].toObject()[QStringLiteral("Start")].toInt(), 160);
    EXPECT_EQ(tracks[1].toObject()[QStringLiteral("Sectors")].toInt(), 50);
    EXPECT_DOUBLE_EQ(tracks[2].toObject()[QStringLiteral("Duration")].toDouble(), 4.0);

    const TRunResult plain =
        Lyrevane({QStringLiteral("cd"), QStringLiteral("info"), QStringLiteral("--device"), Image.Cue});
    ASSERT_EQ(plain.ExitCode, 0);
    EXPECT_TRUE(plain.StdOut.contains(QStringLiteral("Tracks: 3\n")));
    EXPECT_TRUE(plain.StdOut.contains(QStringLiteral(" 2  00:02:10    0:01\n"))) << plain.StdOut.toStdString();
    EXPECT_TRUE(plain.StdOut.contains(QStringLiteral(" 1  00:00:00    0:02  Песня / Певец\n")));
}

TEST_F(CliCd, RipMakesTheChosenTracksByteForByteAndNeverReplacesAFile)
{
    const QStringList rip{QStringLiteral("cd"),  QStringLiteral("rip"),   Image.Cue, QStringLiteral("--tracks"),
                          QStringLiteral("3,1"), QStringLiteral("--dir"), Out};
    TRunResult r = Lyrevane(rip);
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    const QString t1 = QDir(Out).filePath(QStringLiteral("Track01.wav"));
    const QString t3 = QDir(Out).filePath(QStringLiteral("Track03.wav"));
    EXPECT_EQ(r.StdOut, t3 + QLatin1Char('\n') + t1 + QLatin1Char('\n'));
    EXPECT_TRUE(ReadFileBytes(t1) == CDWavHeader(Image.Audio[0].size()) + Image.Audio[0]);
    EXPECT_TRUE(ReadFileBytes(t3) == CDWavHeader(Image.Audio[2].size()) + Image.Audio[2]);
    r = Lyrevane(rip);
    ASSERT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.StdOut.contains(QStringLiteral("Track01 (1).wav")));

    r = Lyrevane({QStringLiteral("cd"), QStringLiteral("rip"), QStringLiteral("--device"), Image.Cue,
                  QStringLiteral("--image"), QStringLiteral("--dir"), Out});
    ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
    EXPECT_TRUE(ReadFileBytes(QDir(Out).filePath(kImage + QStringLiteral(".wav"))) ==
                CDWavHeader(Image.All.size()) + Image.All);
    const QString cue = QString::fromUtf8(ReadFileBytes(QDir(Out).filePath(kImage + QStringLiteral(".cue"))));
    EXPECT_TRUE(cue.contains(QStringLiteral("FILE \"%1.wav\" WAVE").arg(kImage)));
    EXPECT_TRUE(cue.contains(QStringLiteral("INDEX 01 00:02:60"))) << cue.toStdString();
}

// The whole-disc sheet was written in the 8-bit code page of a Russian locale, with CR LF, its FILE line the
// 8-bit spelling of a UTF-8 file name, and the image was "CDImage" whatever the disc was called.
TEST_F(CliCd, ImageIsNamedFromTheDiscAndItsSheetIsUtf8UnderARussianLocale)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LYREVANE_CLI_PATH), {QStringLiteral("cd"), QStringLiteral("rip"), Image.Cue,
                                                QStringLiteral("--image"), QStringLiteral("--dir"), Out});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray bytes = ReadFileBytes(QDir(Out).filePath(kImage + QStringLiteral(".cue")));
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains('\r'));
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(text.contains(QStringLiteral("\nFILE \"Группа - Диск.wav\" WAVE\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE \"Диск\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("PERFORMER \"Группа\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE \"Песня\"\n")));
    EXPECT_TRUE(QFileInfo::exists(QDir(Out).filePath(QStringLiteral("Группа - Диск.wav"))));
}

TEST_F(CliCd, ExitStatusesOfBadRequestsAndUnreadableDiscs)
{
    struct {
        QStringList Arguments;
        int Exit;
    } cases[] = {
        {{QStringLiteral("rip"), Image.Cue, QStringLiteral("--tracks"), QStringLiteral("4"), QStringLiteral("--dir"),
          Out},
         2},
        {{QStringLiteral("rip"), Image.Cue, QStringLiteral("--tracks"), QStringLiteral("2-1"), QStringLiteral("--dir"),
          Out},
         2},
        {{QStringLiteral("rip"), Image.Cue}, 2},
        {{QStringLiteral("rip"), Image.Cue, QStringLiteral("--image"), QStringLiteral("--tracks"), QStringLiteral("1"),
          QStringLiteral("--dir"), Out},
         2},
        {{QStringLiteral("eject")}, 2},
        {{QStringLiteral("info"), QDir(Dir.path()).filePath(QStringLiteral("missing.cue"))}, 1},
    };
    for (const auto& c : cases) {
        const TRunResult r = Lyrevane(QStringList{QStringLiteral("cd")} + c.Arguments);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Arguments.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(QDir(Out).exists());
}

TEST_F(CliCd, DiscWithoutAudioIsAFailureNotAnEmptyRip)
{
    const TDiscImage data = MakeDiscImage(Dir.path(), QStringLiteral("data"), {{100, QString(), QString(), true}});
    for (const QString& sub : {QStringLiteral("info"), QStringLiteral("rip")}) {
        const TRunResult r = Lyrevane({QStringLiteral("cd"), sub, data.Cue, QStringLiteral("--dir"), Out});
        EXPECT_EQ(r.ExitCode, sub == QLatin1String("info") ? 2 : 1) << r.Output.toStdString();
    }
    const TRunResult r = Lyrevane({QStringLiteral("cd"), QStringLiteral("info"), data.Cue});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.StdErr.contains(QStringLiteral("нет звуковых дорожек"))) << r.StdErr.toStdString();
    EXPECT_FALSE(QDir(Out).exists());
}

// `cd rip --image` killed between the image and its sheet left the image without its sheet and the sheet's
// temporary; an EIO on the final WAV header gave exit 0 and a header declaring no audio. Every call that
// changes the folder fails or kills the run in turn; after it and the next run, each image has its sheet
// and its whole audio, nothing hidden stays, and the sheet that was there is untouched.
TEST_F(CliCd, FaultWalkOfTheImageRipLeavesWholePairsOrNothing)
{
    const auto run = [&](const QStringList& args, const faultinject::TFaultSettings* fault) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (fault) {
            for (const auto& [name, value] : faultinject::FaultEnvironment(*fault))
                env.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LYREVANE_CLI_PATH), QStringList{QStringLiteral("cd"), QStringLiteral("rip")} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString mine = QDir(Out).filePath(kImage + QStringLiteral(".cue"));
    const auto fresh = [&] {
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        WriteFileBytes(mine, "not ours");
    };
    const QStringList image{Image.Cue, QStringLiteral("--image"), QStringLiteral("--dir"), Out};
    faultinject::TFaultSettings count;
    count.Dir = Out.toStdString();
    count.Log = QDir(Dir.path()).filePath(QStringLiteral("fault.log")).toStdString();
    fresh();
    ASSERT_EQ(run(image, &count), 0);
    const auto calls = faultinject::ReadFaultLog(count.Log);
    ASSERT_GT(calls.size(), 5u);
    const QByteArray whole = CDWavHeader(Image.All.size()) + Image.All;
    for (const char* action : {"eio", "kill"}) {
        for (unsigned long long n = 1; n <= calls.size(); ++n) {
            SCOPED_TRACE(std::string(action) + " at " + std::to_string(n) + " (" + calls[n - 1].Call + " " +
                         calls[n - 1].Path + ")");
            fresh();
            faultinject::TFaultSettings s = count;
            s.At = n;
            s.Action = action;
            QFile::remove(QString::fromStdString(s.Log));
            const int exit = run(image, &s);
            EXPECT_EQ(run({Image.Cue, QStringLiteral("--tracks"), QStringLiteral("1"), QStringLiteral("--dir"), Out},
                          nullptr),
                      0);
            EXPECT_EQ(ReadFileBytes(mine), QByteArray("not ours"));
            const QStringList hidden =
                QDir(Out).entryList({QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char(' ')).toStdString();
            const QStringList wavs = QDir(Out).entryList({kImage + QStringLiteral("*.wav")}, QDir::Files);
            const QStringList cues = QDir(Out).entryList({kImage + QStringLiteral("*.cue")}, QDir::Files);
            EXPECT_EQ(cues.size(), wavs.size() + 1) << cues.join(QLatin1Char(' ')).toStdString();
            for (const QString& wav : wavs) {
                EXPECT_TRUE(ReadFileBytes(QDir(Out).filePath(wav)) == whole) << wav.toStdString();
                TCueSheet sheet;
                EXPECT_TRUE(sheet.LoadFromFile(QDir(Out).filePath(QFileInfo(wav).completeBaseName() +
                                                                  QStringLiteral(".cue"))));
                EXPECT_EQ(sheet.CueHeader.FileName, wav);
            }
            if (exit == 0) {
                EXPECT_EQ(wavs, QStringList{kImage + QStringLiteral(" (1).wav")});
            } else if (exit > 0) {
                EXPECT_TRUE(wavs.isEmpty()) << "a failed rip left its image";
            }
        }
    }
}

}   // namespace
