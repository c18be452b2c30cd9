// Serialising an ID3v2 tag and putting it into a file: in place when it fits into the old tag's space,
// otherwise as a new file built beside the old one and renamed over it. Chunk containers grow the same way.
#include "formats/id3v2/ID3v2Tag.h"

#include "formats/id3v2/ID3v2Container.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/Crc32.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/Padding.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// The extras between a frame's header and its data, as this version writes them.
int HeaderExtras(const TID3v2Frame& f, int version)
{
    int extras = 0;
    if (version == 3 ? f.Compressed : f.DataLengthIndicator)
        extras += 4;
    if (f.GroupingIdentity)
        extras += 1;
    if (f.Encrypted)
        extras += 1;
    return extras;
}

bool Writable(const TID3v2Frame& f) { return ValidFrameID(f.ID, 3) && !f.Stream.isEmpty(); }

void AppendFrame(QByteArray& out, TID3v2Frame f, int version)
{
    out.append(f.ID.data(), 4);
    const uint32_t size = uint32_t(f.Stream.size() + HeaderExtras(f, version));
    if (version == 3) {
        f.EncodeFlags3();
        Bytes::AppendBE32(out, size);
        Bytes::AppendBE16(out, f.Flags);
        if (f.Compressed)
            Bytes::AppendBE32(out, f.DataLengthIndicatorValue);
        if (f.Encrypted)
            out.append(char(f.EncryptionMethod));
        if (f.GroupingIdentity)
            out.append(char(f.GroupIdentifier));
    } else {
        f.EncodeFlags4();
        Bytes::AppendSynchSafe32(out, size);
        Bytes::AppendBE16(out, f.Flags);
        if (f.GroupingIdentity)
            out.append(char(f.GroupIdentifier));
        if (f.Encrypted)
            out.append(char(f.EncryptionMethod));
        if (f.DataLengthIndicator)
            Bytes::AppendSynchSafe32(out, f.DataLengthIndicatorValue);
    }
    out.append(f.Stream);
}

constexpr uint32_t kMaxSynchSafe = 0x0FFFFFFF;

// The bytes of the old tag at [Start, Start + Size) that its frames took, without the zero bytes that end it;
// the padding is looked for only in its last mebibyte, as no writer leaves more.
int64_t UsedBytes(QIODevice& file, qint64 start, qint64 size)
{
    const qint64 tail = std::min<qint64>(size, Padding::kMost);
    const QByteArray bytes = ReadAt(file, start + size - tail, tail);
    if (bytes.size() != tail)
        return size;
    qint64 zeros = 0;
    while (zeros < tail && bytes[tail - 1 - zeros] == '\0')
        ++zeros;
    return size - zeros;
}

// The padding of a tag of Needed bytes (padding left out) that has to be rewritten anyway; with OldAudioStart,
// the tag starts the file and the audio keeps its place within a block (Padding::SharesBlocks).
uint32_t RewritePadding(const TID3v2Tag& tag, int64_t needed, int64_t audioBytes, int64_t growth,
                        int64_t oldAudioStart = -1)
{
    const int64_t room = int64_t(kMaxSynchSafe) - (needed - 10);
    int64_t padding = Padding::ForRewrite(tag.PaddingToWrite, audioBytes, growth);
    if (oldAudioStart >= 0 && padding + 4096 <= room)
        padding += Padding::AligningAudio(needed + padding, oldAudioStart);
    return uint32_t(std::min(room, padding));
}

}   // namespace

int TID3v2Tag::CalculateTotalFramesSize() const
{
    int64_t total = 0;
    for (const TID3v2Frame& f : FFrames)
        if (ValidFrameID(f.ID, 3))
            total += f.Stream.size();
    return int(std::min<int64_t>(total, INT32_MAX));
}

uint32_t TID3v2Tag::FullFrameSize(int frameIndex) const
{
    if (!InList(frameIndex))
        return 0;
    const TID3v2Frame& f = Frame(frameIndex);
    if (MajorVersion < 3)
        return uint32_t(f.Stream.size());
    return uint32_t(f.Stream.size() + HeaderExtras(f, MajorVersion));
}

int TID3v2Tag::CalculateTagSize(int paddingSize) const
{
    if (MajorVersion < 3)
        return 10 + paddingSize;
    int64_t size = 10;
    for (const TID3v2Frame& f : FFrames)
        if (Writable(f))
            size += f.Stream.size() + 10 + HeaderExtras(f, MajorVersion);
    return int(std::min<int64_t>(size + paddingSize, INT32_MAX));
}

QByteArray TID3v2Tag::SerialiseFrames() const
{
    QByteArray out;
    out.reserve(CalculateTagSize(0));
    AppendFrames(out);
    return out;
}

void TID3v2Tag::AppendFrames(QByteArray& out) const
{
    for (const TID3v2Frame& f : FFrames)
        if (Writable(f))
            AppendFrame(out, f, MajorVersion);
}

uint32_t TID3v2Tag::CalculateTagCRC32() const
{
    TID3v2Tag plain;
    plain.Assign(*this);
    plain.RemoveUnsynchronisationOnAllFrames();
    if (plain.MajorVersion == 2)
        plain.MajorVersion = 3;
    return Crc32Ieee(plain.SerialiseFrames());
}

QByteArray TID3v2Tag::Serialise(uint32_t paddingSizeToWrite)
{
    if (PicturesSkipped)
        return {};
    if (MajorVersion == 2)
        MajorVersion = 3;
    if (MajorVersion != 3 && MajorVersion != 4)
        return {};
    const uint64_t bodySize = uint64_t(CalculateTagSize(0) - 10) + paddingSizeToWrite;
    if (bodySize > kMaxSynchSafe)
        return {};
    PaddingSize = paddingSizeToWrite;
    QByteArray out("ID3", 3);
    out.append(char(MajorVersion));
    out.append(char(MinorVersion));
    out.append(char((Unsynchronised ? 0x80 : 0) | (Experimental ? 0x20 : 0)));
    Bytes::AppendSynchSafe32(out, uint32_t(bodySize));
    CodedSize = Bytes::BE32(out.constData() + 6);
    // Frames and padding straight into the tag: it holds the cover and the lyrics, and a copy of it costs.
    out.reserve(qsizetype(bodySize) + 10);
    AppendFrames(out);
    out.append(qsizetype(paddingSizeToWrite), '\0');
    return out;
}

int TID3v2Tag::SaveToStream(QIODevice& tagStream, uint32_t paddingSizeToWrite)
{
    if (PicturesSkipped)
        return tsOtherError;
    if (MajorVersion == 2)
        MajorVersion = 3;
    if (MajorVersion != 3 && MajorVersion != 4)
        return tsUnsupportedVersion;
    const QByteArray tag = Serialise(paddingSizeToWrite);
    if (tag.isEmpty())
        return tsUnsupportedVariant;
    if (tagStream.write(tag) != tag.size())
        return tsWriteError;
    return tsDone;
}

int TID3v2Tag::SaveToFile(const QString& fileName)
{
    SetFileErrorText(QString());
    if (!QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink()) {
        const int status = CheckSavable();
        if (status != tsDone)
            return status;
        QString error;
        if (!WriteFileAtomically(fileName, Serialise(PaddingToWrite), &error)) {
            SetFileErrorText(error);
            return tsWriteError;
        }
        return tsDone;
    }
    return SaveThroughEdit(fileName, [this](TFileEdit& edit) { return SaveInto(edit); });
}

int TID3v2Tag::CheckSavable()
{
    if (PicturesSkipped) {
        SetFileErrorText(QStringLiteral("the tag was read without its pictures"));
        return tsOtherError;
    }
    if (!ReadWhole) {
        SetFileErrorText(QStringLiteral("the ID3v2 tag could not be read whole (damaged frames at byte %1); saving it "
                                        "would lose every frame after them")
                             .arg(StoppedAt));
        return tsExamineError;
    }
    if (FFrames.empty())
        return tsNothingToWrite;
    if (MajorVersion == 2)
        MajorVersion = 3;
    if (CalculateTotalFramesSize() == 0)
        return tsAllEmpty;
    if (MajorVersion != 3 && MajorVersion != 4)
        return tsUnsupportedVersion;
    if (uint64_t(CalculateTagSize(0)) + PaddingToWrite > kMaxSynchSafe)
        return tsUnsupportedVariant;
    return tsDone;
}

int TID3v2Tag::SaveInto(TFileEdit& edit)
{
    SetFileErrorText(QString());
    const int savable = CheckSavable();
    if (savable != tsDone)
        return savable;
    QIODevice& file = edit.Content();
    TID3Container where;
    if (LocateID3Container(file, 0, where)) {
        if (!where.FormOk) {
            SetFileErrorText(QStringLiteral("the container is neither WAVE nor AIFF"));
            return tsExamineError;
        }
        return SaveToContainer(edit, where);
    }

    const qint64 fileSize = edit.Size();
    const int64_t needed = CalculateTagSize(0);
    int64_t old = 0;
    char header[10];
    if (ReadExactly(file, 0, header, 10) && std::memcmp(header, "ID3", 3) == 0) {
        old = int64_t(Bytes::SynchSafe32(header + 6)) + 10;
        if (header[3] == 4 && (uint8_t(header[5]) & 0x10))
            old += 10;   // the footer goes with the tag it closes
    }
    if (old > fileSize) {
        SetFileErrorText(QStringLiteral("the ID3v2 tag claims more bytes than the file has"));
        return tsExamineError;
    }
    if (old > 0 && old >= needed) {
        edit.WriteAt(0, Serialise(uint32_t(old - needed)));
        return tsDone;
    }
    const int64_t growth = needed - (old > 0 ? UsedBytes(file, 0, old) : needed);
    const QByteArray tag =
        Serialise(RewritePadding(*this, needed, fileSize - old, growth, Padding::SharesBlocks(edit) ? old : -1));
    if (!edit.BeginRewrite() || !edit.Append(tag) || !edit.AppendCopy(old, fileSize - old) || !edit.EndRewrite()) {
        SetFileErrorText(edit.ErrorString());
        return tsWriteError;
    }
    return tsDone;
}

namespace {

// The container's size: its own field, or for RF64 the 64-bit RIFF size of "ds64". Some writers leave it short
// of the chunks the file really holds; it is written right whenever the tag is.
struct TContainerSize {
    qint64 Pos = 0;
    QByteArray Old;
};

bool FindContainerSize(QIODevice& file, const TID3Container& where, TContainerSize& size)
{
    size.Pos = where.Start + 4;
    if (where.UsesDs64Size()) {
        char ds[4];
        if (!ReadExactly(file, where.Start + 12, ds, 4) || std::memcmp(ds, "ds64", 4) != 0) {
            SetFileErrorText(QStringLiteral("RF64 file without a ds64 chunk"));
            return false;
        }
        size.Pos = where.Start + 20;
    }
    size.Old = ReadAt(file, size.Pos, where.UsesDs64Size() ? 8 : 4);
    return true;
}

// The size field for a container that ends at ContainerEnd.
bool EncodeContainerSize(const TID3Container& where, int64_t containerEnd, QByteArray& bytes)
{
    const int64_t size = containerEnd - where.Start - 8;
    bytes.clear();
    if (where.UsesDs64Size()) {
        Bytes::AppendLE64(bytes, uint64_t(size));
        return true;
    }
    if (size > int64_t(UINT32_MAX)) {
        SetFileErrorText(QStringLiteral("the file would grow past 4 GiB"));
        return false;
    }
    where.BigEndian() ? Bytes::AppendBE32(bytes, uint32_t(size)) : Bytes::AppendLE32(bytes, uint32_t(size));
    return true;
}

// A new file in which Chunk (empty: nothing) takes the place of the old ID3 chunk, or follows the last chunk
// when there was none, and the container's size says so.
int RewriteWithChunk(TFileEdit& edit, const TID3Container& where, const TContainerSize& size, QByteArray chunk)
{
    const qint64 fileSize = edit.Size();
    qint64 cut = 0, resume = 0;   // old bytes [cut, resume) give way to the new chunk
    if (where.ChunkPos >= 0) {
        cut = where.ChunkPos;
        const qint64 oldSpan = 8 + qint64(where.ChunkSize) + qint64(where.ChunkSize & 1);
        resume = std::min<qint64>(fileSize, where.ChunkPos + oldSpan);
    } else {
        // After the last chunk found, wherever the container's size says it ends.
        cut = resume = where.ChunksEnd;
        if (!chunk.isEmpty() && ((where.ChunksEnd - where.Start) & 1))
            chunk.prepend('\0');   // keeps the new chunk on an even offset
    }
    const int64_t growth = int64_t(chunk.size()) - (resume - cut);
    QByteArray sizeBytes;
    if (!EncodeContainerSize(where, std::max<int64_t>(where.ChunksEnd, resume) + growth, sizeBytes))
        return tsUnsupportedVariant;
    const qint64 afterSize = size.Pos + sizeBytes.size();
    if (cut < afterSize) {
        SetFileErrorText(QStringLiteral("the container is too short"));
        return tsExamineError;
    }
    const bool ok = edit.BeginRewrite() && edit.AppendCopy(0, size.Pos) && edit.Append(sizeBytes) &&
                    edit.AppendCopy(afterSize, cut - afterSize) && edit.Append(chunk) &&
                    edit.AppendCopy(resume, fileSize - resume) && edit.EndRewrite();
    if (!ok) {
        SetFileErrorText(edit.ErrorString());
        return tsWriteError;
    }
    return tsDone;
}

}   // namespace

int TID3v2Tag::SaveToContainer(TFileEdit& edit, const TID3Container& where)
{
    QIODevice& file = edit.Content();
    const qint64 fileSize = edit.Size();
    const int64_t needed = CalculateTagSize(0);
    const bool big = where.BigEndian();
    TContainerSize size;
    if (!FindContainerSize(file, where, size))
        return tsExamineError;

    if (where.ChunkPos >= 0) {
        const qint64 dataPos = where.ChunkPos + 8;
        const int64_t space = where.ChunkSize;
        if (dataPos + space > fileSize) {
            SetFileErrorText(QStringLiteral("the ID3 chunk runs past the end of the file"));
            return tsExamineError;
        }
        if (needed <= space) {
            // The whole chunk is the tag's space; whatever stood in it before is replaced.
            QByteArray sizeBytes;
            if (!EncodeContainerSize(where, where.ChunksEnd, sizeBytes))
                return tsUnsupportedVariant;
            edit.WriteAt(dataPos, Serialise(uint32_t(space - needed)));
            if (sizeBytes != size.Old)
                edit.WriteAt(size.Pos, sizeBytes);
            return tsDone;
        }
    }

    // A chunk put after a damaged one would never be found again.
    if (where.ChunkPos < 0 && where.WalkBroken) {
        SetFileErrorText(QStringLiteral("the chunk \"%1\" is damaged or claims more bytes than the file has; a tag "
                                        "after it could not be read back")
                             .arg(QString::fromLatin1(where.BrokenChunk.toPercentEncoding(" "))));
        return tsExamineError;
    }
    // Bytes must move: the new file is built beside the old one.
    const int64_t oldSpace = where.ChunkPos >= 0 ? where.ChunkSize : 0;
    const int64_t growth = needed - (oldSpace > 0 ? UsedBytes(file, where.ChunkPos + 8, oldSpace) : needed);
    int64_t chunkData = needed + RewritePadding(*this, needed, fileSize - oldSpace, growth);
    chunkData += chunkData & 1;
    QByteArray chunk(where.ChunkPos >= 0 ? where.ChunkName : QByteArray(big ? "ID3 " : "id3 "));
    if (big)
        Bytes::AppendBE32(chunk, uint32_t(chunkData));
    else
        Bytes::AppendLE32(chunk, uint32_t(chunkData));
    chunk.append(Serialise(uint32_t(chunkData - needed)));
    return RewriteWithChunk(edit, where, size, chunk);
}

int TID3v2Tag::RemoveInto(TFileEdit& edit)
{
    SetFileErrorText(QString());
    QIODevice& file = edit.Content();
    TID3Container where;
    if (LocateID3Container(file, 0, where)) {
        if (!where.FormOk) {
            SetFileErrorText(QStringLiteral("the container is neither WAVE nor AIFF"));
            return tsExamineError;
        }
        if (where.ChunkPos < 0)
            return tsDone;
        if (where.ChunkPos + 8 + qint64(where.ChunkSize) > edit.Size()) {
            SetFileErrorText(QStringLiteral("the ID3 chunk runs past the end of the file"));
            return tsExamineError;
        }
        TContainerSize size;
        if (!FindContainerSize(file, where, size))
            return tsExamineError;
        return RewriteWithChunk(edit, where, size, QByteArray());
    }
    const qint64 fileSize = edit.Size();
    char header[10];
    if (!ReadExactly(file, 0, header, 10) || std::memcmp(header, "ID3", 3) != 0)
        return tsDone;
    qint64 old = qint64(Bytes::SynchSafe32(header + 6)) + 10;
    if (header[3] == 4 && (uint8_t(header[5]) & 0x10))
        old += 10;
    if (old > fileSize) {
        SetFileErrorText(QStringLiteral("the ID3v2 tag claims more bytes than the file has"));
        return tsExamineError;
    }
    if (!edit.BeginRewrite() || !edit.AppendCopy(old, fileSize - old) || !edit.EndRewrite()) {
        SetFileErrorText(edit.ErrorString());
        return tsWriteError;
    }
    return tsDone;
}
