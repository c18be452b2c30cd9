// New files: never replacing a file that holds the name, " (N)" for a taken one, every write and the flush
// checked (failed under the fault injector), names up to the file system's limit, leftovers of dead runs.
#include "platform/NewFile.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"
#include "support/faultinject/FaultInject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes Bytes through a new file in pieces of 3,000 bytes.
bool WriteNew(const QString& target, const QByteArray& bytes, QString* name = nullptr, QString* error = nullptr)
{
    TNewFile file(target);
    bool ok = file.Open();
    for (qsizetype at = 0; ok && at < bytes.size(); at += 3000)
        ok = file.Write(bytes.mid(at, 3000));
    ok = ok && file.Commit();
    if (name)
        *name = file.FileName();
    if (error)
        *error = file.ErrorString();
    return ok;
}

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class NewFile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TNewFile::ForceNamedForTests = GetParam(); }
    void TearDown() override
    {
        TNewFile::ForceNamedForTests = false;
        TNewFile::BeforePlace = nullptr;
    }
    QTemporaryDir Dir;
};

}   // namespace

// Run by the fault tests below in a process of its own, where the injector is loaded.
TEST(NewFileChild, WritesTheFileNamedByTheEnvironment)
{
    const QString target = qEnvironmentVariable("LYREVANE_NEWFILE_TARGET");
    if (target.isEmpty())
        GTEST_SKIP();
    TNewFile::ForceNamedForTests = qEnvironmentVariableIsSet("LYREVANE_NEWFILE_NAMED");
    std::_Exit(WriteNew(target, QByteArray(9000, 'n')) ? 0 : 1);
}

TEST_P(NewFile, TakenNamesGetANumberAndAreNeverReplaced)
{
    const QString target = Dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(WriteFileBytes(target, "first"));
    QString name;
    ASSERT_TRUE(WriteNew(target, "second", &name));
    EXPECT_EQ(name, Dir.filePath(QStringLiteral("song (1).mp3")));
    // One that takes the name between the start and the end is kept too.
    TNewFile::BeforePlace = [&](const QString& t) { WriteFileBytes(NumberedFileName(t, 2), "third"); };
    ASSERT_TRUE(WriteNew(target, "fourth", &name));
    EXPECT_EQ(name, Dir.filePath(QStringLiteral("song (3).mp3")));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("first"));
    EXPECT_EQ(ReadFileBytes(Dir.filePath(QStringLiteral("song (1).mp3"))), QByteArray("second"));
    EXPECT_EQ(ReadFileBytes(Dir.filePath(QStringLiteral("song (2).mp3"))), QByteArray("third"));
    EXPECT_EQ(ReadFileBytes(name), QByteArray("fourth"));
    EXPECT_EQ(Entries(Dir.path()).size(), 4) << Entries(Dir.path()).join(QLatin1Char(' ')).toStdString();

    // A named temporary placed by PlaceNewFile, numbered or refused.
    const QString temp = NewFileTempName(Dir.path(), QStringLiteral(".mp3"));
    ASSERT_TRUE(WriteFileBytes(temp, "fifth"));
    QString error;
    EXPECT_FALSE(PlaceNewFile(temp, target, &name, &error, false));
    EXPECT_TRUE(error.contains(QStringLiteral("уже существует"))) << error.toStdString();
    ASSERT_TRUE(PlaceNewFile(temp, target, &name, &error));
    EXPECT_EQ(name, Dir.filePath(QStringLiteral("song (4).mp3")));
    EXPECT_EQ(Entries(Dir.path()).size(), 5);
}

TEST_P(NewFile, NamesAsLongAsTheFileSystemAllows)
{
    // 255 bytes: a temporary named after the target would not fit.
    const QString name = QString(123, QChar(0x0436)) + QStringLiteral(".mp3") + QStringLiteral("x").repeated(5);
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    QString made, error;
    ASSERT_TRUE(WriteNew(Dir.filePath(name), QByteArray(5000, 'x'), &made, &error)) << error.toStdString();
    EXPECT_EQ(made, Dir.filePath(name));
    EXPECT_EQ(Entries(Dir.path()), QStringList{name});
}

TEST_P(NewFile, FailedWriteOrFlushLeavesNothing)
{
    for (const char* calls : {"write", "fsync"}) {
        SCOPED_TRACE(calls);
        QTemporaryDir dir;
        faultinject::TFaultSettings s;
        s.Dir = dir.path().toStdString();
        s.Calls = calls;
        s.At = std::string(calls) == "write" ? 3 : 1;   // the last of three writes; the only flush of the file
        const QString target = dir.filePath(QStringLiteral("new.mp3"));
        qputenv("LYREVANE_NEWFILE_TARGET", target.toUtf8());
        if (GetParam())
            qputenv("LYREVANE_NEWFILE_NAMED", "1");
        TRunResult r;
        {
            faultinject::TScopedFaultEnvironment env(s);
            r = testing_support::Run(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                                     {QStringLiteral("--gtest_filter=NewFileChild.*")});
        }
        qunsetenv("LYREVANE_NEWFILE_TARGET");
        qunsetenv("LYREVANE_NEWFILE_NAMED");
        EXPECT_EQ(r.ExitCode, 1) << r.Output.toStdString();
        EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, NewFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST(NewFileLeftovers, DeadRunsTemporariesAndPrivateFoldersGoLiveOnesStay)
{
    QTemporaryDir dir;
    const pid_t dead = DeadPid();
    const QString deadTemp = dir.filePath(QStringLiteral(".lyrevane-%1-0123abcd.part.mp3").arg(dead));
    const QString olderTemp = dir.filePath(QStringLiteral(".~song.%1-3.part.mp3").arg(dead));
    const QString liveTemp = dir.filePath(QStringLiteral(".lyrevane-%1-0123abcd.part.mp3").arg(::getppid()));
    const QString mine = dir.filePath(QStringLiteral(".lyrevane-%1-89abcdef.part.flac").arg(::getpid()));
    const QString user = dir.filePath(QStringLiteral(".lyrevane-notes.part"));
    for (const QString& f : {deadTemp, olderTemp, liveTemp, mine, user})
        ASSERT_TRUE(WriteFileBytes(f, "x"));
    RemoveDeadLeftovers(dir.path());
    EXPECT_EQ(Entries(dir.path()).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(deadTemp));
    EXPECT_FALSE(QFileInfo::exists(olderTemp));
    EXPECT_TRUE(QFileInfo::exists(liveTemp));
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(user));

    // The private temporary folder of a killed run, in the same parent as ours.
    const QString parent = QDir::tempPath();
    const QString deadFolder = QDir(parent).filePath(QStringLiteral("lyrevane-%1-AbC123").arg(dead));
    ASSERT_TRUE(QDir().mkpath(deadFolder));
    ASSERT_TRUE(WriteFileBytes(QDir(deadFolder).filePath(QStringLiteral("convert-0.wav")), "x"));
    const QString ours = WorkTempFolder();
    EXPECT_TRUE(QFileInfo(ours).fileName().startsWith(QStringLiteral("lyrevane-%1-").arg(::getpid())));
    EXPECT_FALSE(QFileInfo::exists(deadFolder));
}
