#include "platform/FileEdit.h"
#include "platform/FileUtils.h"
#include "platform/UndoJournal.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Bytes without repeats, like the compressed audio and pictures of real files, so that a piece put back at
// the wrong place shows.
QByteArray Pattern(int size, int seed)
{
    std::mt19937 random{quint32(seed)};
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random() & 0xFF);
    return bytes;
}

using TEditScript = std::function<bool(TFileEdit&)>;

class UndoJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetEditJournalFolder(FDir.filePath(QStringLiteral("recovery")));
        TUndoSettings settings;
        settings.Folder = FDir.filePath(QStringLiteral("Undo"));
        SetUndoSettings(settings);
        FMusic = FDir.filePath(QStringLiteral("music"));
        QDir().mkpath(FMusic);
    }
    void TearDown() override
    {
        SetUndoSettings(TUndoSettings());
        SetEditJournalFolder(QString());
    }
    // A file with an old modification time, so that a restored time is told from "now".
    QString Song(const QString& name, const QByteArray& bytes)
    {
        QString path = QDir(FMusic).filePath(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        const timespec times[2] = {{1500000000, 123456789}, {1500000000, 123456789}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        return path;
    }
    static bool Edit(const QString& path, const TEditScript& script)
    {
        TFileEdit edit(path);
        return edit.Open() && script(edit) && edit.Commit();
    }
    QStringList JournalFiles() const
    {
        return QDir(FDir.filePath(QStringLiteral("Undo"))).entryList({QStringLiteral("*.undo")}, QDir::Files);
    }

    QTemporaryDir FDir;
    QString FMusic;
};

struct TEditCase {
    const char* Name;
    TEditScript Script;
};

// Every shape of change an edit makes: in place, grown, cut, rewritten with the old ranges moved, and mixes.
const TEditCase kEditCases[] = {
    {"write in place", [](TFileEdit& e) { return e.WriteAt(100, "new bytes") && e.WriteAt(5000, "more"); }},
    {"grow at the end", [](TFileEdit& e) { return e.WriteAt(e.Size(), QByteArray(3000, 'x')); }},
    {"cut the end", [](TFileEdit& e) { return e.Resize(e.Size() - 777); }},
    {"the old bytes written again with a few changed",
     [](TFileEdit& e) {
         QByteArray bytes(6000, '\0');
         e.Content().seek(1000);
         e.Content().read(bytes.data(), bytes.size());
         bytes[0] = 'a';
         bytes[3001] = 'b';
         bytes[5999] = 'c';
         return e.WriteAt(1000, bytes);
     }},
    {"write then cut over it", [](TFileEdit& e) { return e.WriteAt(7000, QByteArray(500, 'w')) && e.Resize(7100); }},
    {"rewrite with the audio moved",
     [](TFileEdit& e) {
         return e.BeginRewrite() && e.Append(QByteArray(9000, 't')) && e.AppendCopy(4096, e.Size() - 4096) &&
                e.EndRewrite();
     }},
    {"rewrite that drops and reorders ranges",
     [](TFileEdit& e) {
         return e.BeginRewrite() && e.AppendCopy(6000, 1000) && e.Append("gap") && e.AppendCopy(0, 2000) &&
                e.EndRewrite();
     }},
    {"rewrite then write in place",
     [](TFileEdit& e) {
         return e.BeginRewrite() && e.Append(QByteArray(100, 'h')) && e.AppendCopy(0, e.Size()) && e.EndRewrite() &&
                e.WriteAt(50, "over") && e.WriteAt(3000, "and here");
     }},
    {"write in place then rewrite",
     [](TFileEdit& e) {
         return e.WriteAt(10, "first") && e.BeginRewrite() && e.AppendCopy(0, 4000) && e.Append("tail") &&
                e.EndRewrite();
     }},
    {"rewrite twice",
     [](TFileEdit& e) {
         return e.BeginRewrite() && e.AppendCopy(2000, 3000) && e.Append("one") && e.EndRewrite() && e.BeginRewrite() &&
                e.Append("two") && e.AppendCopy(1000, 2003) && e.EndRewrite();
     }},
};

TEST_F(UndoJournalTest, UndoPutsEveryShapeOfEditBackByteForByte)
{
    for (const TEditCase& c : kEditCases) {
        SCOPED_TRACE(c.Name);
        const QByteArray before = Pattern(8192, 3);
        const QString path = Song(QStringLiteral("song.bin"), before);
        const timespec oldTime = FileModificationTime(path);
        QString id;
        {
            TUndoBatch batch(QStringLiteral("Сохранение тегов"));
            ASSERT_TRUE(Edit(path, c.Script));
            id = batch.Id();
        }
        ASSERT_NE(ReadFileBytes(path), before);
        ASSERT_FALSE(id.isEmpty());
        const TUndoResult result = UndoBatch(id);
        EXPECT_TRUE(result.Found);
        EXPECT_EQ(result.Restored, 1);
        EXPECT_TRUE(result.Refused.isEmpty()) << result.Refused.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_TRUE(SameTime(FileModificationTime(path), oldTime));
    }
}

// A tag written anew in place mostly repeats itself, moved by a field that grew before the rest (its cover,
// say): only the blocks that changed are stored. Words that repeat (lyrics, zero padding) are found as well
// as any, and the ones the new tag does not hold come back from what was stored.
TEST_F(UndoJournalTest, OldBytesTheEditWroteAgainElsewhereAreNotStored)
{
    struct TMove {
        const char* Name;
        int At, Replaced;   // the bytes of the tag that Inserted takes the place of
        QByteArray Inserted;
        QByteArray Repeated;   // fills the tag from 4000 to 30000, followed by 4000 zero bytes
        int MostStored;
    };
    const auto words = [](const char* word, int size) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += word;
        return bytes.left(size);
    };
    const TMove moves[] = {
        {"a field a little longer", 5000, 5, "a longer field", {}, 1000},
        {"20 KB of lyrics before the rest", 5000, 5, Pattern(20000, 7), {}, 1000},
        {"a field a little longer within repeated words", 5000, 5, "a longer field", "la la la, ", 1000},
        {"20 KB of lyrics within repeated UTF-16 words", 5000, 5, Pattern(20000, 7),
         QByteArrayLiteral("l\0a\0 \0l\0a\0,\0 \0"), 1000},
        // The changed field (new lyrics) once ended the search: all the tag after it was stored too.
        {"repeated words replaced by others, the rest found after them", 4000, 26000, words("lo lo lo, ", 26000),
         "la la la, ", 26000 + 3000},
    };
    for (const TMove& m : moves) {
        SCOPED_TRACE(m.Name);
        QByteArray before = Pattern(100000, 1);
        if (!m.Repeated.isEmpty()) {
            for (int at = 4000; at < 30000; ++at)
                before[100 + at] = m.Repeated[at % m.Repeated.size()];
            before.replace(100 + 30000, 4000, QByteArray(4000, '\0'));
        }
        const QString path = Song(QStringLiteral("song.bin"), before);
        const QByteArray tag = before.mid(100, 60000);
        const QByteArray moved = tag.left(m.At) + m.Inserted + tag.mid(m.At + m.Replaced);
        QString id;
        {
            TUndoBatch batch(QStringLiteral("Сохранение тегов"));
            ASSERT_TRUE(Edit(path, [&](TFileEdit& e) {
                return e.BeginRewrite() && e.AppendCopy(0, 100) && e.Append(moved) && e.AppendCopy(60100, 39900) &&
                       e.EndRewrite();
            }));
            id = batch.Id();
        }
        const QVector<TUndoBatchInfo> list = ListUndoBatches();
        ASSERT_FALSE(list.isEmpty());
        EXPECT_LT(list[0].Bytes, m.MostStored);
        EXPECT_TRUE(UndoBatch(id).Refused.isEmpty());
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

TEST_F(UndoJournalTest, SeveralEditsOfOneFileAndARenameAreTakenBackNewestFirst)
{
    const QByteArray before = Pattern(6000, 1);
    const QString path = Song(QStringLiteral("a.bin"), before);
    const QString moved = QDir(FMusic).filePath(QStringLiteral("b.bin"));
    QString id;
    {
        TUndoBatch batch(QStringLiteral("Теги из имён файлов"));
        ASSERT_TRUE(Edit(path, [](TFileEdit& e) { return e.WriteAt(10, "one"); }));
        ASSERT_TRUE(RenameNoReplace(path, moved));
        ASSERT_TRUE(Edit(moved, [](TFileEdit& e) {
            return e.BeginRewrite() && e.Append("two") && e.AppendCopy(0, e.Size()) && e.EndRewrite();
        }));
        {
            TUndoBatch nested(QStringLiteral("Обложка"));   // joins the batch above
            EXPECT_EQ(nested.Id(), batch.Id());
            ASSERT_TRUE(Edit(moved, [](TFileEdit& e) { return e.Resize(100); }));
        }
        id = batch.Id();
    }
    const QVector<TUndoBatchInfo> list = ListUndoBatches();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Operation, QStringLiteral("Теги из имён файлов"));
    EXPECT_EQ(list[0].Files, 1);   // one file under two names
    EXPECT_TRUE(list[0].Complete);

    // Counted as asked: one file, however many changes of it were taken back.
    const TUndoResult result = UndoBatch(id);
    EXPECT_EQ(result.Restored, 1);
    EXPECT_TRUE(result.Refused.isEmpty()) << result.Refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(moved));
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(UndoJournalTest, AFileChangedSinceIsLeftAloneAndListedWhileTheOthersAreRestored)
{
    struct TLaterChange {
        const char* Name;
        std::function<void(const QString&)> Change;
    };
    const TLaterChange changes[] = {
        {"same length, other bytes where the batch wrote",
         [](const QString& p) { Edit(p, [](TFileEdit& e) { return e.WriteAt(0, "Z"); }); }},
        {"other length", [](const QString& p) { Edit(p, [](TFileEdit& e) { return e.Resize(e.Size() + 1); }); }},
        {"touched by another program",
         [](const QString& p) {
             const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
             ::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0);
         }},
        {"deleted", [](const QString& p) { QFile::remove(p); }},
    };
    for (const TLaterChange& c : changes) {
        SCOPED_TRACE(c.Name);
        const QByteArray before = Pattern(3000, 2);
        const QString kept = Song(QStringLiteral("kept.bin"), before);
        const QString changed = Song(QStringLiteral("changed.bin"), before);
        QString id;
        {
            TUndoBatch batch(QStringLiteral("Сохранение тегов"));
            for (const QString& p : {kept, changed})
                ASSERT_TRUE(Edit(p, [](TFileEdit& e) { return e.WriteAt(0, "ABC"); }));
            id = batch.Id();
        }
        c.Change(changed);
        const QByteArray changedNow = ReadFileBytes(changed);
        const TUndoResult result = UndoBatch(id);
        EXPECT_EQ(result.Restored, 1);
        ASSERT_EQ(result.Refused.size(), 1);
        EXPECT_TRUE(result.Refused[0].startsWith(changed)) << result.Refused[0].toStdString();
        EXPECT_EQ(ReadFileBytes(kept), before);
        EXPECT_EQ(ReadFileBytes(changed), changedNow);
        QFile::remove(kept);
        QFile::remove(changed);
    }
}

TEST_F(UndoJournalTest, AnUndoIsItselfUndoneAndTheLastUndoableBatchSkipsUndos)
{
    const QByteArray before = Pattern(4000, 5);
    const QString path = Song(QStringLiteral("song.bin"), before);
    {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        ASSERT_TRUE(Edit(path, [](TFileEdit& e) { return e.WriteAt(e.Size(), QByteArray(5000, 'n')); }));
    }
    const QByteArray after = ReadFileBytes(path);
    const timespec afterTime = FileModificationTime(path);
    const QString first = LastUndoableBatch();
    ASSERT_FALSE(first.isEmpty());

    const TUndoResult undo = UndoBatch(first);
    ASSERT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(LastUndoableBatch().isEmpty());   // the save is undone, and an undo is no candidate
    QVector<TUndoBatchInfo> list = ListUndoBatches();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Id, undo.Batch);
    EXPECT_EQ(list[0].Undoes, first);
    EXPECT_EQ(list[0].Operation, QStringLiteral("Отмена: Сохранение тегов"));
    EXPECT_TRUE(list[1].Undone);

    // The redo: the save is back, with its time, and can be undone once more.
    const TUndoResult redo = UndoBatch(undo.Batch);
    EXPECT_TRUE(redo.Refused.isEmpty());
    EXPECT_EQ(ReadFileBytes(path), after);
    EXPECT_TRUE(SameTime(FileModificationTime(path), afterTime));
    EXPECT_EQ(LastUndoableBatch(), first);
    UndoBatch(first);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(UndoJournalTest, ABatchThatChangedNothingLeavesNoTraceAndADisabledJournalRecordsNothing)
{
    const QString path = Song(QStringLiteral("song.bin"), Pattern(1000, 1));
    {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        TFileEdit edit(path);
        ASSERT_TRUE(edit.Open());
        ASSERT_TRUE(edit.Commit());   // opened and committed without a change
    }
    EXPECT_TRUE(JournalFiles().isEmpty());

    TUndoSettings off = UndoSettings();
    off.Enabled = false;
    SetUndoSettings(off);
    {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        ASSERT_TRUE(Edit(path, [](TFileEdit& e) { return e.WriteAt(0, "x"); }));
    }
    EXPECT_TRUE(JournalFiles().isEmpty());
}

TEST_F(UndoJournalTest, OldBatchesArePrunedByCountAndBySize)
{
    const QString path = Song(QStringLiteral("song.bin"), Pattern(20000, 1));
    TUndoSettings settings = UndoSettings();
    settings.Batches = 3;
    SetUndoSettings(settings);
    for (int i = 0; i < 5; ++i) {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        ASSERT_TRUE(Edit(path, [i](TFileEdit& e) { return e.WriteAt(i, "x"); }));
    }
    EXPECT_EQ(JournalFiles().size(), 3);

    // Each batch below records 12 KB; at most 30 KB are kept, so two batches stay.
    settings.Batches = 50;
    settings.MaxBytes = 30000;
    SetUndoSettings(settings);
    for (int i = 0; i < 4; ++i) {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        ASSERT_TRUE(Edit(path, [i](TFileEdit& e) { return e.WriteAt(0, QByteArray(12000, char('a' + i))); }));
    }
    const QVector<TUndoBatchInfo> list = ListUndoBatches();
    EXPECT_EQ(list.size(), 2);
    for (const TUndoBatchInfo& b : list)
        EXPECT_GT(b.Bytes, 12000);
}

// A process killed after its record reached the journal but before the file changed: the batch is listed as
// interrupted, and undoing it finds the file as it was and leaves it so.
TEST_F(UndoJournalTest, ABatchKilledBeforeItsChangeIsListedAndItsUndoChangesNothing)
{
    const QByteArray before = Pattern(5000, 9);
    const QString path = Song(QStringLiteral("song.bin"), before);
    const timespec oldTime = FileModificationTime(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        TUndoEdit edit;
        edit.Path = path;
        edit.OldSize = before.size();
        edit.OldTime = oldTime;
        edit.NewSize = before.size();
        edit.Written.push_back({0, 3});
        edit.WrittenCrc = Crc32c("NEW", 3);
        edit.Pieces = {{-1, 3}, {3, before.size() - 3}};
        edit.Data = before.left(3);
        quint64 token = 0;
        JournalEdit(edit, token, nullptr);
        ::_exit(0);   // no destructor: the batch never ends
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const QVector<TUndoBatchInfo> list = ListUndoBatches();
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list[0].Complete);
    EXPECT_EQ(list[0].Files, 1);
    const TUndoResult result = UndoBatch(list[0].Id);
    EXPECT_TRUE(result.Refused.isEmpty());
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(SameTime(FileModificationTime(path), oldTime));
}

TEST_F(UndoJournalTest, ARenameIsNotMovedBackOverAFileThatTookTheOldName)
{
    const QString from = Song(QStringLiteral("old.bin"), "old");
    const QString to = QDir(FMusic).filePath(QStringLiteral("new.bin"));
    QString id;
    {
        TUndoBatch batch(QStringLiteral("Переименование файлов"));
        ASSERT_TRUE(RenameNoReplace(from, to));
        id = batch.Id();
    }
    WriteFileBytes(from, "someone else");
    const TUndoResult result = UndoBatch(id);
    EXPECT_EQ(result.Restored, 0);
    EXPECT_EQ(result.Refused.size(), 1);
    EXPECT_EQ(ReadFileBytes(from), QByteArray("someone else"));
    EXPECT_EQ(ReadFileBytes(to), QByteArray("old"));
}

// Ends the process (as a kill would: no destructor runs) when the undo reaches its Nth change.
class TDieAt final : public TProgressSink {
public:
    explicit TDieAt(int position) : FPosition(position) {}
    void SetMaximum(int) override {}
    void SetPosition(int p) override
    {
        if (p == FPosition)
            ::_exit(0);
    }
    void SetItem(const QString&) override {}
    bool Stopped() const override { return false; }

private:
    int FPosition;
};

// A swap killed half-way left one song hidden under a temporary name, and its record was written after the move.
TEST_F(UndoJournalTest, RenameKilledHalfWayIsTakenBackAtTheNextStartAndNoFileStaysHidden)
{
    const QString a = Song(QStringLiteral("a.bin"), "A"), b = Song(QStringLiteral("b.bin"), "B");
    const QString hidden = QDir(FMusic).filePath(QStringLiteral(".lyrevane-rename-0123456789abcdef.tmp"));
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        TUndoBatch batch(QStringLiteral("Переименование файлов"));
        batch.RollBackIfInterrupted();
        if (!RenameNoReplace(a, hidden) || !RenameNoReplace(b, a))
            ::_exit(1);
        char c = 0;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        ::_exit(0);   // killed before the hidden file took its new name: the batch never ends
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // While its program runs, a batch is its program's own.
    EXPECT_TRUE(FinishInterruptedBatches().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(hidden));
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {go[0], go[1], ready[0], ready[1]})
        ::close(fd);

    const QVector<TRecoveredBatch> recovered = FinishInterruptedBatches();
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered[0].Result.Restored, 2);
    EXPECT_TRUE(recovered[0].Result.Refused.isEmpty());
    EXPECT_EQ(ReadFileBytes(a), QByteArray("A"));
    EXPECT_EQ(ReadFileBytes(b), QByteArray("B"));
    EXPECT_EQ(QDir(FMusic).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin")}));
    const QVector<TUndoBatchInfo> list = ListUndoBatches();
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].RolledBack);
    EXPECT_TRUE(list[0].Undone);
    EXPECT_EQ(list[0].Files, 2);
    EXPECT_TRUE(LastUndoableBatch().isEmpty());
    // Done once: the next start finds nothing to do.
    EXPECT_TRUE(FinishInterruptedBatches().isEmpty());
}

// An undo killed after 2 of 4 files were restored marked its batch undone, and the next plain undo took back an
// older batch: the files ended in three states.
TEST_F(UndoJournalTest, UndoCutShortIsFinishedFirstAndOnlyThenCountsItsBatchUndone)
{
    const QString older = Song(QStringLiteral("older.bin"), Pattern(3000, 1));
    {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        ASSERT_TRUE(Edit(older, [](TFileEdit& e) { return e.WriteAt(0, "older edit"); }));
    }
    const QByteArray olderEdited = ReadFileBytes(older);
    QStringList files;
    QVector<QByteArray> before;
    QString id;
    {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        for (int i = 0; i < 4; ++i) {
            before.append(Pattern(4000, 10 + i));
            files << Song(QStringLiteral("song%1.bin").arg(i), before.last());
            ASSERT_TRUE(Edit(files.last(), [](TFileEdit& e) { return e.WriteAt(e.Size(), QByteArray(2000, 'n')); }));
        }
        id = batch.Id();
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        TDieAt die(2);
        UndoBatch(id, &die);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVector<TUndoBatchInfo> list = ListUndoBatches();
    ASSERT_EQ(list.size(), 3);
    EXPECT_FALSE(list[0].Complete);
    EXPECT_EQ(list[0].Undoes, id);
    EXPECT_FALSE(list[1].Undone);   // half of it is still there
    EXPECT_EQ(LastUndoableBatch(), id);

    const QVector<TRecoveredBatch> recovered = FinishInterruptedBatches();
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered[0].Id, list[0].Id);
    EXPECT_EQ(recovered[0].Undoes, id);
    EXPECT_EQ(recovered[0].Result.Restored, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFileBytes(files[i]), before[i]) << i;
    EXPECT_EQ(ReadFileBytes(older), olderEdited);
    list = ListUndoBatches();
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(list[0].Complete);
    EXPECT_EQ(list[0].Files, 4);
    EXPECT_TRUE(list[1].Undone);
    EXPECT_FALSE(list[2].Undone);
    // The redo puts back all four, not the two the cut-short undo had reached.
    const TUndoResult redo = UndoBatch(list[0].Id);
    EXPECT_EQ(redo.Restored, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(ReadFileBytes(files[i]), before[i]) << i;
}

// A file that could not be put back (not one changed since) leaves its batch to be taken back by the next undo,
// which finishes it; a file changed since is the user's and does not hold the batch back.
TEST_F(UndoJournalTest, UndoThatFailedPartWayLeavesItsBatchForTheNextUndo)
{
    const QByteArray before = Pattern(3000, 3);
    const QString stuck = Song(QStringLiteral("stuck.bin"), before), free = Song(QStringLiteral("free.bin"), before);
    {
        TUndoBatch batch(QStringLiteral("Сохранение тегов"));
        for (const QString& path : {stuck, free})
            ASSERT_TRUE(Edit(path, [](TFileEdit& e) { return e.WriteAt(0, "edited"); }));
    }
    const QString id = LastUndoableBatch();
    ::chmod(QFile::encodeName(stuck).constData(), 0444);
    TUndoResult result = UndoBatch(id);
    ::chmod(QFile::encodeName(stuck).constData(), 0644);
    EXPECT_EQ(result.Restored, 1);
    EXPECT_EQ(result.Refused.size(), 1);
    EXPECT_EQ(ReadFileBytes(free), before);
    EXPECT_EQ(LastUndoableBatch(), id);
    result = UndoBatch(id);
    EXPECT_EQ(result.Restored, 2);
    EXPECT_TRUE(result.Refused.isEmpty());
    EXPECT_EQ(ReadFileBytes(stuck), before);
    EXPECT_TRUE(LastUndoableBatch().isEmpty());
}

TEST_F(UndoJournalTest, UnknownOrForgedBatchNamesAreNotFound)
{
    for (const QString& id : {QStringLiteral("nope"), QStringLiteral("../recovery/x"), QString()})
        EXPECT_FALSE(UndoBatch(id).Found) << id.toStdString();
}

TEST(Crc32c, MatchesTheKnownCheckValue)
{
    EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
    // Continued over pieces of odd lengths, the sum is that of the whole.
    const QByteArray data = Pattern(1000, 4);
    quint32 crc = 0;
    for (int at = 0; at < data.size(); at += 37)
        crc = Crc32c(data.constData() + at, std::min<qint64>(37, data.size() - at), crc);
    EXPECT_EQ(crc, Crc32c(data.constData(), data.size()));
}

}   // namespace
