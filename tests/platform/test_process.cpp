#include "platform/Process.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

using namespace testing_support;

namespace {

// A stand-in tool: a script that prints what a real encoder would.
QString MakeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    QString path = dir.filePath(name);
    EXPECT_TRUE(WriteFileBytes(path, "#!/bin/sh\n" + body));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}   // namespace

TEST(ParsePercent, Cases)
{
    const struct {
        const char* Window;
        int Percent;
    } cases[] = {
        {"45%", 45},    {" 12.5%", 12}, {"100%", 100}, {"%", 0},   {"  7%", 7}, {"[ 99%", 99},   {"abc45%", 45},
        {"x 3.99%", 3}, {"1234%", 34},  {"5000%", 0},  {".5%", 0}, {"ab%", 0},  {"frame 9%", 9}, {"\t\r 64%", 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePercent(QString::fromLatin1(c.Window)), c.Percent) << c.Window;
}

TEST(PercentWindow, SevenCharactersEndingWithTheFirstPercent)
{
    EXPECT_EQ(PercentWindow(QStringLiteral("encoding 45% done 50%")), QStringLiteral("ing 45%"));
    EXPECT_EQ(PercentWindow(QStringLiteral("45%")), QStringLiteral("45%"));
    EXPECT_EQ(PercentWindow(QStringLiteral("%50")), QString());   // "%" at the first position
    EXPECT_EQ(PercentWindow(QStringLiteral("no percent")), QString());
}

TEST(RunWithProgress, ReportsOnlyRisingValuesBelowHundredThenHundred)
{
    QTemporaryDir dir;
    const QString tool = MakeScript(dir, QStringLiteral("enc"),
                                    "printf ' 45%%'; sleep 0.1; printf ' 12.5%%'; sleep 0.1; printf '100%%'; "
                                    "sleep 0.1; echo ' done'\n");
    QList<int> reports;
    const QString output = RunWithProgress(tool, {}, [&](int p) {
        reports << p;
        return false;
    });
    EXPECT_EQ(reports, (QList<int>{45, 100}));
    EXPECT_TRUE(output.contains(QStringLiteral("done")));
}

TEST(RunWithProgress, StopEndsTheToolAndStillReportsHundred)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("finished"));
    const QString tool =
        MakeScript(dir, QStringLiteral("slow"), "printf ' 10%%'; sleep 5; touch '" + marker.toUtf8() + "'\n");
    QList<int> reports;
    RunWithProgress(tool, {}, [&](int p) {
        reports << p;
        return true;
    });
    EXPECT_EQ(reports, (QList<int>{10, 100}));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(RunCaptured, MergesOutputAndPassesArgumentsUntouched)
{
    QTemporaryDir dir;
    const QString tool = MakeScript(dir, QStringLiteral("echo2"), "echo \"out:$1\"; echo \"err:$2\" >&2\n");
    const QString output = RunCaptured(tool, {QStringLiteral("a b; rm -rf x"), QStringLiteral("$(whoami)")});
    EXPECT_TRUE(output.contains(QStringLiteral("out:a b; rm -rf x")));
    EXPECT_TRUE(output.contains(QStringLiteral("err:$(whoami)")));
}

TEST(Runners, MissingProgram)
{
    try {
        RunCaptured(QStringLiteral("/nonexistent/tool"), {});
        ADD_FAILURE() << "no error raised";
    } catch (const EProcessError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not execute command line!"));
    }
    EXPECT_THROW(RunAndWait(QStringLiteral("/nonexistent/tool"), {}), EProcessError);
    EXPECT_EQ(RunConsole(QStringLiteral("/nonexistent/tool"), {}),
              QStringLiteral("Error: Cannot start DOS application"));
}

TEST(Runners, ExitCodeAndLastConsoleOutput)
{
    QTemporaryDir dir;
    EXPECT_EQ(RunAndWait(MakeScript(dir, QStringLiteral("three"), "exit 3\n"), {}), 3);
    const QString tool = MakeScript(dir, QStringLiteral("talk"), "echo first; sleep 0.3; echo last\n");
    EXPECT_EQ(RunConsole(tool, {}).trimmed(), QStringLiteral("last"));
}

// Run in a process of its own by the test below: starts a tool that waits, and waits for it.
TEST(Runners, ChildHoldingATool)
{
    const QString pidFile = qEnvironmentVariable("LYREVANE_RUNNER_PIDFILE");
    if (pidFile.isEmpty())
        GTEST_SKIP();
    RunCaptured(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("echo $$ > '%1.tmp' && mv '%1.tmp' '%1'; exec sleep 30").arg(pidFile)});
}

// A tool started by a program that was killed ran on orphaned.
TEST(Runners, ToolEndsWithTheProgramThatStartedIt)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LYREVANE_RUNNER_PIDFILE"), pidFile);
    holder.setProcessEnvironment(env);
    holder.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                 {QStringLiteral("--gtest_filter=Runners.ChildHoldingATool")});
    ASSERT_TRUE(holder.waitForStarted());
    for (int i = 0; i < 500 && !QFileInfo::exists(pidFile); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(pidFile));
    const qint64 tool = ReadFileBytes(pidFile).trimmed().toLongLong();
    holder.kill();
    holder.waitForFinished();
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(tool));
        gone = !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        if (!gone)
            QThread::msleep(20);
    }
    EXPECT_TRUE(gone);
}
