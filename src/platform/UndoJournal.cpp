// The undo journal: one append-only file per batch ("<id>.undo") and a small summary beside it ("<id>.summary")
// once the batch ended, so that listing never has to read the recorded bytes.
#include "platform/UndoJournal.h"

#include "platform/FileEdit.h"
#include "platform/FileSync.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString OsError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QByteArray Encode(const QString& text) { return QUrl::toPercentEncoding(text, "/"); }
QString Decode(const QByteArray& bytes) { return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes)); }

// Which file a path holds within a batch: a file keeps the path it had first as its key through every rename,
// so that a file renamed twice (through a temporary name, say) counts once.
struct TFileKeys {
    QHash<QString, QString> Origin;   // path now -> key, for paths that are the target of a rename

    QString Edit(const QString& path) const { return Origin.value(path, path); }
    QString Move(const QString& from, const QString& to)
    {
        QString key = Origin.contains(from) ? Origin.take(from) : from;
        Origin.insert(to, key);
        return key;
    }
};

// ---- the batch being recorded ----

struct TPendingMove {
    QString From, To;
};

struct TActiveBatch {
    int Depth = 1;
    QString Operation;
    QString Undoes;
    QDateTime Started;
    QString Id;
    QString Folder;
    int Fd = -1;
    quint64 NextToken = 0;
    QSet<QString> Files;   // keys (TFileKeys)
    TFileKeys Keys;
    QHash<quint64, TPendingMove> Moves;
    bool Atomic = false;   // taken back by the next start when the program ends before the batch
    bool RolledBack = false;
    bool Partial = false;   // an undo that could not put everything back
};

std::mutex gLock;
TUndoSettings gSettings;
std::unique_ptr<TActiveBatch> gActive;
int gBatchCounter = 0;
QVector<TRecoveredBatch> gRecovered;

bool WriteAllTo(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString SummaryPath(const QString& folder, const QString& id)
{
    return QDir(folder).filePath(id + QStringLiteral(".summary"));
}
QString JournalPath(const QString& folder, const QString& id)
{
    return QDir(folder).filePath(id + QStringLiteral(".undo"));
}

QByteArray Time(const timespec& t)
{
    return QByteArray::number(qint64(t.tv_sec)) + ' ' + QByteArray::number(qint64(t.tv_nsec));
}

void Prune(const QString& folder, int keep, qint64 maxBytes);

// Creates the batch's journal file at its first record, flushed before the first change is made.
bool EnsureJournal(TActiveBatch& batch, QString* error)
{
    if (batch.Fd >= 0)
        return true;
    const QString folder = batch.Folder;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the undo journal folder %1").arg(folder);
        return false;
    }
    for (int attempt = 0; attempt < 100 && batch.Fd < 0; ++attempt) {
        batch.Id = QStringLiteral("%1-%2-%3")
                       .arg(batch.Started.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
                       .arg(::getpid())
                       .arg(gBatchCounter++);
        batch.Fd = ::open(QFile::encodeName(JournalPath(folder, batch.Id)).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (batch.Fd < 0 && errno != EEXIST)
            break;
    }
    if (batch.Fd < 0) {
        if (error)
            *error = QStringLiteral("cannot create the undo journal in %1: %2").arg(folder, OsError(errno));
        return false;
    }
    // Held while the batch records: the next start of another copy of the program leaves a held batch alone.
    ::flock(batch.Fd, LOCK_EX | LOCK_NB);
    QByteArray header = "LYREVANE-UNDO 1\noperation " + Encode(batch.Operation) + "\nstarted " +
                        batch.Started.toUTC().toString(Qt::ISODateWithMs).toUtf8() + '\n';
    if (!batch.Undoes.isEmpty())
        header += "undoes " + batch.Undoes.toUtf8() + '\n';
    if (batch.Atomic)
        header += "atomic\n";
    const bool ok = WriteAllTo(batch.Fd, header) && ::fsync(batch.Fd) == 0;
    if (ok) {
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    if (!ok && error)
        *error = QStringLiteral("cannot write the undo journal: %1").arg(OsError(errno));
    return ok;
}

void FinishBatch(TActiveBatch& batch)
{
    if (batch.Fd < 0)
        return;
    WriteAllTo(batch.Fd, "done\n");
    struct stat st {};
    ::fstat(batch.Fd, &st);
    // Flushed with the batch's own files.
    NoteChangedFile(batch.Fd);
    ::close(batch.Fd);
    batch.Fd = -1;
    QByteArray summary = "operation " + Encode(batch.Operation) + "\nstarted " +
                         batch.Started.toUTC().toString(Qt::ISODateWithMs).toUtf8() + "\nfiles " +
                         QByteArray::number(batch.Files.size()) + "\nbytes " + QByteArray::number(qint64(st.st_size)) +
                         '\n';
    if (!batch.Undoes.isEmpty())
        summary += "undoes " + batch.Undoes.toUtf8() + '\n';
    if (batch.RolledBack)
        summary += "rolledback 1\n";
    if (batch.Partial)
        summary += "partial 1\n";
    // Not flushed: a summary lost in a crash is read from the journal instead. Written whole under a
    // temporary name, so that a cut-off one is never read.
    const QString path = SummaryPath(batch.Folder, batch.Id);
    QFile file(path + QStringLiteral(".part"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(summary) == summary.size() &&
        file.flush()) {
        file.close();
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData());
    } else {
        file.remove();
    }
    Prune(batch.Folder, gSettings.Batches, gSettings.MaxBytes);
}

// ---- reading the journal ----

struct TRecord {
    enum Kind { Edit, Rename } Type = Edit;
    quint64 Token = 0;   // of an edit or a rename
    TUndoEdit Change;
    bool Done = false;   // the change was made (its state after it is known)
    timespec NewTime{};
    QString From, To;   // a rename
};

struct TJournal {
    QString Operation;
    QString Undoes;
    QDateTime Started;
    bool Complete = false;
    bool Atomic = false;
    bool RolledBack = false;
    bool Partial = false;
    quint64 LastToken = 0;
    std::vector<TRecord> Records;
    // Taking back, record by record: of the batch an undo takes back (TakenBack), and of the batch's own records
    // before RollbackFrom once it began taking itself back (SelfTakenBack). A program killed part-way goes on
    // from there, never redoing a step whose later steps were done.
    QSet<int> TakenBack;
    int RollbackFrom = -1;
    QSet<int> SelfTakenBack;
};

QList<QByteArray> Fields(const QByteArray& line) { return line.split(' '); }

// Reads a journal file; a record the program did not finish writing ends it.
bool ParseJournal(const QByteArray& bytes, TJournal& j)
{
    qsizetype pos = 0;
    const auto nextLine = [&](QByteArray& line) {
        const qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            return false;
        line = bytes.mid(pos, end - pos);
        pos = end + 1;
        return true;
    };
    QByteArray line;
    if (!nextLine(line) || line != "LYREVANE-UNDO 1")
        return false;
    QHash<quint64, size_t> byToken;
    const auto reindex = [&] {
        byToken.clear();
        for (size_t i = 0; i < j.Records.size(); ++i)
            if (j.Records[i].Type == TRecord::Edit)
                byToken.insert(j.Records[i].Token, i);
    };
    while (nextLine(line)) {
        const QList<QByteArray> f = Fields(line);
        if (f[0] == "operation" && f.size() == 2) {
            j.Operation = Decode(f[1]);
        } else if (f[0] == "started" && f.size() == 2) {
            j.Started = QDateTime::fromString(QString::fromUtf8(f[1]), Qt::ISODateWithMs);
        } else if (f[0] == "undoes" && f.size() == 2) {
            j.Undoes = QString::fromUtf8(f[1]);
        } else if (f[0] == "done") {
            j.Complete = true;
        } else if (f[0] == "atomic") {
            j.Atomic = true;
        } else if (f[0] == "rolledback") {
            j.RolledBack = true;
        } else if (f[0] == "partial") {
            j.Partial = true;
        } else if (f[0] == "rollingback") {
            if (j.RollbackFrom < 0)
                j.RollbackFrom = int(j.Records.size());
        } else if (f[0] == "T" && f.size() == 2) {
            (j.RollbackFrom < 0 ? j.TakenBack : j.SelfTakenBack).insert(f[1].toInt());
        } else if (f[0] == "M" && f.size() == 4) {
            TRecord r;
            r.Type = TRecord::Rename;
            r.Token = f[1].toULongLong();
            r.From = Decode(f[2]);
            r.To = Decode(f[3]);
            j.LastToken = std::max(j.LastToken, r.Token);
            j.Records.push_back(r);
        } else if (f[0] == "MX" && f.size() == 2) {
            // The move failed: nothing moved.
            const quint64 token = f[1].toULongLong();
            for (size_t i = j.Records.size(); i-- > 0;)
                if (j.Records[i].Type == TRecord::Rename && j.Records[i].Token == token) {
                    j.Records.erase(j.Records.begin() + qsizetype(i));
                    reindex();
                    break;
                }
        } else if (f[0] == "R" && f.size() == 3) {
            TRecord r;
            r.Type = TRecord::Rename;
            r.From = Decode(f[1]);
            r.To = Decode(f[2]);
            r.Done = true;
            j.Records.push_back(r);
        } else if (f[0] == "A" && f.size() == 4) {
            const auto it = byToken.constFind(f[1].toULongLong());
            if (it != byToken.cend()) {
                TRecord& r = j.Records[*it];
                r.Done = true;
                r.NewTime.tv_sec = time_t(f[2].toLongLong());
                r.NewTime.tv_nsec = long(f[3].toLongLong());
            }
        } else if (f[0] == "X" && f.size() == 2) {
            const auto it = byToken.constFind(f[1].toULongLong());
            if (it != byToken.cend())
                j.Records.erase(j.Records.begin() + qsizetype(*it));   // the change was never made
            reindex();
        } else if (f[0] == "E" && f.size() == 8) {
            TRecord r;
            TUndoEdit& e = r.Change;
            r.Token = f[1].toULongLong();
            j.LastToken = std::max(j.LastToken, r.Token);
            e.Path = Decode(f[2]);
            e.OldSize = f[3].toLongLong();
            e.OldTime.tv_sec = time_t(f[4].toLongLong());
            e.OldTime.tv_nsec = long(f[5].toLongLong());
            e.NewSize = f[6].toLongLong();
            e.WrittenCrc = quint32(f[7].toULong(nullptr, 16));
            bool whole = false;
            while (nextLine(line)) {
                const QList<QByteArray> g = Fields(line);
                if (g[0] == "W" && g.size() == 3) {
                    e.Written.push_back({g[1].toLongLong(), g[2].toLongLong()});
                } else if (g[0] == "P" && g.size() == 4 && g[1] == "N") {
                    e.Pieces.push_back({g[2].toLongLong(), g[3].toLongLong()});
                } else if (g[0] == "P" && g.size() == 3 && g[1] == "D") {
                    e.Pieces.push_back({-1, g[2].toLongLong()});
                } else if (g[0] == "B" && g.size() == 2) {
                    const qint64 n = g[1].toLongLong();
                    if (n < 0 || pos + n + 1 > bytes.size())
                        return true;   // cut off
                    e.Data = bytes.mid(pos, n);
                    pos += n + 1;
                } else if (line == ".") {
                    whole = true;
                    break;
                } else {
                    return true;
                }
            }
            if (!whole)
                return true;
            byToken.insert(r.Token, j.Records.size());
            j.Records.push_back(r);
        }
    }
    return true;
}

bool ReadJournal(const QString& path, TJournal& j)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && ParseJournal(f.readAll(), j);
}

// The key (TFileKeys) of each record, in order.
std::vector<QString> RecordKeys(const TJournal& j, TFileKeys* keys = nullptr)
{
    TFileKeys local;
    TFileKeys& k = keys ? *keys : local;
    std::vector<QString> result;
    result.reserve(j.Records.size());
    for (const TRecord& r : j.Records)
        result.push_back(r.Type == TRecord::Edit ? k.Edit(r.Change.Path) : k.Move(r.From, r.To));
    return result;
}

// False for a journal cut off before its header: its program recorded nothing, so it changed nothing.
bool InfoFromSummary(const QString& folder, const QString& id, TUndoBatchInfo& info)
{
    info.Id = id;
    QFile f(SummaryPath(folder, id));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> p = Fields(line);
            if (p.size() != 2)
                continue;
            if (p[0] == "operation")
                info.Operation = Decode(p[1]);
            else if (p[0] == "started")
                info.Time = QDateTime::fromString(QString::fromUtf8(p[1]), Qt::ISODateWithMs);
            else if (p[0] == "files")
                info.Files = p[1].toInt();
            else if (p[0] == "bytes")
                info.Bytes = p[1].toLongLong();
            else if (p[0] == "undoes")
                info.Undoes = QString::fromUtf8(p[1]);
            else if (p[0] == "rolledback")
                info.RolledBack = true;
            else if (p[0] == "partial")
                info.Partial = true;
        }
        info.Undone = info.RolledBack;
        return true;
    }
    // A batch the program did not end (or whose summary a crash lost): what its journal holds.
    TJournal j;
    if (!ReadJournal(JournalPath(folder, id), j))
        return false;
    info.Complete = j.Complete;
    info.Operation = j.Operation;
    info.Time = j.Started;
    info.Undoes = j.Undoes;
    info.RolledBack = j.RolledBack;
    info.Partial = j.Partial;
    info.Undone = j.RolledBack;
    info.Bytes = QFileInfo(JournalPath(folder, id)).size();
    const std::vector<QString> keys = RecordKeys(j);
    info.Files = int(QSet<QString>(keys.begin(), keys.end()).size());
    return true;
}

QVector<TUndoBatchInfo> ListIn(const QString& folder)
{
    QVector<TUndoBatchInfo> list;
    if (folder.isEmpty())
        return list;
    QStringList ids = QDir(folder).entryList({QStringLiteral("*.undo")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (QString& id : ids) {
        id.chop(5);
        TUndoBatchInfo info;
        if (InfoFromSummary(folder, id, info))
            list.append(info);
    }
    // Undone: taken back by a later batch that ended and is not undone itself (a redo makes the undo undone);
    // an undo cut short takes back nothing yet, as far as the list goes.
    QHash<QString, int> index;
    for (int i = 0; i < list.size(); ++i)
        index.insert(list[i].Id, i);
    for (int i = 0; i < list.size(); ++i) {   // newest first: whether a batch is undone is settled before its own turn
        const auto it = index.constFind(list[i].Undoes);
        if (it != index.cend() && !list[i].Undone && list[i].Complete && !list[i].Partial)
            list[*it].Undone = true;
    }
    return list;
}

void Prune(const QString& folder, int keep, qint64 maxBytes)
{
    const QVector<TUndoBatchInfo> list = ListIn(folder);
    qint64 total = 0;
    for (int i = 0; i < list.size(); ++i) {
        total += list[i].Bytes;
        // The newest, the batch just ended, stays whatever its size.
        if (i > 0 && (i >= keep || total > maxBytes)) {
            QFile::remove(JournalPath(folder, list[i].Id));
            QFile::remove(SummaryPath(folder, list[i].Id));
            QFile::remove(SummaryPath(folder, list[i].Id) + QStringLiteral(".part"));
        }
    }
}

// ---- taking a change back ----

// The file's state is what the edit left: same length, same modification time where the journal has it, and
// the ranges it wrote hold what it wrote.
bool StillAsLeft(TFileEdit& edit, const TRecord& r)
{
    const TUndoEdit& e = r.Change;
    if (edit.Size() != e.NewSize)
        return false;
    const struct stat& st = edit.Status();
    if (r.Done && (st.st_mtim.tv_sec != r.NewTime.tv_sec || st.st_mtim.tv_nsec != r.NewTime.tv_nsec))
        return false;
    quint32 crc = 0;
    QByteArray buffer;
    for (const TUndoPiece& w : e.Written) {
        buffer.resize(qsizetype(w.Length));
        QIODevice& content = edit.Content();
        if (!content.seek(w.NewPos) || content.read(buffer.data(), w.Length) != w.Length)
            return false;
        crc = Crc32c(buffer.constData(), buffer.size(), crc);
    }
    return crc == e.WrittenCrc;
}

bool AsBefore(TFileEdit& edit, const TUndoEdit& e)
{
    const struct stat& st = edit.Status();
    return edit.Size() == e.OldSize && st.st_mtim.tv_sec == e.OldTime.tv_sec && st.st_mtim.tv_nsec == e.OldTime.tv_nsec;
}

// Puts the old content back: in place when every range of it that stays stands where it stood.
bool Restore(TFileEdit& edit, const TUndoEdit& e)
{
    bool inPlace = true;
    qint64 at = 0;
    for (const TUndoPiece& p : e.Pieces) {
        inPlace = inPlace && (p.NewPos < 0 || p.NewPos == at);
        at += p.Length;
    }
    qint64 data = 0;
    if (inPlace) {
        at = 0;
        for (const TUndoPiece& p : e.Pieces) {
            if (p.NewPos < 0) {
                if (!edit.WriteAt(at, e.Data.mid(data, p.Length)))
                    return false;
                data += p.Length;
            }
            at += p.Length;
        }
        return edit.Resize(e.OldSize);
    }
    if (!edit.BeginRewrite())
        return false;
    for (const TUndoPiece& p : e.Pieces) {
        const bool ok = p.NewPos >= 0 ? edit.AppendCopy(p.NewPos, p.Length) : edit.Append(e.Data.mid(data, p.Length));
        if (!ok)
            return false;
        if (p.NewPos < 0)
            data += p.Length;
    }
    return edit.EndRewrite();
}

// ---- what an edit replaced ----

constexpr qint64 kBlock = 64;
// A changed field moves what follows it by a little: a block is first looked for this near where the blocks
// before it went.
constexpr qint64 kNear = 1024;
// Blocks in a row not found near before the whole written content is searched (a field grown by more).
constexpr int kNearMisses = 4;
// Whole searches that read the bytes and found nothing (a new cover, say) before the remaining blocks are stored
// unsearched.
constexpr int kMissBudget = 8;
// A block the index knows to be nowhere costs a few dozen look-ups: the search goes on through a changed field
// (new lyrics), every block at first and then skipping ever more, up to this many, so that the old bytes after it
// are found again.
constexpr qint64 kMostSkipped = 32;

// Where Length bytes equal to Bytes start in the new content, looking only at starts in [From, To) that lie in
// the written ranges; -1 when nowhere.
qint64 SearchWritten(const std::vector<TUndoWritten>& written, const char* bytes, qint64 length, qint64 from, qint64 to)
{
    for (const TUndoWritten& w : written) {
        const qint64 lo = std::max(from, w.NewPos);
        const qint64 hi = std::min(to - 1 + length, w.NewPos + qint64(w.Bytes.size()));
        if (hi - lo < length)
            continue;
        const char* base = w.Bytes.constData() + (lo - w.NewPos);
        // One place to look at (the block right after the last one found, nearly always): no search to set up.
        if (hi - lo == length)
            return std::memcmp(base, bytes, size_t(length)) == 0 ? lo : -1;
        const void* at = ::memmem(base, size_t(hi - lo), bytes, size_t(length));
        if (at)
            return lo + (static_cast<const char*>(at) - base);
    }
    return -1;
}

// The 8-byte words of the written content every kStride bytes, so that a search of the whole of it costs a few
// dozen look-ups instead of a pass over every byte: a block there at Q has one of its first kStride words at a
// listed place P in [Q, Q + kStride). A word's places are kept in order; one found at too many of them (zero
// padding) leaves the answer to a search of the bytes.
class TWrittenIndex {
public:
    static constexpr qint64 kStride = kBlock - 8 + 1;
    static constexpr qint64 kUnsure = -2;

    explicit TWrittenIndex(const std::vector<TUndoWritten>& written) : FWritten(written)
    {
        qint64 words = 0, bytes = 0;
        for (const TUndoWritten& w : written) {
            words += w.Bytes.size() / kStride + 1;
            bytes += w.Bytes.size();
        }
        // A tag is far smaller; what is larger (audio pages written anew) would cost more memory than the
        // searches it saves: every search then reads the bytes.
        if (bytes > kMostIndexed)
            return;
        int bits = 6;
        while ((qint64(1) << bits) < words + words / 2)
            ++bits;
        FShift = 64 - bits;
        FSlots.assign(size_t(1) << bits, TSlot{});
        FPlaces.reserve(size_t(words));
        for (size_t r = 0; r < written.size(); ++r) {
            const QByteArray& range = written[r].Bytes;
            for (qint64 at = 0; at + 8 <= range.size(); at += kStride) {
                const quint64 key = Word(range.constData() + at);
                TSlot* slot = Find(key);
                const auto place = qint32(FPlaces.size());
                FPlaces.push_back({qint32(r), qint32(at), -1});
                if (slot->First < 0) {
                    *slot = {key, place, place};
                } else {
                    FPlaces[size_t(slot->Last)].Next = place;
                    slot->Last = place;
                }
            }
        }
        FUsable = true;
    }

    // Where Length (kBlock) bytes equal to Bytes start in the written content; -1 when nowhere, kUnsure when
    // only a search of the bytes can tell (a word with too many places, or no index).
    qint64 Search(const char* bytes, qint64 length) const
    {
        if (!FUsable || length != kBlock)
            return kUnsure;
        bool unsure = false;
        for (qint64 d = 0; d < kStride; ++d) {
            int looked = 0;
            for (qint32 i = Find(Word(bytes + d))->First; i >= 0; i = FPlaces[size_t(i)].Next) {
                if (++looked > kMostPlaces) {
                    unsure = true;
                    break;
                }
                const TUndoWritten& w = FWritten[size_t(FPlaces[size_t(i)].Range)];
                const qint64 at = qint64(FPlaces[size_t(i)].Offset) - d;
                if (at >= 0 && at + length <= w.Bytes.size() &&
                    std::memcmp(w.Bytes.constData() + at, bytes, size_t(length)) == 0)
                    return w.NewPos + at;
            }
        }
        return unsure ? kUnsure : -1;
    }

private:
    static constexpr qint64 kMostIndexed = qint64(16) << 20;
    static constexpr int kMostPlaces = 32;
    struct TSlot {
        quint64 Key = 0;
        qint32 First = -1, Last = -1;   // in FPlaces; First < 0: an empty slot
    };
    struct TPlace {
        qint32 Range, Offset;
        qint32 Next;   // the word's next place, or -1
    };

    static quint64 Word(const char* at)
    {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    const TSlot* Find(quint64 key) const { return const_cast<TWrittenIndex*>(this)->Find(key); }
    TSlot* Find(quint64 key)
    {
        const size_t mask = FSlots.size() - 1;
        for (size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> FShift);; i = (i + 1) & mask)
            if (FSlots[i].First < 0 || FSlots[i].Key == key)
                return &FSlots[i];
    }

    const std::vector<TUndoWritten>& FWritten;
    std::vector<TSlot> FSlots;
    std::vector<TPlace> FPlaces;
    int FShift = 0;
    bool FUsable = false;
};

}   // namespace

void DescribeOldContent(TUndoEdit& e, const std::vector<TUndoOldStretch>& old, const std::vector<TUndoWritten>& written)
{
    const auto piece = [&](qint64 newPos, qint64 length) {
        TUndoPiece& last = e.Pieces.empty() ? e.Pieces.emplace_back(TUndoPiece{newPos, 0}) : e.Pieces.back();
        const bool joins = newPos < 0 ? last.NewPos < 0 : last.NewPos >= 0 && last.NewPos + last.Length == newPos;
        if (joins)
            last.Length += length;
        else
            e.Pieces.push_back({newPos, length});
    };
    int misses = 0;
    qint64 oldAt = 0;                     // where the stretch starts in the old content
    qint64 lastFound = -1, lastOld = 0;   // the last block found, where it was in the new and the old content
    int nearMisses = 0;
    std::unique_ptr<TWrittenIndex> index;   // made at the first search of the whole
    qint64 skip = 1, nextWhole = 0;         // blocks skipped after a miss the index told; the next one searched
    for (const TUndoOldStretch& s : old) {
        if (s.NewPos >= 0) {
            piece(s.NewPos, s.Length);
            oldAt += s.Length;
            continue;
        }
        for (qint64 at = 0; at < s.Length; at += kBlock) {
            const qint64 length = std::min(kBlock, s.Length - at);
            const char* bytes = s.Bytes.constData() + at;
            qint64 where = -1;
            // A run of blocks found one after another stays one piece.
            if (lastFound >= 0 && lastOld + kBlock == oldAt + at)
                where = SearchWritten(written, bytes, length, lastFound + kBlock, lastFound + kBlock + 1);
            if (where < 0 && length == kBlock) {
                if (lastFound >= 0 && nearMisses < kNearMisses) {
                    const qint64 expected = lastFound + (oldAt + at - lastOld);
                    // After it first: a field that grew moved the rest on.
                    where = SearchWritten(written, bytes, length, expected, expected + kNear);
                    if (where < 0)
                        where = SearchWritten(written, bytes, length, expected - kNear, expected);
                    nearMisses += where < 0 ? 1 : 0;
                } else if (oldAt + at >= nextWhole) {
                    if (!index)
                        index = std::make_unique<TWrittenIndex>(written);
                    where = index->Search(bytes, length);
                    if (where == -1) {
                        nextWhole = oldAt + at + skip * kBlock;
                        skip = std::min(skip * 2, kMostSkipped);
                    } else if (where == TWrittenIndex::kUnsure) {
                        where = misses < kMissBudget
                                    ? SearchWritten(written, bytes, length, 0, std::numeric_limits<qint64>::max() / 2)
                                    : -1;
                        misses += where < 0 ? 1 : 0;
                    }
                }
            }
            if (where >= 0) {
                piece(where, length);
                lastFound = where;
                lastOld = oldAt + at;
                nearMisses = 0;
                skip = 1;
            } else {
                piece(-1, length);
                e.Data.append(bytes, qsizetype(length));
            }
        }
        oldAt += s.Length;
    }
}

namespace {

// ---- CRC-32C ----

std::array<quint32, 256> MakeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        table[i] = c;
    }
    return table;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) quint32 Crc32cHardware(const char* data, qint64 size, quint32 crc)
{
    quint64 c = ~crc;
    while (size >= 8) {
        quint64 word;
        std::memcpy(&word, data, 8);
        c = __builtin_ia32_crc32di(c, word);
        data += 8;
        size -= 8;
    }
    auto c32 = quint32(c);
    while (size-- > 0)
        c32 = __builtin_ia32_crc32qi(c32, quint8(*data++));
    return ~c32;
}
#endif

}   // namespace

quint32 Crc32c(const char* data, qint64 size, quint32 crc)
{
#if defined(__x86_64__)
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    if (hardware)
        return Crc32cHardware(data, size, crc);
#endif
    static const std::array<quint32, 256> table = MakeCrcTable();
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void SetUndoSettings(const TUndoSettings& settings)
{
    std::lock_guard<std::mutex> guard(gLock);
    gSettings = settings;
}

TUndoSettings UndoSettings()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gSettings;
}

TUndoBatch::TUndoBatch(const QString& operation, const QString& undoes)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive) {
        ++gActive->Depth;
        return;
    }
    if (!gSettings.Enabled || gSettings.Folder.isEmpty())
        return;
    gActive = std::make_unique<TActiveBatch>();
    gActive->Operation = operation;
    gActive->Undoes = undoes;
    gActive->Started = QDateTime::currentDateTime();
    gActive->Folder = gSettings.Folder;
    FOwner = true;
}

TUndoBatch::~TUndoBatch()
{
    std::lock_guard<std::mutex> guard(gLock);
    if (!gActive)
        return;
    if (!FOwner) {
        --gActive->Depth;
        return;
    }
    FinishBatch(*gActive);
    gActive.reset();
}

QString TUndoBatch::Id() const
{
    std::lock_guard<std::mutex> guard(gLock);
    return gActive ? gActive->Id : QString();
}

void TUndoBatch::RollBackIfInterrupted()
{
    std::lock_guard<std::mutex> guard(gLock);
    if (!gActive || gActive->Atomic)
        return;
    gActive->Atomic = true;
    if (gActive->Fd >= 0)
        WriteAllTo(gActive->Fd, "atomic\n");
}

bool UndoBatchActive()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gActive != nullptr;
}

bool JournalEdit(const TUndoEdit& edit, quint64& token, QString* error)
{
    token = 0;
    std::lock_guard<std::mutex> guard(gLock);
    if (!gActive)
        return true;
    // The journal's own files are never part of a batch.
    if (edit.Path.startsWith(gActive->Folder + QLatin1Char('/')))
        return true;
    if (!EnsureJournal(*gActive, error))
        return false;
    token = ++gActive->NextToken;
    QByteArray r = "E " + QByteArray::number(token) + ' ' + Encode(edit.Path) + ' ' + QByteArray::number(edit.OldSize) +
                   ' ' + Time(edit.OldTime) + ' ' + QByteArray::number(edit.NewSize) + ' ' +
                   QByteArray::number(edit.WrittenCrc, 16) + '\n';
    for (const TUndoPiece& w : edit.Written)
        r += "W " + QByteArray::number(w.NewPos) + ' ' + QByteArray::number(w.Length) + '\n';
    for (const TUndoPiece& p : edit.Pieces)
        r += p.NewPos >= 0 ? "P N " + QByteArray::number(p.NewPos) + ' ' + QByteArray::number(p.Length) + '\n'
                           : "P D " + QByteArray::number(p.Length) + '\n';
    r += "B " + QByteArray::number(edit.Data.size()) + '\n';
    r += edit.Data;
    r += "\n.\n";
    if (!WriteAllTo(gActive->Fd, r)) {
        if (error)
            *error = QStringLiteral("cannot write the undo journal: %1").arg(OsError(errno));
        return false;
    }
    gActive->Files.insert(gActive->Keys.Edit(edit.Path));
    return true;
}

void JournalEditDone(quint64 token, const timespec& newTime)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive && gActive->Fd >= 0 && token > 0)
        WriteAllTo(gActive->Fd, "A " + QByteArray::number(token) + ' ' + Time(newTime) + '\n');
}

void JournalEditFailed(quint64 token)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive && gActive->Fd >= 0 && token > 0)
        WriteAllTo(gActive->Fd, "X " + QByteArray::number(token) + '\n');
}

bool JournalRenameBegin(const QString& from, const QString& to, quint64& token, QString* error)
{
    token = 0;
    std::lock_guard<std::mutex> guard(gLock);
    if (!gActive)
        return true;
    if (!EnsureJournal(*gActive, error))
        return false;
    // Absolute, so that an undo from another folder finds them.
    const QString oldPath = QFileInfo(from).absoluteFilePath();
    const QString newPath = QFileInfo(to).absoluteFilePath();
    token = ++gActive->NextToken;
    if (!WriteAllTo(gActive->Fd,
                    "M " + QByteArray::number(token) + ' ' + Encode(oldPath) + ' ' + Encode(newPath) + '\n')) {
        if (error)
            *error = QStringLiteral("cannot write the undo journal: %1").arg(OsError(errno));
        token = 0;
        return false;
    }
    gActive->Moves.insert(token, {oldPath, newPath});
    return true;
}

void JournalRenameEnd(quint64 token, bool moved)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (!gActive || gActive->Fd < 0 || token == 0)
        return;
    const TPendingMove move = gActive->Moves.take(token);
    if (moved)
        gActive->Files.insert(gActive->Keys.Move(move.From, move.To));
    else
        WriteAllTo(gActive->Fd, "MX " + QByteArray::number(token) + '\n');
}

QVector<TUndoBatchInfo> ListUndoBatches() { return ListIn(UndoSettings().Folder); }

QString LastUndoableBatch()
{
    for (const TUndoBatchInfo& info : ListUndoBatches())
        if (!info.Undone && info.Undoes.isEmpty())
            return info.Id;
    return QString();
}

namespace {

// Notes in the batch being recorded that record N of the batch taken back is done with.
void NoteTakenBack(size_t n)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive && gActive->Fd >= 0)
        WriteAllTo(gActive->Fd, "T " + QByteArray::number(qulonglong(n)) + '\n');
}

// Why a record could not be taken back: the path, the reason, and whether it is a change made since.
using TRefuse = std::function<void(const QString& path, const QString& why, bool changedSince)>;

// Takes one record back; true when it is taken back, or was already (never made by a program killed before it).
bool TakeBackRecord(const TRecord& r, const TRefuse& refuse)
{
    if (r.Type == TRecord::Rename) {
        const auto present = [](const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
        const bool fromTaken = present(r.From);
        QString why;
        if (fromTaken && !present(r.To))
            return true;
        if (fromTaken) {
            refuse(r.To, QStringLiteral("something else is now named %1").arg(r.From), true);
            return false;
        }
        if (!RenameNoReplace(r.To, r.From, &why)) {
            refuse(r.To, why, false);
            return false;
        }
        return true;
    }
    const TUndoEdit& e = r.Change;
    TFileEdit edit(e.Path);
    if (!edit.Open()) {
        refuse(e.Path, edit.ErrorString(), false);
        return false;
    }
    if (!StillAsLeft(edit, r)) {
        if (AsBefore(edit, e))
            return true;
        refuse(e.Path, QStringLiteral("changed since; left as it is"), true);
        return false;
    }
    const timespec seen = edit.Status().st_mtim;
    edit.SetModificationTime(e.OldTime);
    if (!Restore(edit, e) || !edit.Commit()) {
        const QString why = edit.ErrorString();
        edit.Rollback();
        // The file is as it was, but putting its bytes back moved its time: it must still read as the batch left
        // it, for the next undo.
        struct stat st {};
        const QByteArray path = QFile::encodeName(e.Path);
        if (::stat(path.constData(), &st) == 0 && st.st_size == e.NewSize) {
            const timespec times[2] = {{0, UTIME_OMIT}, seen};
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        }
        refuse(e.Path, why, false);
        return false;
    }
    return true;
}

// Takes back the first Count records of J, newest first, but those in Skip (done by a run that was cut short);
// each one done is noted in the batch being recorded.
void TakeBack(const TJournal& j, size_t count, const QSet<int>& skip, TUndoResult& result, TProgressSink& progress)
{
    TJournal first = j;
    first.Records.resize(std::min(count, j.Records.size()));
    const std::vector<QString> keys = RecordKeys(first);
    QSet<QString> restored, refused;
    progress.SetMaximum(int(keys.size()));
    int done = 0;
    for (size_t n = keys.size(); n-- > 0;) {
        const TRecord& r = j.Records[n];
        const QString& key = keys[n];
        progress.SetPosition(done++);
        progress.SetItem(r.Type == TRecord::Rename ? r.To : r.Change.Path);
        const auto refuse = [&](const QString& path, const QString& why, bool changedSince) {
            result.Refused << path + QStringLiteral(": ") + why;
            if (changedSince)
                result.ChangedSince << path;
            refused.insert(key);
        };
        if (skip.contains(int(n)) || TakeBackRecord(r, refuse))
            restored.insert(key);
        if (!skip.contains(int(n)))
            NoteTakenBack(n);
    }
    progress.SetPosition(done);
    result.Restored = int((restored - refused).size());
}

// Marks the undo being recorded as one that did not put everything back, when Result says so: its batch is then
// not undone, and the next undo tries again.
// A batch that must not stay half done (Target.Atomic) is not left half taken back either: when anything of it
// could not be put back, what the undo did is taken back too.
void NoteUndoResult(const TJournal& target, TUndoResult& result)
{
    if (result.Refused.size() <= result.ChangedSince.size() && !(target.Atomic && !result.Refused.isEmpty()))
        return;
    if (target.Atomic) {
        const TUndoResult back = RollBackActiveBatch();
        result.Restored = 0;
        result.Refused << back.Refused;
    }
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive && !gActive->Partial && gActive->Fd >= 0) {
        gActive->Partial = true;
        WriteAllTo(gActive->Fd, "partial\n");
    }
}

// Makes the batch being recorded write its journal even when it changes nothing (an undo must leave its
// record, or the batch it takes back would never count as undone).
void RecordActiveBatch()
{
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive)
        EnsureJournal(*gActive, nullptr);
}

// A journal its program did not get to write the header of, once that program is gone: it recorded nothing.
void RemoveDeadHeaderless(const QString& folder, const QString& id)
{
    const QByteArray path = QFile::encodeName(JournalPath(folder, id));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    TJournal j;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !ReadJournal(JournalPath(folder, id), j))
        ::unlink(path.constData());
    ::close(fd);
}

// Makes Id's journal, locked on Fd, the batch being recorded again, so that what finishes it goes into it.
void ResumeBatch(const QString& folder, const QString& id, const TJournal& j, int fd)
{
    std::lock_guard<std::mutex> guard(gLock);
    gActive = std::make_unique<TActiveBatch>();
    TActiveBatch& b = *gActive;
    b.Operation = j.Operation;
    b.Undoes = j.Undoes;
    b.Started = j.Started;
    b.Id = id;
    b.Folder = folder;
    b.Fd = fd;
    b.NextToken = j.LastToken;
    b.Atomic = j.Atomic;
    b.RolledBack = j.RolledBack;
    b.Partial = j.Partial;
    const std::vector<QString> keys = RecordKeys(j, &b.Keys);
    b.Files = QSet<QString>(keys.begin(), keys.end());
}

}   // namespace

TUndoResult UndoBatch(const QString& id, TProgressSink* progress)
{
    TNullProgress quiet;
    if (!progress)
        progress = &quiet;
    TUndoResult result;
    const QString folder = UndoSettings().Folder;
    TJournal j;
    if (folder.isEmpty() || id.isEmpty() || id.contains(QLatin1Char('/')) || !ReadJournal(JournalPath(folder, id), j))
        return result;
    result.Found = true;
    TUndoBatch batch(QStringLiteral("Отмена: %1").arg(j.Operation), id);
    RecordActiveBatch();
    // Not stoppable: a batch half taken back is worse than one taken back whole.
    TakeBack(j, j.Records.size(), {}, result, *progress);
    NoteUndoResult(j, result);
    result.Batch = batch.Id();
    return result;
}

TUndoResult RollBackActiveBatch()
{
    TUndoResult result;
    QString path, id;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (!gActive)
            return result;
        result.Found = true;
        if (gActive->Fd < 0)
            return result;   // nothing recorded: nothing done
        id = gActive->Id;
        path = JournalPath(gActive->Folder, id);
        // What follows takes back the records before this line; a program killed meanwhile goes on from it.
        WriteAllTo(gActive->Fd, "rollingback\n");
    }
    TJournal j;
    if (!ReadJournal(path, j)) {
        result.Found = false;
        return result;
    }
    TNullProgress quiet;
    TakeBack(j, size_t(std::max(0, j.RollbackFrom)), j.SelfTakenBack, result, quiet);
    result.Batch = id;
    // Nothing of it is left to undo.
    std::lock_guard<std::mutex> guard(gLock);
    if (gActive && gActive->Fd >= 0 && !gActive->RolledBack) {
        gActive->RolledBack = true;
        WriteAllTo(gActive->Fd, "rolledback\n");
    }
    return result;
}

QVector<TRecoveredBatch> FinishInterruptedBatches()
{
    QVector<TRecoveredBatch> recovered;
    const QString folder = UndoSettings().Folder;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (gActive)
            return recovered;
    }
    QStringList ids = folder.isEmpty() ? QStringList()
                                       : QDir(folder).entryList({QStringLiteral("*.undo")}, QDir::Files, QDir::Name);
    for (QString& id : ids)
        id.chop(5);
    // Undos first: a batch rolled back below may be the one an undo cut short was taking back.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& id : ids) {
            if (QFileInfo::exists(SummaryPath(folder, id)))
                continue;   // it ended
            TJournal j;
            if (!ReadJournal(JournalPath(folder, id), j)) {
                if (pass == 0)
                    RemoveDeadHeaderless(folder, id);
                continue;
            }
            if (j.Complete)
                continue;
            const bool undo = !j.Undoes.isEmpty();
            if (pass == 0 ? !undo : undo || !j.Atomic || j.RolledBack)
                continue;
            const int fd =
                ::open(QFile::encodeName(JournalPath(folder, id)).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0)
                continue;
            // Held: its program is still recording it.
            TJournal now;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !ReadJournal(JournalPath(folder, id), now) || now.Complete) {
                ::close(fd);
                continue;
            }
            ResumeBatch(folder, id, now, fd);
            TRecoveredBatch item;
            item.Id = id;
            item.Undoes = now.Undoes;
            item.Result.Found = true;
            item.Result.Batch = id;
            TNullProgress quiet;
            TJournal target;
            if (now.RollbackFrom >= 0) {
                // Cut short while taking itself back (a rename, or an undo that could not be done whole).
                TakeBack(now, size_t(now.RollbackFrom), now.SelfTakenBack, item.Result, quiet);
                if (undo) {
                    item.Result.Restored = 0;
                    std::lock_guard<std::mutex> guard(gLock);
                    gActive->Partial = true;
                }
            } else if (!undo) {
                {
                    std::lock_guard<std::mutex> guard(gLock);
                    WriteAllTo(gActive->Fd, "rollingback\n");
                }
                TakeBack(now, now.Records.size(), {}, item.Result, quiet);
            } else if (ReadJournal(JournalPath(folder, now.Undoes), target)) {
                TakeBack(target, target.Records.size(), now.TakenBack, item.Result, quiet);
                NoteUndoResult(target, item.Result);
            }
            std::lock_guard<std::mutex> guard(gLock);
            if ((!undo || now.RollbackFrom >= 0) && !gActive->RolledBack) {
                gActive->RolledBack = true;
                WriteAllTo(gActive->Fd, "rolledback\n");
            }
            FinishBatch(*gActive);
            gActive.reset();
            recovered.append(item);
        }
    }
    std::lock_guard<std::mutex> guard(gLock);
    gRecovered = recovered;
    return recovered;
}

QVector<TRecoveredBatch> RecoveredAtStart()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gRecovered;
}
