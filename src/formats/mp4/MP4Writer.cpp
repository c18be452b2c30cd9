// Saving the item list: in place when the new ilst fits the old one and the "free" space behind it, else the
// whole file is rebuilt beside the original (with every chunk offset that moved corrected) and renamed over it;
// both through one locked edit of the file.
#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/Padding.h"
#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"

#include <QFileInfo>


namespace {

// A movie box this large is not an audio file's; holding it in memory would be the wrong trade.
constexpr qint64 kMaxMoovSize = 256LL * 1024 * 1024;

struct TSegment {
    qint64 From = -1;   // copy Length bytes of the original from here, or write Bytes
    qint64 Length = 0;
    QByteArray Bytes;
};

struct TPlan {
    bool Unchanged = false;   // an empty tag for a file without an item list
    bool InPlace = false;
    qint64 Offset = 0;   // in place: where Bytes go
    QByteArray Bytes;
    std::vector<TSegment> Segments;
};

struct TStatus {
    int Code = tsDone;
    QString Text;
};

TStatus Refuse(int code, const QString& text) { return {code, text}; }

void AppendFreeBox(QByteArray& out, qint64 size)
{
    Bytes::AppendBE32(out, uint32_t(size));
    out.append("free", 4);
    out.append(qsizetype(size - 8), '\0');
}

QByteArray FreeBox(qint64 size)
{
    QByteArray box;
    box.reserve(size);
    AppendFreeBox(box, size);
    return box;
}

// The handler iTunes puts first in "meta"; players that check it ignore an ilst without it.
QByteArray MetadataHandler()
{
    QByteArray body(4, '\0');   // version, flags
    body.append(4, '\0');       // pre-defined
    body.append("mdir", 4);
    body.append("appl", 4);
    body.append(8, '\0');
    body.append('\0');   // empty name
    return BoxHeader(QByteArrayLiteral("hdlr"), 8 + body.size()) + body;
}

// A box around Body, keeping the header form of Old when there was one.
bool Wrap(const TMP4Box* old, const QByteArray& type, const QByteArray& body, QByteArray& out)
{
    const bool wide = old && old->HeaderSize == 16;
    const qint64 size = body.size() + (wide ? 16 : 8);
    if (!wide && size > qint64(0xFFFFFFFFu))
        return false;
    out = BoxHeader(type, size, wide) + body;
    return true;
}

// End of the last well-formed child between From and Limit (where a new child goes).
qint64 ChildrenEnd(TMP4Source& source, qint64 from, qint64 limit)
{
    TMP4Box child;
    qint64 at = from;
    while (ReadBox(source, at, limit, child))
        at = child.End();
    return at;
}

struct TOffsetTable {
    qint64 Entries = 0;   // offset of the first entry in the movie box
    qint64 Count = 0;
    int Width = 4;
};

// Every "stco"/"co64" of every track. False when a table's count does not fit its size.
bool FindOffsetTables(TMP4Source& moov, const TMP4Box& box, std::vector<TOffsetTable>& tables)
{
    TMP4Box trak, mdia, minf, stbl, table;
    for (qint64 at = box.Body(); ReadBox(moov, at, box.End(), trak); at = trak.End()) {
        if (!trak.Is("trak") || !FindBox(moov, trak.Body(), trak.End(), "mdia", mdia) ||
            !FindBox(moov, mdia.Body(), mdia.End(), "minf", minf) ||
            !FindBox(moov, minf.Body(), minf.End(), "stbl", stbl))
            continue;
        for (qint64 t = stbl.Body(); ReadBox(moov, t, stbl.End(), table); t = table.End()) {
            const bool wide = table.Is("co64");
            if (!wide && !table.Is("stco"))
                continue;
            char head[8];
            if (table.BodySize() < 8 || !moov.Read(table.Body(), head, 8))
                return false;
            TOffsetTable found;
            found.Width = wide ? 8 : 4;
            found.Count = Bytes::BE32(head + 4);
            found.Entries = table.Body() + 8;
            if (found.Count * found.Width > table.BodySize() - 8)
                return false;
            tables.push_back(found);
        }
    }
    return true;
}

// True when a reader walking the rebuilt movie box finds exactly our ilst: damaged neighbours can make a
// reader take another path, and such a file is refused rather than written with tags nobody sees.
bool FindsIlst(const QByteArray& moov, const QByteArray& ilst)
{
    TMP4MemorySource m(moov);
    TMP4Box top, udta, meta, found;
    if (!ReadBox(m, 0, moov.size(), top) || !FindBox(m, top.Body(), top.End(), "udta", udta) ||
        !FindBox(m, udta.Body(), udta.End(), "meta", meta) ||
        !FindBox(m, MetaChildren(m, meta), meta.End(), "ilst", found))
        return false;
    return found.Size == ilst.size() && QByteArrayView(moov).sliced(found.Offset, found.Size) == ilst;
}

class TPlanner {
public:
    // An Ilst of no items (its bare header) empties the file's item list.
    // With Edit, the media behind the movie box keeps its place within a block where the file system of the
    // file can share blocks (Padding::SharesBlocks).
    TPlanner(TMP4Source& source, const QByteArray& ilst, qint64 padding, const TFileEdit* edit = nullptr)
        : FSource(source), FIlst(ilst), FPadding(padding < 0 ? 0 : padding), FEdit(edit)
    {
    }

    TStatus Plan(TPlan& plan);

private:
    TStatus PlanNewFile(TPlan& plan);
    // The movie box with the new ilst (and padding) in place of the old one.
    bool BuildMoov(const QByteArray& moov, QByteArray& out);

    TMP4Source& FSource;
    const QByteArray& FIlst;
    qint64 FPadding;
    const TFileEdit* FEdit;

    TMP4Box FMoov;
    bool FHasUdta = false, FHasMeta = false, FHasIlst = false;
    TMP4Box FUdta, FMeta, FIlstBox;   // offsets inside the movie box's bytes
    qint64 FMetaChildren = 0;
    qint64 FFreeEnd = 0;   // end of the "free" run right behind the old ilst
};

TStatus TPlanner::PlanNewFile(TPlan& plan)
{
    QByteArray ftyp;
    ftyp.append("M4A ", 4);
    Bytes::AppendBE32(ftyp, 0);
    ftyp.append("M4A isom", 8);
    QByteArray meta = QByteArray(4, '\0') + MetadataHandler() + FIlst + FreeBox(FPadding + 8);
    QByteArray bytes = BoxHeader(QByteArrayLiteral("ftyp"), 8 + ftyp.size()) + ftyp;
    QByteArray box;
    Wrap(nullptr, QByteArrayLiteral("meta"), meta, box);
    Wrap(nullptr, QByteArrayLiteral("udta"), box, box);
    Wrap(nullptr, QByteArrayLiteral("moov"), box, box);
    plan.Segments.push_back({-1, 0, bytes + box});
    return {};
}

// The boxes from "moov" down to "meta" around the new ilst: each level keeps its old children before and after
// the one below it. Written into one buffer sized in advance: the movie box holds the cover, the lyrics and the
// padding, and building it level by level copied all of them at every level.
bool TPlanner::BuildMoov(const QByteArray& moov, QByteArray& out)
{
    TMP4MemorySource m(moov);
    struct TLevel {
        const TMP4Box* Old = nullptr;   // the header form to keep
        QByteArray Type;
        QByteArrayView Before, After;
        qint64 HeaderSize = 8;
        qint64 Size = 0;
    };
    const auto slice = [&](qint64 from, qint64 to) { return QByteArrayView(moov).sliced(from, to - from); };
    TMP4Box moovHeader = FMoov;
    moovHeader.Offset = 0;
    TLevel levels[3];
    TLevel& top = levels[0];
    TLevel& udta = levels[1];
    TLevel& meta = levels[2];
    top.Old = &moovHeader;
    top.Type = FMoov.Type;
    if (FHasUdta) {
        top.Before = slice(FMoov.HeaderSize, FUdta.Offset);
        top.After = slice(FUdta.End(), moov.size());
    } else {
        const qint64 at = ChildrenEnd(m, FMoov.HeaderSize, moov.size());
        top.Before = slice(FMoov.HeaderSize, at);
        top.After = slice(at, moov.size());
    }
    udta.Old = FHasUdta ? &FUdta : nullptr;
    udta.Type = FHasUdta ? FUdta.Type : QByteArrayLiteral("udta");
    if (FHasMeta) {
        udta.Before = slice(FUdta.Body(), FMeta.Offset);
        udta.After = slice(FMeta.End(), FUdta.End());
    } else if (FHasUdta) {
        // A new "meta" goes in front of trailing "free"/"mdat" children, which must stay at the end.
        qint64 at = FUdta.Body();
        TMP4Box child;
        for (qint64 c = FUdta.Body(); ReadBox(m, c, FUdta.End(), child); c = child.End())
            if (!child.Is("free") && !child.Is("mdat"))
                at = child.End();
        udta.Before = slice(FUdta.Body(), at);
        udta.After = slice(at, FUdta.End());
    }
    const QByteArray newMetaHead = FHasMeta ? QByteArray() : QByteArray(4, '\0') + MetadataHandler();
    meta.Old = FHasMeta ? &FMeta : nullptr;
    meta.Type = FHasMeta ? FMeta.Type : QByteArrayLiteral("meta");
    if (FHasMeta) {
        const qint64 at = FHasIlst ? FIlstBox.Offset : ChildrenEnd(m, FMetaChildren, FMeta.End());
        meta.Before = slice(FMeta.Body(), at);
        meta.After = slice(FHasIlst ? FFreeEnd : at, FMeta.End());
    } else {
        meta.Before = newMetaHead;
    }
    const qint64 freeSize = FPadding + 8;
    qint64 inner = FIlst.size() + freeSize;
    for (int i = 2; i >= 0; --i) {
        TLevel& l = levels[i];
        l.HeaderSize = l.Old && l.Old->HeaderSize == 16 ? 16 : 8;
        l.Size = l.HeaderSize + l.Before.size() + inner + l.After.size();
        if (l.HeaderSize == 8 && l.Size > qint64(0xFFFFFFFFu))
            return false;
        inner = l.Size;
    }
    out.clear();
    out.reserve(top.Size);
    for (const TLevel& l : levels) {
        out += BoxHeader(l.Type, l.Size, l.HeaderSize == 16);
        out.append(l.Before);
    }
    out += FIlst;
    AppendFreeBox(out, freeSize);
    for (int i = 2; i >= 0; --i)
        out.append(levels[i].After);
    return true;
}

TStatus TPlanner::Plan(TPlan& plan)
{
    const qint64 fileSize = FSource.Size();
    if (fileSize == 0)
        return PlanNewFile(plan);

    TMP4Box box;
    if (!ReadBox(FSource, 0, fileSize, box, true) || !box.Is("ftyp"))
        return Refuse(tsNotThisFormat, QStringLiteral("not an MP4 file: it does not start with \"ftyp\""));
    bool found = false;
    for (qint64 at = 0; ReadBox(FSource, at, fileSize, box, true); at = box.End()) {
        if (box.Is("moov")) {
            found = true;
            break;
        }
    }
    if (!found)
        return Refuse(tsExamineError, QStringLiteral("no readable \"moov\" atom"));
    FMoov = box;
    if (FMoov.Size > kMaxMoovSize)
        return Refuse(tsUnsupportedVariant, QStringLiteral("the \"moov\" atom is too large"));
    QByteArray moov = FSource.ReadBytes(FMoov.Offset, FMoov.Size);
    if (moov.size() != FMoov.Size)
        return Refuse(tsExamineError, QStringLiteral("cannot read the \"moov\" atom"));

    // Offsets from here on are inside the movie box's bytes.
    TMP4MemorySource m(moov);
    const qint64 moovEnd = moov.size();
    FHasUdta = FindBox(m, FMoov.HeaderSize, moovEnd, "udta", FUdta);
    FHasMeta = FHasUdta && FindBox(m, FUdta.Body(), FUdta.End(), "meta", FMeta);
    if (FHasMeta) {
        FMetaChildren = MetaChildren(m, FMeta);
        FHasIlst = FindBox(m, FMetaChildren, FMeta.End(), "ilst", FIlstBox);
    }
    if (!FHasIlst && FIlst.size() <= 8) {
        plan.Unchanged = true;
        return {};
    }
    qint64 spare = 0;
    if (FHasIlst) {
        FFreeEnd = FIlstBox.End();
        TMP4Box free;
        while (ReadBox(m, FFreeEnd, FMeta.End(), free) && free.Is("free"))
            FFreeEnd = free.End();
        spare = FFreeEnd - FIlstBox.Offset;
    }

    // A "free" atom right behind the movie box is given up when the box grows.
    qint64 dropped = 0;
    TMP4Box next;
    if (!FMoov.ToEnd && ReadBox(FSource, FMoov.End(), fileSize, next, true) && next.Is("free"))
        dropped = next.Size;

    const qint64 n = FIlst.size();
    if (FHasIlst && dropped == 0 && (n + 8 <= spare || n == spare) && spare - n <= qint64(0xFFFFFFFFu)) {
        plan.InPlace = true;
        plan.Offset = FMoov.Offset + FIlstBox.Offset;
        plan.Bytes = n == spare ? FIlst : FIlst + FreeBox(spare - n);
        return {};
    }

    FPadding = Padding::ForRewrite(FPadding, fileSize - FMoov.Size, FHasIlst ? n - FIlstBox.Size : 0);
    QByteArray rebuilt;
    if (!BuildMoov(moov, rebuilt))
        return Refuse(tsUnsupportedVariant, QStringLiteral("an atom would exceed 4 GiB"));
    const qint64 removedEnd = FMoov.End() + dropped;
    if (FEdit && removedEnd < fileSize && Padding::SharesBlocks(*FEdit)) {
        const qint64 align = Padding::AligningAudio(rebuilt.size(), FMoov.Size + dropped);
        if (align != 0) {
            FPadding += align;
            if (!BuildMoov(moov, rebuilt))
                return Refuse(tsUnsupportedVariant, QStringLiteral("an atom would exceed 4 GiB"));
        }
    }
    const qint64 delta = rebuilt.size() - FMoov.Size - dropped;

    if (delta != 0 && removedEnd < fileSize) {
        // Everything behind the movie box moves by Delta: every chunk offset that points there follows.
        if (FindBox(m, FMoov.HeaderSize, moovEnd, "mvex", box))
            return Refuse(tsUnsupportedVariant, QStringLiteral("fragmented MP4 files cannot grow their \"moov\""));
        std::vector<TOffsetTable> tables;
        TMP4Box local = FMoov;
        local.Offset = 0;
        if (!FindOffsetTables(m, local, tables))
            return Refuse(tsOffsetsNotCorrected, QStringLiteral("a chunk-offset table is damaged"));
        for (const TOffsetTable& table : tables) {
            char* entry = moov.data() + table.Entries;
            for (qint64 i = 0; i < table.Count; ++i, entry += table.Width) {
                const uint64_t old = table.Width == 8 ? Bytes::BE64(entry) : Bytes::BE32(entry);
                if (old >= uint64_t(removedEnd)) {
                    const uint64_t moved = old + uint64_t(delta);
                    if (table.Width == 4 && moved > 0xFFFFFFFFu)
                        return Refuse(tsUnsupportedVariant,
                                      QStringLiteral("the media would move beyond the reach of 32-bit chunk offsets"));
                    table.Width == 8 ? Bytes::PutBE64(entry, moved) : Bytes::PutBE32(entry, uint32_t(moved));
                } else if (old >= uint64_t(FMoov.Offset)) {
                    return Refuse(tsOffsetsNotCorrected,
                                  QStringLiteral("a chunk offset points into the \"moov\" atom"));
                }
            }
        }
        if (!BuildMoov(moov, rebuilt))
            return Refuse(tsUnsupportedVariant, QStringLiteral("an atom would exceed 4 GiB"));
    }

    if (!FindsIlst(rebuilt, FIlst))
        return Refuse(tsExamineError, QStringLiteral("the atoms around the item list are damaged"));
    plan.Segments.push_back({0, FMoov.Offset, {}});
    plan.Segments.push_back({-1, 0, rebuilt});
    plan.Segments.push_back({removedEnd, fileSize - removedEnd, {}});
    return {};
}

// The item list to write: a bare "ilst" header when no item has data, which empties the file's list.
QByteArray IlstToWrite(const TMP4Tag& tag)
{
    const QByteArray ilst = tag.BuildIlst();
    return ilst.isEmpty() ? BoxHeader(QByteArrayLiteral("ilst"), 8) : ilst;
}

}   // namespace

int TMP4Tag::CheckSavable()
{
    if (PicturesSkipped)
        return Fail(tsOtherError, QStringLiteral("the tag was read without its pictures"));
    if (!ReadWhole)
        return Fail(tsExamineError, QStringLiteral("the item list is damaged at byte %1 and could not be read whole; "
                                                   "saving it would lose the items there")
                                        .arg(StoppedAt));
    return tsDone;
}

int TMP4Tag::SaveToBytes(QByteArray& bytes)
{
    Loaded = false;
    FLastError.clear();
    const int savable = CheckSavable();
    if (savable != tsDone)
        return savable;
    if (bytes.isEmpty() && CalculateSize() == 0)
        return Fail(tsNothingToWrite, {});
    TMP4MemorySource source(bytes);
    TPlan plan;
    const TStatus status = TPlanner(source, IlstToWrite(*this), PaddingToWrite).Plan(plan);
    if (status.Code != tsDone)
        return Fail(status.Code, status.Text);
    if (plan.Unchanged)
        return tsDone;
    if (plan.InPlace) {
        bytes.replace(plan.Offset, plan.Bytes.size(), plan.Bytes);
        return tsDone;
    }
    QByteArray out;
    for (const TSegment& s : plan.Segments)
        out += s.From >= 0 ? bytes.mid(s.From, s.Length) : s.Bytes;
    bytes = out;
    return tsDone;
}

int TMP4Tag::SaveInto(TFileEdit& edit)
{
    Loaded = false;
    FLastError.clear();
    const int savable = CheckSavable();
    if (savable != tsDone)
        return savable;
    // A tag alone would make an empty file look like a song.
    if (edit.Size() == 0)
        return Fail(tsNotThisFormat, QStringLiteral("the file is empty"));
    TMP4FileSource source(edit.Content());
    TPlan plan;
    const TStatus status = TPlanner(source, IlstToWrite(*this), PaddingToWrite, &edit).Plan(plan);
    if (status.Code != tsDone)
        return Fail(status.Code, status.Text);
    bool ok = true;
    if (plan.InPlace) {
        ok = edit.WriteAt(plan.Offset, plan.Bytes);
    } else if (!plan.Unchanged) {
        ok = edit.BeginRewrite();
        for (const TSegment& s : plan.Segments)
            ok = ok && (s.From >= 0 ? edit.AppendCopy(s.From, s.Length) : edit.Append(s.Bytes));
        ok = ok && edit.EndRewrite();
    }
    if (!ok)
        return Fail(tsWriteError, edit.ErrorString());
    FileName = edit.Path();
    return tsDone;
}

int TMP4Tag::SaveToFile(const QString& fileName)
{
    Loaded = false;
    FLastError.clear();
    const QFileInfo info(fileName);
    if (!info.exists() && !info.isSymLink()) {
        QByteArray bytes;
        const int status = SaveToBytes(bytes);
        if (status != tsDone)
            return status;
        QString error;
        if (!WriteFileAtomically(fileName, bytes, &error))
            return Fail(tsFileError, error);
        FileName = fileName;
        return tsDone;
    }
    const int status = SaveThroughEdit(
        fileName, [this](TFileEdit& edit) { return SaveInto(edit); }, &FLastError);
    if (status == tsDone)
        FileName = fileName;
    return status;
}
