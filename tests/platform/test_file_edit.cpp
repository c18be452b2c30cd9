#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"
#include "platform/FileSync.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QByteArray ReadContent(TFileEdit& edit)
{
    QIODevice& d = edit.Content();
    d.seek(0);
    return d.read(edit.Size() + 10);
}

// In a child process: Edit, killed by the file-size limit (SIGXFSZ's default action) when a write reaches Limit;
// the kernel writes up to the limit first, as it does up to a page boundary when SIGKILL arrives.
bool KilledAtSize(qint64 limit, const std::function<void()>& edit)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit l{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &l);
        edit();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

// An edit that writes "NEW" at the start of the file and then appends to it, killed at the append, after the
// first write is in the file.
bool KilledBetweenTwoWrites(const QString& path, qint64 size)
{
    return KilledAtSize(size, [&] {
        TFileEdit edit(path);
        edit.Open() && edit.WriteAt(0, "NEW") && edit.WriteAt(size, "APPENDED") && edit.Commit();
    });
}

// Whether every byte of [From, To) of the file lies in blocks it shares with another file.
bool SharedBlocks(const QString& path, qint64 from, qint64 to)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    constexpr int kExtents = 64;
    QByteArray buffer(int(sizeof(fiemap) + kExtents * sizeof(fiemap_extent)), '\0');
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_start = uint64_t(from);
    map->fm_length = uint64_t(to - from);
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (::ioctl(f.handle(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
        return false;
    qint64 covered = from;
    for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
        const fiemap_extent& e = map->fm_extents[i];
        if (!(e.fe_flags & FIEMAP_EXTENT_SHARED) || qint64(e.fe_logical) > covered)
            return false;
        covered = qint64(e.fe_logical + e.fe_length);
    }
    return covered >= to;
}

// Read system calls this thread made so far, by the kernel's count; each look costs one itself.
qint64 ReadCalls()
{
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    char text[512] = {};
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    const QList<QByteArray> lines = QByteArray(text, n > 0 ? int(n) : 0).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Read system calls made by Work.
qint64 ReadCallsOf(const std::function<void()>& work)
{
    const qint64 a = ReadCalls(), b = ReadCalls(), c = (work(), ReadCalls());
    return (c - b) - (b - a);
}

class FileEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetEditJournalFolder(FDir.filePath(QStringLiteral("journal")));
        FMusic = FDir.filePath(QStringLiteral("music"));
        QDir().mkpath(FMusic);
    }
    void TearDown() override
    {
        SetEditJournalFolder(QString());
        SetFileLockWait(10000);
    }
    QString Song(const QString& name, const QByteArray& bytes)
    {
        QString path = QDir(FMusic).filePath(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    QTemporaryDir FDir;
    QString FMusic;
};

}   // namespace

// A rewrite takes the audio as blocks shared with the old file where the file system can (btrfs or XFS; give
// such a folder in LYREVANE_REFLINK_DIR), and copies it elsewhere. Either way the new file holds the same bytes,
// and a file that shared blocks with the old one keeps its own bytes whichever of the two is changed later.
TEST_F(FileEditTest, RewriteSharesTheAudioWhereItCanAndFilesStaySeparate)
{
    const QString reflinkDir = qEnvironmentVariable("LYREVANE_REFLINK_DIR");
    QTemporaryDir shared(reflinkDir.isEmpty() ? QDir::tempPath() + QStringLiteral("/edit-XXXXXX")
                                              : reflinkDir + QStringLiteral("/edit-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    if (reflinkDir.isEmpty())
        std::printf("LYREVANE_REFLINK_DIR not given: only the copying fallback is checked\n");
    QByteArray audio;
    for (uint32_t i = 0; i < 300000; ++i)
        audio.append(char(i * 7919u >> 3));
    struct TCase {
        const char* Name;
        int OldTag, NewTag;   // the audio follows the tag
        int Trailer;          // bytes of the audio left out at its end and replaced by a new trailer
        bool Shares;          // on a file system that shares blocks
    } cases[] = {
        {"audio keeps its place within a block", 4096, 8192 + 4096, 0, true},
        {"audio moves within a block: copied", 5000, 6000, 0, false},
        {"unaligned start, whole blocks shared after it", 5000, 9096, 0, true},
        {"a trailer after the audio", 4096, 8192, 128, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray old = QByteArray(c.OldTag, 'o') + audio;
        const QString path = shared.filePath(QStringLiteral("song.mp3"));
        const QString other = shared.filePath(QStringLiteral("copy.mp3"));
        ASSERT_TRUE(WriteFileBytes(path, old));
        {
            // A copy sharing the file's blocks where it can, as "cp --reflink=auto" makes it.
            QFile from(path), to(other);
            ASSERT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (::ioctl(to.handle(), FICLONE, from.handle()) != 0) {
                ASSERT_EQ(to.write(old), old.size());
            }
        }
        const QByteArray kept = audio.left(audio.size() - c.Trailer);
        const QByteArray expected = QByteArray(c.NewTag, 'n') + kept + QByteArray(c.Trailer, 't');
        TFileEdit edit(path);
        ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
        ASSERT_TRUE(edit.BeginRewrite() && edit.Append(QByteArray(c.NewTag, 'n')) &&
                    edit.AppendCopy(c.OldTag, kept.size()) && edit.Append(QByteArray(c.Trailer, 't')) &&
                    edit.EndRewrite() && edit.Commit())
            << qPrintable(edit.ErrorString());
        EXPECT_EQ(ReadFileBytes(path), expected);
        EXPECT_EQ(ReadFileBytes(other), old);
        if (!reflinkDir.isEmpty()) {
            const qint64 firstBlock = (qint64(c.NewTag) + 4095) / 4096 * 4096;
            EXPECT_EQ(SharedBlocks(path, firstBlock, firstBlock + qint64(4096) * 60), c.Shares);
        }

        // Changing either one later leaves the other as it was.
        TFileEdit inPlace(path);
        ASSERT_TRUE(inPlace.Open() && inPlace.WriteAt(c.NewTag + 5000, "changed") && inPlace.Commit());
        EXPECT_EQ(ReadFileBytes(other), old);
        TFileEdit otherEdit(other);
        ASSERT_TRUE(otherEdit.Open() && otherEdit.WriteAt(c.OldTag + 9000, "changed too") && otherEdit.Commit());
        EXPECT_EQ(ReadFileBytes(path), QByteArray(expected).replace(c.NewTag + 5000, 7, "changed"));
    }
}

// Reads during an edit must see the edit so far: the writers read their layout back after changing it.
TEST_F(FileEditTest, ContentShowsEveryChangeInOrder)
{
    struct TCase {
        const char* Name;
        std::function<void(TFileEdit&)> Change;
        QByteArray Expected;
    };
    const QByteArray start("0123456789");
    const std::vector<TCase> cases = {
        {"overwrite", [](TFileEdit& e) { e.WriteAt(2, "ab"); }, "01ab456789"},
        {"grow past the end", [](TFileEdit& e) { e.WriteAt(12, "xy"); }, QByteArray("0123456789\0\0xy", 14)},
        {"cut", [](TFileEdit& e) { e.Resize(4); }, "0123"},
        {"cut then grow is zeros",
         [](TFileEdit& e) {
             e.Resize(4);
             e.Resize(6);
         },
         QByteArray("0123\0\0", 6)},
        {"later write wins",
         [](TFileEdit& e) {
             e.WriteAt(1, "aaaa");
             e.WriteAt(2, "b");
         },
         "0abaa56789"},
        {"write then cut inside it",
         [](TFileEdit& e) {
             e.WriteAt(8, "zzzz");
             e.Resize(10);
         },
         "01234567zz"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Song(QStringLiteral("a.mp3"), start);
        {
            TFileEdit edit(path);
            ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
            c.Change(edit);
            EXPECT_EQ(ReadContent(edit), c.Expected);
            EXPECT_EQ(ReadFileBytes(path), start);   // nothing reaches the file before Commit
            ASSERT_TRUE(edit.Commit()) << qPrintable(edit.ErrorString());
        }
        EXPECT_EQ(ReadFileBytes(path), c.Expected);
        EXPECT_EQ(Entries(QDir(FDir.path()).filePath(QStringLiteral("journal"))), QStringList());
    }
}

TEST_F(FileEditTest, RewriteCopiesFromTheSameFileAndKeepsWhatPointsAtIt)
{
    const QByteArray audio(300000, 'A');
    const QString real = Song(QStringLiteral("real.flac"), "TAG1" + audio);
    const QString link = QDir(FMusic).filePath(QStringLiteral("link.flac"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString hard = QDir(FDir.path()).filePath(QStringLiteral("hard.flac"));
    ASSERT_EQ(::link(QFile::encodeName(real).constData(), QFile::encodeName(hard).constData()), 0);
    QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const ino_t inode = Inode(real);

    // Through the link: the link stays a link and every name of the file sees the new content.
    TFileEdit edit(link);
    ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
    EXPECT_EQ(edit.RealPath(), QFileInfo(real).canonicalFilePath());
    ASSERT_TRUE(edit.BeginRewrite() && edit.Append("LONGER TAG 2") && edit.AppendCopy(4, audio.size()) &&
                edit.EndRewrite());
    // A write after the rewrite lands in the new content.
    ASSERT_TRUE(edit.WriteAt(0, "l"));
    EXPECT_EQ(ReadContent(edit), "lONGER TAG 2" + audio);
    ASSERT_TRUE(edit.Commit()) << qPrintable(edit.ErrorString());

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    for (const QString& name : {real, link, hard})
        EXPECT_EQ(ReadFileBytes(name), "lONGER TAG 2" + audio) << qPrintable(name);
    EXPECT_EQ(Inode(real), inode);   // hard links keep the file itself
    EXPECT_EQ(QFileInfo(real).permissions() & 0x0FFF,
              (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
               QFileDevice::ReadOther) &
                  0x0FFF);
    EXPECT_EQ(Entries(FMusic), (QStringList{QStringLiteral("link.flac"), QStringLiteral("real.flac")}));
    EXPECT_EQ(Entries(QDir(FDir.path()).filePath(QStringLiteral("journal"))), QStringList());

    // With one name only, the new file takes the old one's place by rename.
    ASSERT_TRUE(QFile::remove(hard));
    ASSERT_TRUE(WriteFileAtomically(link, "short"));
    EXPECT_NE(Inode(real), inode);
    EXPECT_EQ(ReadFileBytes(real), QByteArray("short"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(FileEditTest, WhatIsNotAWritableRegularFileIsRefusedWithoutWaiting)
{
    const QString fifo = QDir(FMusic).filePath(QStringLiteral("pipe.flac"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = QDir(FMusic).filePath(QStringLiteral("folder.mp3"));
    QDir().mkpath(folder);
    const QString readOnly = Song(QStringLiteral("ro.mp3"), "x");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    const QString dangling = QDir(FMusic).filePath(QStringLiteral("dangling.mp3"));
    ASSERT_TRUE(QFile::link(QDir(FMusic).filePath(QStringLiteral("gone.mp3")), dangling));

    for (const QString& path : {fifo, folder, readOnly, dangling, QDir(FMusic).filePath(QStringLiteral("none.mp3")),
                                QStringLiteral("/dev/null")}) {
        TFileEdit edit(path);
        EXPECT_FALSE(edit.Open()) << qPrintable(path);
        EXPECT_FALSE(edit.ErrorString().isEmpty());
        QFile reader(path);
        QString error;
        EXPECT_EQ(OpenRegularFile(reader, &error), path == readOnly) << qPrintable(path);
    }
    EXPECT_EQ(ReadFileBytes(readOnly), QByteArray("x"));
}

// The second writer waits for the first and then works from what the first wrote, never from what it read before.
TEST_F(FileEditTest, SecondWriterWaitsAndSeesTheFirstWritersFile)
{
    const QString path = Song(QStringLiteral("s.wma"), "HEADER-1|audio");
    TFileEdit first(path);
    ASSERT_TRUE(first.Open());
    std::atomic<bool> secondOpened{false};
    QByteArray secondSaw;
    std::thread second([&] {
        TFileEdit edit(path);
        if (!edit.Open())
            return;
        secondOpened = true;
        secondSaw = ReadContent(edit);
        edit.BeginRewrite() && edit.Append("HEADER-3|") && edit.AppendCopy(secondSaw.indexOf('|') + 1, 5) &&
            edit.EndRewrite() && edit.Commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondOpened);
    ASSERT_TRUE(first.BeginRewrite() && first.Append("HEADER-TWO|") && first.AppendCopy(9, 5) && first.EndRewrite());
    ASSERT_TRUE(first.Commit()) << qPrintable(first.ErrorString());
    second.join();
    EXPECT_EQ(secondSaw, QByteArray("HEADER-TWO|audio"));
    EXPECT_EQ(ReadFileBytes(path), QByteArray("HEADER-3|audio"));

    // Past the wait, the second writer gives up cleanly.
    SetFileLockWait(50);
    TFileEdit holder(path);
    ASSERT_TRUE(holder.Open());
    TFileEdit late(path);
    EXPECT_FALSE(late.Open());
    EXPECT_EQ(late.ErrorString(), QStringLiteral("the file is being changed by another program"));
}

TEST_F(FileEditTest, StaleTemporariesOfTheFileAreRemovedByItsNextWrite)
{
    const QString path = Song(QStringLiteral("song.mp3"), "old");
    const QStringList stale = {QStringLiteral(".song.mp3.0123abcd.tmp"), QStringLiteral(".song.mp3.ffffffff.tmp")};
    const QStringList kept = {QStringLiteral(".other.mp3.0123abcd.tmp"), QStringLiteral(".song.mp3.notahex1.tmp"),
                              QStringLiteral(".song.mp3.0123abcd.tmp.bak"), QStringLiteral("song.mp3.0123abcd.tmp")};
    for (const QString& name : stale + kept)
        ASSERT_TRUE(WriteFileBytes(QDir(FMusic).filePath(name), "left by a crash"));
    ASSERT_TRUE(WriteFileAtomically(path, "new"));
    QStringList expected = kept;
    expected << QStringLiteral("song.mp3");
    expected.sort();
    EXPECT_EQ(Entries(FMusic), expected);
}

// A failed write (here: the disk "full" past a size) puts back what the edit had already written, and the
// modification time with it (an undo took the file for one changed since).
TEST_F(FileEditTest, FailedInPlaceWritePutsTheOldBytesBack)
{
    const QByteArray old = QByteArray("ID3-old-tag") + QByteArray(1000, 'a') + "TAG-old";
    const QString path = Song(QStringLiteral("f.mp3"), old);
    const timespec oldTimes[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), oldTimes, 0), 0);
    EXPECT_TRUE(WithFileSizeLimit(old.size() + 10, [&] {
        TFileEdit edit(path);
        return edit.Open() && edit.WriteAt(0, "ID3-new-tag") && edit.WriteAt(old.size() - 7, QByteArray(128, 'T')) &&
               !edit.Commit() && edit.ErrorString().contains(QStringLiteral("as it was"));
    }));
    EXPECT_EQ(ReadFileBytes(path), old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, oldTimes[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, oldTimes[1].tv_nsec);
    EXPECT_EQ(Entries(QDir(FDir.path()).filePath(QStringLiteral("journal"))), QStringList());
    // The same for a new content: the temporary file goes, the original stays.
    EXPECT_FALSE(WithFileSizeLimit(old.size() + 10, [&] {
        TFileEdit edit(path);
        return edit.Open() && edit.BeginRewrite() && edit.Append(QByteArray(2000, 'n')) &&
               edit.AppendCopy(0, old.size()) && edit.EndRewrite() && edit.Commit();
    }));
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(Entries(FMusic), QStringList{QStringLiteral("f.mp3")});
}

// A process killed between the writes of one in-place edit leaves a record; the next start puts the file back.
TEST_F(FileEditTest, EditKilledBetweenItsWritesIsUndoneAtTheNextStart)
{
    const QByteArray old = QByteArray(4000, 'o');
    const QString path = Song(QStringLiteral("k.mp3"), old);
    ASSERT_TRUE(KilledBetweenTwoWrites(path, old.size()));
    EXPECT_EQ(ReadFileBytes(path).left(3), QByteArray("NEW"));   // half done
    EXPECT_EQ(FinishInterruptedEdits(), 1);
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(Entries(QDir(FDir.path()).filePath(QStringLiteral("journal"))), QStringList());
    EXPECT_EQ(FinishInterruptedEdits(), 0);
}

// A record must never be applied to a file that is no longer what the interrupted edit left: here the same
// file (same inode) got other bytes before the next start, as a new file that reuses the inode number would.
TEST_F(FileEditTest, InterruptedEditIsNotUndoneOverAFileChangedSince)
{
    const QByteArray old = QByteArray(4000, 'o');
    const QString path = Song(QStringLiteral("r.mp3"), old);
    ASSERT_TRUE(KilledBetweenTwoWrites(path, old.size()));
    const QByteArray other = QByteArray(4000, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(other);
    }
    EXPECT_EQ(FinishInterruptedEdits(), 1);   // the record goes...
    EXPECT_EQ(ReadFileBytes(path), other);    // ...and the file stays as it is
    EXPECT_EQ(Entries(QDir(FDir.path()).filePath(QStringLiteral("journal"))), QStringList());
}

// A single write over several pages can be stopped between them (a growing APE tag killed mid-write lost every
// tag, a cover edit left half a picture); the next start puts the old bytes back.
TEST_F(FileEditTest, SingleWriteKilledBetweenItsPagesIsUndoneAtTheNextStart)
{
    const struct {
        const char* Name;
        qint64 OldSize;
        qint64 Offset;
        qint64 Length;
        qint64 Limit;   // where the write stops
    } cases[] = {
        {"growing tag at the end, stopped inside the old bytes", 20000, 10000, 12000, 16384},
        {"growing tag at the end, stopped past the old end", 20000, 10000, 12000, 20480},
        {"picture in the padding, stopped in its middle", 40000, 20000, 9000, 24576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray old(c.OldSize, 'o');
        for (qint64 i = 0; i < c.OldSize; i += 97)
            old[i] = char('a' + i % 26);
        const QString path = Song(QStringLiteral("torn.ape"), old);
        // The journal record (the replaced bytes) stays under the limit; the write does not.
        ASSERT_TRUE(KilledAtSize(c.Limit, [&] {
            TFileEdit edit(path);
            edit.Open() && edit.WriteAt(c.Offset, QByteArray(c.Length, 'N')) && edit.Commit();
        }));
        const QByteArray torn = ReadFileBytes(path);
        ASSERT_NE(torn, old);
        EXPECT_EQ(FinishInterruptedEdits(), 1);
        EXPECT_EQ(ReadFileBytes(path), old);
        EXPECT_EQ(Entries(QDir(FDir.path()).filePath(QStringLiteral("journal"))), QStringList());
    }
}

// Another program saving the file between our reading its layout and our commit (the lock binds only us) used to
// get its audio copied from the old places, or our tag written over its audio, and we reported success.
TEST_F(FileEditTest, EditOfAFileAnotherProgramChangedMeanwhileFailsAndLeavesTheirChange)
{
    const QByteArray audio(50000, 'A');
    const QByteArray start = "TAG:old|" + audio;
    const QByteArray theirs = "TAG:THEIR-LONGER-TAG|" + audio;
    const auto otherProgram = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);   // in place, no lock, as a tagger that rewrites the file would
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    const struct {
        const char* Name;
        std::function<bool(TFileEdit&, const std::function<void()>&)> Edit;   // runs Other at its step
    } cases[] = {
        {"in place, changed before the commit",
         [](TFileEdit& e, const std::function<void()>& other) {
             e.Content().seek(0);
             e.Content().read(8);
             other();
             return e.WriteAt(4, "new") && e.Commit();
         }},
        {"new content, changed before the copy",
         [](TFileEdit& e, const std::function<void()>& other) {
             e.Content().seek(0);
             const qint64 tag = e.Content().read(100).indexOf('|') + 1;
             other();
             return e.BeginRewrite() && e.Append("TAG:new-longer|") && e.AppendCopy(tag, e.Size() - tag) &&
                    e.EndRewrite() && e.Commit();
         }},
        {"new content, changed before the commit",
         [](TFileEdit& e, const std::function<void()>& other) {
             e.Content().seek(0);
             const qint64 tag = e.Content().read(100).indexOf('|') + 1;
             const bool built = e.BeginRewrite() && e.Append("TAG:new-longer|") && e.AppendCopy(tag, e.Size() - tag) &&
                                e.EndRewrite();
             other();
             return built && e.Commit();
         }},
        {"same size, modification time kept by the other program",
         [](TFileEdit& e, const std::function<void()>& other) {
             e.Content().seek(0);
             e.Content().read(8);
             other();
             return e.WriteAt(4, "new") && e.Commit();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Song(QStringLiteral("changed.flac"), start);
        const bool sameSize = QByteArray(c.Name).startsWith("same size");
        const QByteArray their = sameSize ? "TAG:XYZ|" + audio : theirs;
        const quint64 before = FileChangedMeanwhileCount();
        TFileEdit edit(path);
        ASSERT_TRUE(edit.Open());
        const bool ok = c.Edit(edit, [&] {
            otherProgram(path, their);
            if (sameSize) {   // as taggers that keep the time do
                const timespec times[2] = {edit.Status().st_atim, edit.Status().st_mtim};
                ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
            }
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(edit.ErrorString(), kFileChangedMeanwhile);
        EXPECT_EQ(FileChangedMeanwhileCount(), before + 1);
        EXPECT_EQ(ReadFileBytes(path), their);
        EXPECT_EQ(Entries(FMusic), QStringList{QStringLiteral("changed.flac")});
    }
}

// "set" and "rename" at once left the renamed file without the edit and a new file with it under the old name.
TEST_F(FileEditTest, FileRenamedDuringTheEditGetsNoNewFileUnderItsOldName)
{
    const QByteArray start = "TAG:old|" + QByteArray(5000, 'A');
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "new content");
        const QString path = Song(QStringLiteral("before.mp3"), start);
        const QString renamed = QDir(FMusic).filePath(QStringLiteral("after.mp3"));
        TFileEdit edit(path);
        ASSERT_TRUE(edit.Open());
        const bool built = inPlace ? edit.WriteAt(4, "new")
                                   : edit.BeginRewrite() && edit.Append("TAG:new-longer|") &&
                                         edit.AppendCopy(8, start.size() - 8) && edit.EndRewrite();
        ASSERT_TRUE(built);
        ASSERT_TRUE(QFile::rename(path, renamed));
        EXPECT_FALSE(edit.Commit());
        EXPECT_EQ(edit.ErrorString(), QStringLiteral("the file was renamed or replaced by another program meanwhile"));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(ReadFileBytes(renamed), start);
        EXPECT_EQ(Entries(FMusic), QStringList{QStringLiteral("after.mp3")});
        QFile::remove(renamed);
    }
}

// The name is not looked up again after a lock that came at once (on a share three round trips an edit): a file
// another program puts in its place between our look at it and the lock is found by the last look before the
// first byte, neither file gets our change, and the edit fails as changed meanwhile, so that a caller reads the
// new file and starts over. Two "lyrevane set" of one file failed now and then when the other's rename came there.
TEST_F(FileEditTest, FileReplacedBeforeAnImmediateLockIsFoundBeforeTheFirstByte)
{
    const QByteArray start = "TAG:old|" + QByteArray(5000, 'A');
    const QByteArray theirs = "TAG:THEIRS|" + QByteArray(6000, 'B');
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "new content");
        const QString path = Song(QStringLiteral("replaced.mp3"), start);
        const QString side = QDir(FMusic).filePath(QStringLiteral("side.tmp"));
        TFileEdit edit(path);
        edit.SetAdmission([&](const QString&, const struct stat&) {   // between the look and the lock
            EXPECT_TRUE(WriteFileBytes(side, theirs));
            EXPECT_EQ(::rename(QFile::encodeName(side).constData(), QFile::encodeName(path).constData()), 0);
            return true;
        });
        ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
        const quint64 before = FileChangedMeanwhileCount();
        const bool built = inPlace ? edit.WriteAt(4, "new")
                                   : edit.BeginRewrite() && edit.Append("TAG:new-longer|") &&
                                         edit.AppendCopy(8, start.size() - 8) && edit.EndRewrite();
        EXPECT_FALSE(built && edit.Commit());
        EXPECT_EQ(edit.ErrorString(), kFileChangedMeanwhile);
        EXPECT_EQ(FileChangedMeanwhileCount(), before + 1);
        EXPECT_EQ(ReadFileBytes(path), theirs);
        EXPECT_EQ(Entries(FMusic), QStringList{QStringLiteral("replaced.mp3")});
        QFile::remove(path);
    }
}

// A parser reads a header's first bytes, then the header, then its parts, and the writer, the journal and the
// checks read the same tags again: each was a system call of its own (on a share a round trip), 16 for this edit.
// What was read is kept: each stretch is read once, and once more by the check before the commit.
TEST_F(FileEditTest, TagsReadAgainCostNoFurtherSystemCalls)
{
    QByteArray start(300000, '\0');
    for (int i = 0; i < start.size(); ++i)
        start[i] = char((unsigned(i) * 7919U) >> 5);
    const QString path = Song(QStringLiteral("song.mp3"), start);
    TFileEdit edit(path);
    ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
    const struct {
        qint64 Offset, Size;
    } reads[] = {{0, 4},  {0, 10}, {10, 40000},   {299872, 128}, {40010, 3000},
                 {0, 12}, {0, 10}, {299872, 128}, {0, 40010},    {299875, 125}};
    const qint64 parse = ReadCallsOf([&] {
        for (const auto& r : reads) {
            QIODevice& d = edit.Content();
            d.seek(r.Offset);
            EXPECT_EQ(d.read(r.Size), start.mid(r.Offset, r.Size)) << r.Size << " bytes at " << r.Offset;
        }
    });
    EXPECT_EQ(parse, 2);   // the first 64 KiB, and the end
    const QByteArray tag(40010, 'T');
    ASSERT_TRUE(edit.WriteAt(0, tag) && edit.WriteAt(299872, QByteArray(128, 'V')));
    const qint64 commit = ReadCallsOf([&] { EXPECT_TRUE(edit.Commit()) << qPrintable(edit.ErrorString()); });
    EXPECT_EQ(commit, 2);   // the check of both stretches
    EXPECT_EQ(ReadFileBytes(path), tag + start.mid(40010, 299872 - 40010) + QByteArray(128, 'V'));
}

// The bytes an edit keeps are joined and read in every mix of small, large, overlapping and bridging reads, and
// too large a read is read again instead of kept: whatever the mix, reads give the file's bytes, and a byte that
// another program changes (keeping the file's size and time) in any stretch read fails the commit.
TEST_F(FileEditTest, KeptReadsGiveTheFileAndTheirChangeIsFoundAtTheCommit)
{
    QByteArray start(1200000, '\0');
    for (int i = 0; i < start.size(); ++i)
        start[i] = char((unsigned(i) * 7919U) >> 5);
    const struct {
        qint64 Offset, Size;
    } reads[] = {{0, 4},        {70000, 10},     {66000, 4096}, {60000, 20000},   {200000, 1}, {150000, 60000},
                 {1199990, 10}, {1199000, 1000}, {3, 2},        {500000, 300000}, {0, 150000}, {1100000, 4}};
    for (const qint64 changed : {-1LL, 2LL, 65540LL, 140000LL, 260000LL, 700000LL, 1199999LL}) {
        SCOPED_TRACE(testing::Message() << "changed at " << changed);
        const QString path = Song(QStringLiteral("song.flac"), start);
        TFileEdit edit(path);
        ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
        for (const auto& r : reads) {
            QIODevice& d = edit.Content();
            d.seek(r.Offset);
            ASSERT_EQ(d.read(r.Size), start.mid(r.Offset, r.Size)) << r.Size << " bytes at " << r.Offset;
        }
        if (changed >= 0) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(changed) && f.write("#", 1) == 1);
            f.close();
            const timespec times[2] = {edit.Status().st_atim, edit.Status().st_mtim};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
        ASSERT_TRUE(edit.WriteAt(1000, "new"));
        EXPECT_EQ(edit.Commit(), changed < 0);
        EXPECT_EQ(edit.ErrorString(), changed < 0 ? QString() : kFileChangedMeanwhile);
    }
}

// A song read and then written back opened, locked and read its file twice: the write's edit takes over the
// shared edit that the reading went through, with its lock and what it read, and the check before the commit
// still covers what the reading saw. An edit with a change of its own, or of another path, is not shared.
TEST_F(FileEditTest, NextEditOfASharedFileTakesItOverWithWhatItRead)
{
    const QByteArray start = "TAG:old|" + QByteArray(5000, 'A');
    SetFileLockWait(0);   // an edit that had to wait for the shared one's lock fails at once
    for (const bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "changed by another program" : "alone");
        const QString path = Song(QStringLiteral("shared.mp3"), start);
        TFileEdit reading(path);
        ASSERT_TRUE(reading.Open());
        const TFileEditShare share(reading);
        EXPECT_EQ(SharedFileEdit(path), &reading);
        EXPECT_EQ(SharedFileEdit(path + QStringLiteral("x")), nullptr);
        reading.Content().seek(0);
        EXPECT_EQ(reading.Content().read(8), QByteArray("TAG:old|"));
        if (otherProgram) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.write("TAG:XYZ|") == 8);
            f.close();
            const timespec times[2] = {reading.Status().st_atim, reading.Status().st_mtim};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
        TFileEdit writing(path);
        ASSERT_TRUE(writing.Open()) << qPrintable(writing.ErrorString());
        EXPECT_FALSE(reading.IsOpen());
        EXPECT_EQ(SharedFileEdit(path), nullptr);
        ASSERT_TRUE(writing.WriteAt(4, "new"));
        EXPECT_EQ(writing.Commit(), !otherProgram);
        EXPECT_EQ(ReadFileBytes(path).left(8), QByteArray(otherProgram ? "TAG:XYZ|" : "TAG:new|"));
    }
    const QString path = Song(QStringLiteral("changed.mp3"), start);
    TFileEdit changing(path);
    ASSERT_TRUE(changing.Open() && changing.WriteAt(0, "X"));
    const TFileEditShare share(changing);
    EXPECT_EQ(SharedFileEdit(path), nullptr);
    TFileEdit other(path);
    EXPECT_FALSE(other.Open());   // it waits for the lock, as any second writer
    EXPECT_EQ(other.ErrorString(), QStringLiteral("the file is being changed by another program"));
}
