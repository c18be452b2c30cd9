#include "platform/AtomicFile.h"
#include "platform/FileSync.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

QStringList Entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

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
               QFileDevice::ReadGroup) & 0x0FFF);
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

int OpenDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

}  // namespace

// Replaced files are closed in the background and changed files stay open until the batch flushes them:
// neither may grow with the number of files, or a large batch runs out of descriptors.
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
