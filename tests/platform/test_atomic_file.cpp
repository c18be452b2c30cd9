#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"
#include "platform/FileSync.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace testing_support;

namespace {

QStringList Entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}   // namespace

TEST(AtomicFile, CommitReplacesAndKeepsPermissions)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("song.flac"));
    ASSERT_TRUE(WriteFileBytes(target, "old content"));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_TRUE(WriteFileAtomically(target, "new"));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("new"));
    EXPECT_EQ(QFileInfo(target).permissions() & 0x0FFF,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
               QFileDevice::ReadGroup) &
                  0x0FFF);
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("song.flac")});
}

TEST(AtomicFile, FailedWriterLeavesTargetAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(WriteFileBytes(target, "original"));
    QString error;
    EXPECT_FALSE(ReplaceFileAtomically(
        target, [](TAtomicFile& f) { return f.Write(QByteArray("half")) && false; }, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFileBytes(target), QByteArray("original"));
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("song.mp3")});
}

TEST(AtomicFile, DestructionWithoutCommitDiscards)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.ogg"));
    ASSERT_TRUE(WriteFileBytes(target, "keep"));
    {
        TAtomicFile f(target);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write(QByteArray("partial")));
        EXPECT_TRUE(QFileInfo::exists(f.TempPath()));
    }
    EXPECT_EQ(ReadFileBytes(target), QByteArray("keep"));
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("a.ogg")});
}

TEST(AtomicFile, CopyFromCopiesARange)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    QByteArray big(3 * 1024 * 1024 + 17, 'a');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    ASSERT_TRUE(WriteFileBytes(source, big));
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString target = dir.filePath(QStringLiteral("dst"));
    ASSERT_TRUE(ReplaceFileAtomically(target, [&](TAtomicFile& f) {
        return f.Write(QByteArray("HDR")) && f.CopyFrom(in, 5, big.size() - 5);
    }));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("HDR") + big.mid(5));
    // A range past the end fails and leaves no file behind.
    EXPECT_FALSE(ReplaceFileAtomically(dir.filePath(QStringLiteral("bad")),
                                       [&](TAtomicFile& f) { return f.CopyFrom(in, big.size() - 2, 10); }));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("bad"))));
}

TEST(AtomicFile, ReadOnlyTargetIsRefusedEvenForTheSuperuser)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("ro.mp3"));
    ASSERT_TRUE(WriteFileBytes(target, "ro"));
    QFile::setPermissions(target, QFileDevice::ReadOwner);
    EXPECT_FALSE(WriteFileAtomically(target, "new"));
    EXPECT_FALSE(IsWritableFile(target));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("ro"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

}   // namespace

// Replaced files are closed in the background and changed files stay open until the batch flushes them:
// neither may grow with the number of files, or a large batch runs out of descriptors.
// 121 Cyrillic letters and ".mp3" make a legal name of 246 bytes, but ".NAME.XXXXXXXX.tmp" did not fit in 255:
// no edit that needs a new file could be made.
TEST(AtomicFile, NamesTooLongForTheTemporaryNameAreWrittenAndTheirTemporariesRecognised)
{
    QTemporaryDir dir;
    const QString longName = QString(121, QChar(0x0436)) + QStringLiteral(".mp3");
    ASSERT_EQ(QFile::encodeName(longName).size(), 246);
    const QString target = dir.filePath(longName);
    ASSERT_TRUE(WriteFileAtomically(target, "first")) << "a new file";
    QString error;
    ASSERT_TRUE(WriteFileAtomically(target, "second, longer", &error)) << qPrintable(error) << " (a rewrite)";
    EXPECT_EQ(ReadFileBytes(target), QByteArray("second, longer"));
    EXPECT_EQ(Entries(dir), QStringList{longName});

    // Whose temporary a name is, for short and long names alike.
    const QString otherLong = QString(120, QChar(0x0436)) + QStringLiteral("z.mp3");
    QString longTemp;
    {
        TAtomicFile file(target);
        ASSERT_TRUE(file.Open());
        longTemp = QFileInfo(file.TempPath()).fileName();
        EXPECT_LE(QFile::encodeName(longTemp).size(), 255);
    }
    const struct {
        QString Name;
        QString Target;
        bool Ours;
    } cases[] = {
        {QStringLiteral(".song.mp3.0123abcd.tmp"), QStringLiteral("song.mp3"), true},
        {QStringLiteral(".song.mp3.0123abcd.tmp"), QStringLiteral("song.mp"), false},
        {QStringLiteral(".song.mp3.0123abcg.tmp"), QStringLiteral("song.mp3"), false},
        {QStringLiteral("song.mp3.0123abcd.tmp"), QStringLiteral("song.mp3"), false},
        {longTemp, longName, true},
        {longTemp, otherLong, false},
        {longTemp, longName.left(100), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTemporaryNameOf(c.Name, c.Target), c.Ours)
            << qPrintable(c.Name + QStringLiteral(" of ") + c.Target);

    // A crash's temporary of the long name goes with the next write of it.
    ASSERT_TRUE(WriteFileBytes(dir.filePath(longTemp), "left by a crash"));
    ForgetStaleTemporaries();   // as the end of a batch does
    ASSERT_TRUE(WriteFileAtomically(target, "third"));
    EXPECT_EQ(Entries(dir), QStringList{longName});
}

// A killed "lyrevane report -o OUT" left its temporary beside the report for good: the next successful write of
// a new file removes what a crash left, and never what a live writer holds.
TEST(AtomicFile, ReplacingAFileRemovesTheTemporariesACrashLeftForIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.html"));
    const QString stale = dir.filePath(QStringLiteral(".report.html.0123abcd.tmp"));
    const QString other = dir.filePath(QStringLiteral(".other.html.0123abcd.tmp"));
    ASSERT_TRUE(WriteFileBytes(stale, "left by a crash"));
    ASSERT_TRUE(WriteFileBytes(other, "not ours"));
    TAtomicFile live(target);   // another writer of the same report, still at work
    ASSERT_TRUE(live.Open());
    const QString liveName = QFileInfo(live.TempPath()).fileName();
    EXPECT_TRUE(ReplaceFileAtomically(target, [](TAtomicFile& f) { return f.Write("report"); }));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("report"));
    QStringList expected = {QStringLiteral(".other.html.0123abcd.tmp"), liveName, QStringLiteral("report.html")};
    expected.sort();
    QStringList now = Entries(dir);
    now.sort();
    EXPECT_EQ(now, expected);
}

// An edit written in place hands its descriptor to the batch's flush instead of a copy: the flush closes it, and
// a file handed over again is closed at once, so none stays open.
TEST(FileSync, DescriptorsHandedToTheFlushAreClosedByIt)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("a.flac"));
    ASSERT_TRUE(WriteFileBytes(name, "x"));
    const int before = OpenDescriptors();
    for (int i = 0; i < 3; ++i) {
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        NoteChangedFile(fd, st, true);
    }
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_TRUE(SyncChangedFiles());
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FileSync, DescriptorsStayBoundedOverALargeBatch)
{
    QTemporaryDir dir;
    const int before = OpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        const QString target = dir.filePath(QStringLiteral("%1.mp3").arg(i));
        ASSERT_TRUE(WriteFileBytes(target, "old"));
        ASSERT_TRUE(WriteFileAtomically(target, "new"));
        ASSERT_EQ(ReadFileBytes(target), QByteArray("new"));
    }
    EXPECT_LE(OpenDescriptors(), before + 40);
    // Files changed in place are kept open until the batch ends, but only so many.
    for (int i = 0; i < 600; ++i) {
        const QString name = dir.filePath(QStringLiteral("in-place-%1.flac").arg(i));
        ASSERT_TRUE(WriteFileBytes(name, "x"));
        QFile changed(name);
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        NoteChangedFile(changed.handle());
    }
    EXPECT_LE(OpenDescriptors(), before + 300);
    QString error;
    EXPECT_TRUE(SyncChangedFiles(&error)) << qPrintable(error);
    EXPECT_TRUE(SyncChangedFiles());   // nothing left to flush
}
