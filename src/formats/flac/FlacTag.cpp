#include "formats/flac/FlacTag.h"

#include "formats/flac/OggPages.h"
#include "formats/flac/VorbisComments.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/Padding.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"

#include <cmath>
#include <functional>

namespace {

constexpr int kBlockStreamInfo = 0;
constexpr int kBlockPadding = 1;
constexpr int kBlockVorbisComment = 4;
constexpr int kBlockPicture = 6;
constexpr qint64 kMaxBlockLength = 0xFFFFFF;
const QByteArray kDefaultVendor("reference libFLAC 1.1.0 20030126");

QByteArray BlockHeader(int type, bool last, qint64 length)
{
    QByteArray h(4, '\0');
    h[0] = char((last ? 0x80 : 0) | (type & 0x7F));
    Bytes::PutBE24(h.data() + 1, uint32_t(length));
    return h;
}

void AppendBlock(QByteArray& out, int type, bool last, const QByteArray& body)
{
    out.append(BlockHeader(type, last, body.size()));
    out.append(body);
}

template <typename List>
int FindIgnoringCase(const List& tags, const QByteArray& name)
{
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

}   // namespace

// ---- TVorbisComment ----

QString TVorbisComment::GetAsText() const
{
    if (Format != vcfText)
        return {};
    QByteArray bytes = Stream;
    bytes.replace('\0', QByteArray());
    return QString::fromUtf8(bytes);
}

void TVorbisComment::SetAsText(const QString& text)
{
    if (text.isEmpty()) {
        Delete();
        return;
    }
    Stream = text.toUtf8();
    Format = vcfText;
}

void TVorbisComment::SetAsList(const QStringList& list)
{
    Stream = VorbisListValue(list);
    Format = vcfBinary;
}

bool TVorbisComment::GetAsList(QStringList& list) const
{
    list = VorbisListItems(Stream);
    return !list.isEmpty();
}

void TVorbisComment::Delete()
{
    if (Parent)
        Parent->DeleteFrame(Index);
}

void TVorbisComment::Clear()
{
    Name.clear();
    Stream.clear();
    Format = vcfUnknown;
}

void TVorbisComment::Assign(const TVorbisComment& other)
{
    Name = other.Name;
    Format = other.Format;
    Stream = other.Stream;
}

// ---- TFlacTag: comments and pictures in memory ----

TFlacTag::TFlacTag() { Clear(); }

void TFlacTag::Clear()
{
    FileName.clear();
    Tags.clear();
    VendorString.clear();
    Loaded = false;
    PicturesSkipped = false;
    CommentsDamaged = false;
    CommentsStoppedAt = 0;
    MetaBlocksCoverArts.clear();
    aMetaBlockOther.clear();
    StreamType = fstUnknown;
    FHeader.clear();
    OggFlacHeader.clear();
    FOggFirstPage.clear();
    FPaddingIndex = FVorbisIndex = 0;
    FPaddingLast = FPaddingFragments = FOggOdd = false;
    FPadding = FVCOffset = FAudioOffset = FID3v2Size = FMetaStart = 0;
    FOggSerial = 0;
    FChannels = FSampleRate = FBitsPerSample = 0;
    FFileLength = FSamples = FTagSize = FMetaBlocksSize = 0;
    FExists = false;
}

void TFlacTag::Renumber()
{
    for (size_t i = 0; i < Tags.size(); ++i)
        Tags[i]->Index = int(i);
}

TVorbisComment* TFlacTag::AddTag(const QByteArray& name)
{
    auto c = std::make_unique<TVorbisComment>();
    c->Name = name;
    c->Parent = this;
    c->Index = int(Tags.size());
    Tags.push_back(std::move(c));
    return Tags.back().get();
}

TVorbisComment* TFlacTag::AddTextTag(const QByteArray& name, const QString& text)
{
    TVorbisComment* c = AddTag(name);
    c->Stream = text.toUtf8();
    c->Format = vcfText;
    return c;
}

TVorbisComment* TFlacTag::InsertTextTag(int index, const QByteArray& name, const QString& text)
{
    auto c = std::make_unique<TVorbisComment>();
    c->Name = name;
    c->Parent = this;
    c->Stream = text.toUtf8();
    c->Format = vcfText;
    TVorbisComment* added = c.get();
    Tags.insert(Tags.begin() + qBound(0, index, Count()), std::move(c));
    Renumber();
    return added;
}

int TFlacTag::FrameExists(const QByteArray& name) const { return FindIgnoringCase(Tags, name); }

QString TFlacTag::ReadFrameByNameAsText(const QByteArray& name) const
{
    const int i = FindIgnoringCase(Tags, name);
    return i < 0 ? QString() : Tags[size_t(i)]->GetAsText();
}

bool TFlacTag::ReadFrameByNameAsList(const QByteArray& name, QStringList& list) const
{
    const int i = FindIgnoringCase(Tags, name);
    return i >= 0 && Tags[size_t(i)]->GetAsList(list);
}

void TFlacTag::SetTextFrameText(const QByteArray& name, const QString& text)
{
    const int i = FindIgnoringCase(Tags, name);
    if (i >= 0)
        Tags[size_t(i)]->SetAsText(text);
    else if (!text.isEmpty())
        AddTextTag(name, text);
}

void TFlacTag::SetListFrameText(const QByteArray& name, const QStringList& list)
{
    const int i = FindIgnoringCase(Tags, name);
    (i >= 0 ? Tags[size_t(i)].get() : AddTag(name))->SetAsList(list);
}

bool TFlacTag::DeleteFrame(int frameIndex)
{
    if (frameIndex < 0 || size_t(frameIndex) >= Tags.size())
        return false;
    Tags.erase(Tags.begin() + frameIndex);
    Renumber();
    return true;
}

bool TFlacTag::DeleteFrameByName(const QByteArray& name) { return DeleteFrame(FindIgnoringCase(Tags, name)); }

void TFlacTag::DeleteAllFrames() { Tags.clear(); }

int TFlacTag::AddMetaDataCoverArt(const QByteArray* stream, qint64 blockLength)
{
    TMetaData m;
    m.BlockType = kBlockPicture;
    if (stream)
        m.Data = stream->left(blockLength);
    m.MetaDataBlockHeader = BlockHeader(kBlockPicture, false, m.Data.size());
    MetaBlocksCoverArts.append(m);
    return int(MetaBlocksCoverArts.size() - 1);
}

bool TFlacTag::GetCoverArt(int index, QByteArray& pictureStream, TFlacTagCoverArtInfo& info) const
{
    if (index < 0 || index >= MetaBlocksCoverArts.size())
        return false;
    return ParseFlacPicture(MetaBlocksCoverArts[index].Data, info, &pictureStream);
}

bool TFlacTag::GetCoverArtInfo(int index, TFlacTagCoverArtInfo& info) const
{
    if (index < 0 || index >= MetaBlocksCoverArts.size())
        return false;
    return ParseFlacPicture(MetaBlocksCoverArts[index].Data, info, nullptr);
}

bool TFlacTag::SetCoverArt(int index, const QByteArray& pictureStream, const TFlacTagCoverArtInfo& info)
{
    if (index < 0 || index >= MetaBlocksCoverArts.size())
        return false;
    TMetaData& m = MetaBlocksCoverArts[index];
    m.Data = BuildFlacPicture(info, pictureStream);
    m.MetaDataBlockHeader = BlockHeader(kBlockPicture, false, m.Data.size());
    return true;
}

bool TFlacTag::DeleteCoverArt(int index)
{
    if (index < 0 || index >= MetaBlocksCoverArts.size())
        return false;
    MetaBlocksCoverArts.removeAt(index);
    return true;
}

void TFlacTag::AddMetaDataOther(const QByteArray& header, const QByteArray& body, int blockType)
{
    aMetaBlockOther.append({header, body, blockType});
}

QByteArray TFlacTag::BuildCommentBody() const
{
    const QByteArray vendor = VendorString.isEmpty() ? kDefaultVendor : VendorString;
    QByteArray b;
    Bytes::AppendLE32(b, uint32_t(vendor.size()));
    b.append(vendor);
    const qsizetype countAt = b.size();
    Bytes::AppendLE32(b, 0);
    uint32_t count = 0;
    for (const auto& c : Tags) {
        // A comment read with an empty value is kept; one added and never given a value is not written.
        if (c->Format == vcfUnknown && c->Stream.isEmpty())
            continue;
        Bytes::AppendLE32(b, uint32_t(c->CalculateTotalFrameSize()));
        b.append(c->Name);
        b.append('=');
        b.append(c->Stream);
        ++count;
    }
    Bytes::PutLE32(b.data() + countAt, count);
    return b;
}

qint64 TFlacTag::CalculateVorbisCommentsSize() const { return BuildCommentBody().size(); }

qint64 TFlacTag::CalculateMetaBlocksSize(bool includePadding) const
{
    qint64 total = 0;
    for (const TMetaData& m : MetaBlocksCoverArts)
        total += m.Data.size() + 4;
    for (const TMetaData& m : aMetaBlockOther)
        if (includePadding || m.BlockType != kBlockPadding)
            total += m.Data.size() + 4;
    return total;
}

qint64 TFlacTag::CalculateTagSize(bool includePadding) const
{
    return CalculateVorbisCommentsSize() + CalculateMetaBlocksSize(includePadding) + (includePadding ? FPadding : 0);
}

void TFlacTag::Assign(const TFlacTag& other)
{
    Clear();
    for (const auto& c : other.Tags)
        AddTag(c->Name)->Assign(*c);
    FileName = other.FileName;
    VendorString = other.VendorString;
    Loaded = other.Loaded;
    MetaBlocksCoverArts = other.MetaBlocksCoverArts;
    aMetaBlockOther = other.aMetaBlockOther;
    bTAG_PreserveDate = other.bTAG_PreserveDate;
    PaddingSizeToWrite = other.PaddingSizeToWrite;
    ForceReWrite = other.ForceReWrite;
    StreamType = other.StreamType;
    FHeader = other.FHeader;
    OggFlacHeader = other.OggFlacHeader;
    FOggFirstPage = other.FOggFirstPage;
    FPaddingIndex = other.FPaddingIndex;
    FPaddingLast = other.FPaddingLast;
    FPaddingFragments = other.FPaddingFragments;
    FVorbisIndex = other.FVorbisIndex;
    FPadding = other.FPadding;
    FVCOffset = other.FVCOffset;
    FAudioOffset = other.FAudioOffset;
    FID3v2Size = other.FID3v2Size;
    FMetaStart = other.FMetaStart;
    FOggSerial = other.FOggSerial;
    FOggOdd = other.FOggOdd;
    FChannels = other.FChannels;
    FSampleRate = other.FSampleRate;
    FBitsPerSample = other.FBitsPerSample;
    FFileLength = other.FFileLength;
    FSamples = other.FSamples;
    FTagSize = other.FTagSize;
    FMetaBlocksSize = other.FMetaBlocksSize;
    FExists = other.FExists;
}

// ---- properties ----

bool TFlacTag::Valid() const
{
    return StreamType != fstUnknown && FHeader.startsWith("fLaC") && FChannels > 0 && FSampleRate > 0 &&
           FBitsPerSample > 0 && FSamples > 0;
}

double TFlacTag::Duration() const { return Valid() ? double(FSamples) / FSampleRate : 0.0; }

double TFlacTag::Ratio() const
{
    if (!Valid())
        return 0;
    return double(FFileLength) / (double(FSamples) * FChannels * FBitsPerSample / 8.0) * 100.0;
}

int TFlacTag::Bitrate() const
{
    const double d = Duration();
    if (d <= 0)
        return 0;
    return int(std::lround(double(FFileLength - FAudioOffset) / 1000.0 * 8.0 / d));
}

QString TFlacTag::ChannelMode() const
{
    if (!Valid())
        return {};
    if (FChannels == 1)
        return QStringLiteral("Mono");
    if (FChannels == 2)
        return QStringLiteral("Stereo");
    return QStringLiteral("Multi Channel");
}

// ---- reading ----

void TFlacTag::ReadComments(const QByteArray& body)
{
    const TVorbisCommentBlock block = ParseVorbisComments(body, 0);
    CommentsDamaged = !block.Complete;
    CommentsStoppedAt = block.StoppedAt;
    if (!block.HasVendor)
        return;
    VendorString = block.Vendor;
    if (!block.HasCount)
        return;
    FExists = block.Count > 0;
    for (const auto& [name, value] : block.Fields) {
        TVorbisComment* c = AddTag(name);
        c->Stream = value;
        c->Format = vcfText;
    }
}

int TFlacTag::LoadFromFile(const QString& fileName, TPictureData pictures)
{
    Clear();
    FileName = fileName;
    TFileSource f(fileName);
    if (!f.OpenForReading())
        return tsFileError;
    return ReadLayout(f, false, pictures);
}

int TFlacTag::LoadFromStream(QIODevice& stream, TPictureData pictures)
{
    Clear();
    return ReadLayout(stream, false, pictures);
}

int TFlacTag::LoadFromDevice(QIODevice& device, const QString& fileName, TPictureData pictures)
{
    Clear();
    FileName = fileName;
    return ReadLayout(device, false, pictures);
}

// ForWriting refreshes offsets and the other blocks and leaves comments, vendor and pictures in memory.
int TFlacTag::ReadLayout(QIODevice& file, bool forWriting, TPictureData pictures)
{
    StreamType = fstUnknown;
    FHeader.clear();
    OggFlacHeader.clear();
    FOggFirstPage.clear();
    aMetaBlockOther.clear();
    FPaddingIndex = FVorbisIndex = 0;
    FPaddingLast = FPaddingFragments = FOggOdd = false;
    FPadding = FVCOffset = FAudioOffset = FID3v2Size = FMetaStart = FTagSize = FMetaBlocksSize = 0;
    FChannels = FSampleRate = FBitsPerSample = 0;
    FSamples = 0;
    if (!forWriting) {
        Tags.clear();
        VendorString.clear();
        MetaBlocksCoverArts.clear();
        FExists = false;
        PicturesSkipped = false;
        CommentsDamaged = false;
        CommentsStoppedAt = 0;
    }
    const qint64 size = file.size();
    FFileLength = size;

    // The metadata of most files sits in the first 64 KiB: one read serves all of it. Without pictures,
    // which are most of it, a smaller first read and a few small ones after a skipped picture do better.
    const bool skipPictures = pictures == TPictureData::Skip && !forWriting;
    const qint64 kHeadSize = skipPictures ? 8 * 1024 : 64 * 1024;
    constexpr qint64 kStep = 4096;
    if (skipPictures)   // one fetch for what a full read would take, though only parts are read
        AdviseWillRead(file, 0, qint64(64) * 1024);
    QByteArray cache = ReadAt(file, 0, kHeadSize);
    qint64 cacheStart = 0;
    auto readAt = [&](qint64 offset, qint64 length) {
        if (offset >= cacheStart && offset + length <= cacheStart + cache.size())
            return cache.mid(offset - cacheStart, length);
        if (length > kStep)
            return ReadAt(file, offset, length);
        cache = ReadAt(file, offset, kStep);   // block headers come in runs: keep what follows
        cacheStart = offset;
        return cache.left(length);
    };
    if (cache.size() >= 10 && cache.startsWith("ID3")) {
        const qint64 skip = qint64(Bytes::SynchSafe32(cache.constData() + 6)) + 10;
        if (skip <= size)
            FID3v2Size = skip;
        if (FID3v2Size + 42 > cache.size()) {
            cache = ReadAt(file, FID3v2Size, kHeadSize);
            cacheStart = FID3v2Size;
        }
    }
    const QByteArray head = readAt(FID3v2Size, 42);
    if (head.size() < 42)
        return tsUnsupportedVersion;

    if (head.startsWith("fLaC")) {
        const qint64 length = Bytes::BE24(head.constData() + 5);
        if ((head[4] & 0x7F) != kBlockStreamInfo || length < 34 || FID3v2Size + 8 + length > size)
            return tsUnsupportedVersion;
        StreamType = fstNativeFlac;
        FHeader = readAt(FID3v2Size, 8 + length);
        FMetaStart = FID3v2Size + 8 + length;
    } else if (head.startsWith("OggS")) {
        TOggPageReader reader(file, FID3v2Size);
        TOggHeader page;
        QByteArray body;
        if (!reader.Next(page, &body) || body.size() < 51)
            return tsUnsupportedVersion;
        if (uint8_t(body[0]) != 0x7F || body.mid(1, 4) != "FLAC")
            return tsUnsupportedVersion;
        if (uint8_t(body[5]) != 1)
            return tsUnsupportedVariant;
        if (body.mid(9, 4) != "fLaC" || (body[13] & 0x7F) != kBlockStreamInfo)
            return tsUnsupportedVersion;
        StreamType = fstOggFlac;
        FOggFirstPage = reader.Page();
        OggFlacHeader = body.left(51);
        FOggOdd = body.size() != 51 || page.Segments != 1;
        FOggSerial = page.Serial;
        FHeader = body.mid(9, 42);
        FMetaStart = reader.Position();
    } else {
        return tsUnsupportedVersion;
    }

    const char* info = FHeader.constData() + 8;
    FSampleRate = int(uint32_t(Bytes::U8(info + 10)) << 12 | uint32_t(Bytes::U8(info + 11)) << 4 |
                      uint32_t(Bytes::U8(info + 12)) >> 4);
    FChannels = ((Bytes::U8(info + 12) >> 1) & 7) + 1;
    FBitsPerSample = ((Bytes::U8(info + 12) & 1) << 4 | Bytes::U8(info + 13) >> 4) + 1;
    // The count has 36 bits; the top four sit in the low half of byte 13.
    FSamples = qint64(Bytes::U8(info + 13) & 0x0F) << 32 | qint64(Bytes::BE32(info + 14));
    FAudioOffset = FMetaStart;
    Loaded = true;
    if (FHeader[4] & 0x80)
        return tsNoTag;

    int index = 1;
    bool damaged = false;
    // Returns false when the walk ends with this block.
    auto handleBlock = [&](const QByteArray& header, qint64 bodyOffset, const std::function<QByteArray()>& readBody) {
        const int type = header[0] & 0x7F;
        const qint64 length = Bytes::BE24(header.constData() + 1);
        const bool last = header[0] & 0x80;
        if (length == 0) {
            FMetaBlocksSize += 4;
        } else if (type == kBlockVorbisComment && FVorbisIndex == 0) {
            FVCOffset = bodyOffset;
            FTagSize = length;
            FVorbisIndex = index;
            if (!forWriting)
                ReadComments(readBody());
        } else if (type == kBlockPadding && FPaddingIndex == 0) {
            FPadding = length;
            FPaddingLast = last;
            FPaddingIndex = index;
        } else if (type == kBlockPadding) {
            FPaddingFragments = true;
            AddMetaDataOther(header, QByteArray(length, '\0'), type);
            FMetaBlocksSize += length + 4;
        } else if (type == kBlockPicture) {
            if (skipPictures) {
                MetaBlocksCoverArts.append({header, QByteArray(), type});
                PicturesSkipped = true;
            } else if (!forWriting) {
                MetaBlocksCoverArts.append({header, readBody(), type});
            }
            FMetaBlocksSize += length + 4;
        } else if (type < kBlockPicture) {
            AddMetaDataOther(header, readBody(), type);
            FMetaBlocksSize += length + 4;
        } else {
            FSamples = 0;
            return false;
        }
        ++index;
        return !last;
    };

    if (StreamType == fstNativeFlac) {
        qint64 pos = FMetaStart;
        for (;;) {
            const QByteArray header = readAt(pos, 4);
            const qint64 length = header.size() == 4 ? Bytes::BE24(header.constData() + 1) : 0;
            if (header.size() < 4 || pos + 4 + length > size) {
                damaged = true;
                break;
            }
            const qint64 bodyOffset = pos + 4;
            const bool more = handleBlock(header, bodyOffset, [&] { return readAt(bodyOffset, length); });
            pos += 4 + length;
            FAudioOffset = pos;
            if (!more)
                break;
        }
    } else {
        // One packet per block; a block may span pages, so the page bodies are joined.
        TOggPageReader reader(file, FMetaStart);
        QByteArray data;
        qint64 consumed = 0;
        auto need = [&](qint64 n) {
            TOggHeader page;
            QByteArray body;
            while (data.size() - consumed < n) {
                if (!reader.Next(page, &body))
                    return false;
                if (page.Serial != FOggSerial) {
                    FOggOdd = true;
                    continue;
                }
                data.append(body);
            }
            return true;
        };
        for (;;) {
            if (!need(4)) {
                damaged = true;
                break;
            }
            const QByteArray header = data.mid(consumed, 4);
            const qint64 length = Bytes::BE24(header.constData() + 1);
            if (length > size || !need(4 + length)) {
                damaged = true;
                break;
            }
            const qint64 bodyOffset = consumed + 4;
            const bool more = handleBlock(header, bodyOffset, [&] { return data.mid(bodyOffset, length); });
            consumed += 4 + length;
            FAudioOffset = reader.Position();
            if (!more)
                break;
        }
        if (consumed != data.size())
            FOggOdd = true;   // audio shares a page with the metadata
    }
    if (damaged)
        return tsUnsupportedVersion;
    return Valid() ? tsDone : tsUnsupportedVersion;
}

// ---- writing ----

int TFlacTag::Fail(int status, const QString& text) { return KeepSaveFailure(FLastError, status, text); }

int TFlacTag::SaveToFile(const QString& fileName)
{
    FLastError.clear();
    return SaveThroughEdit(
        fileName, [this](TFileEdit& edit) { return SaveInto(edit); }, &FLastError);
}

int TFlacTag::SaveInto(TFileEdit& edit)
{
    FLastError.clear();
    if (PicturesSkipped)
        return Fail(tsOtherError, QStringLiteral("the tag was read without its pictures"));
    if (CommentsDamaged)
        return Fail(tsExamineError, DamagedCommentsText(CommentsStoppedAt, "block", "comment"));
    // Tags alone would make an empty file look like a song.
    if (edit.Size() == 0)
        return Fail(tsUnsupportedVersion, QStringLiteral("the file is empty"));
    const int result = ReadLayout(edit.Content(), true);
    // A file whose only block is STREAMINFO gets its first comment block through a rebuild.
    if (result != tsDone && result != tsNoTag)
        return Fail(result, result == tsUnsupportedVariant
                                ? QStringLiteral("an Ogg FLAC mapping version other than 1")
                                : QStringLiteral("not a FLAC file, or its metadata is damaged"));

    if (CalculateVorbisCommentsSize() > kMaxBlockLength)
        return Fail(tsOtherError, QStringLiteral("the comments exceed the 16 MiB a FLAC block can hold"));
    for (const TMetaData& m : MetaBlocksCoverArts)
        if (m.Data.size() > kMaxBlockLength)
            return Fail(tsOtherError, QStringLiteral("a picture exceeds the 16 MiB a FLAC block can hold"));

    if (bTAG_PreserveDate)
        edit.KeepModificationTime();
    const int status = StreamType == fstOggFlac ? SaveOgg(edit) : SaveNative(edit);
    if (status != tsDone)
        return status;
    FExists = false;
    for (const auto& c : Tags)
        FExists = FExists || !c->Stream.isEmpty();
    return tsDone;
}

int TFlacTag::SaveNative(TFileEdit& edit)
{
    const QByteArray comment = BuildCommentBody();
    const qint64 newSize = comment.size();
    const qint64 others = CalculateMetaBlocksSize(true);
    const auto inPlace = [&](qint64 offset, const QByteArray& bytes) {
        return edit.WriteAt(offset, bytes) ? tsDone : Fail(tsWriteError, edit.ErrorString());
    };

    // The comment block and the padding right after it, in place.
    if (FVorbisIndex > 0 && FPaddingIndex == FVorbisIndex + 1 && newSize - FTagSize < FPadding &&
        FMetaBlocksSize == others && !FPaddingFragments && !ForceReWrite) {
        const qint64 padding = FTagSize + FPadding - newSize;
        QByteArray out;
        AppendBlock(out, kBlockVorbisComment, false, comment);
        out.append(BlockHeader(kBlockPadding, FPaddingLast, padding));
        if (padding != FPadding)
            out.append(padding, '\0');
        return inPlace(FVCOffset - 4, out);
    }

    // A second comment block, which no file should have, is kept, but after ours: readers take the first.
    QByteArray blocks;
    qsizetype most = 4 + comment.size();
    for (const auto* list : {&MetaBlocksCoverArts, &aMetaBlockOther})
        for (const TMetaData& m : *list)
            most += 4 + m.Data.size();
    blocks.reserve(most);
    for (const TMetaData& m : MetaBlocksCoverArts)
        AppendBlock(blocks, kBlockPicture, false, m.Data);
    for (const TMetaData& m : aMetaBlockOther)
        if (m.BlockType != kBlockPadding && m.BlockType != kBlockVorbisComment)
            AppendBlock(blocks, m.BlockType, false, m.Data);
    AppendBlock(blocks, kBlockVorbisComment, false, comment);
    for (const TMetaData& m : aMetaBlockOther)
        if (m.BlockType == kBlockVorbisComment)
            AppendBlock(blocks, m.BlockType, false, m.Data);

    // Every block in place, one padding block taking what is left of the old area.
    const qint64 rest = FAudioOffset - FMetaStart - blocks.size() - 4;
    if (newSize - FTagSize < FPadding && FMetaBlocksSize == others && rest >= 0 && rest <= kMaxBlockLength) {
        QByteArray out = blocks;
        out.append(BlockHeader(kBlockPadding, true, rest));
        out.append(rest, '\0');
        return inPlace(FMetaStart, out);
    }

    // A new content: the blocks, fresh padding, then the audio copied from the file this edit holds.
    const qint64 size = edit.Size();
    QByteArray streamInfo = FHeader;
    streamInfo[4] = char(streamInfo[4] & 0x7F);
    const qint64 oldUsed = FAudioOffset - FMetaStart - (FPaddingIndex > 0 ? FPadding + 4 : 0);
    qint64 padding =
        std::min<qint64>(kMaxBlockLength - 4096,
                         Padding::ForRewrite(PaddingSizeToWrite, size - FAudioOffset, blocks.size() - oldUsed));
    if (Padding::SharesBlocks(edit))
        padding += Padding::AligningAudio(FID3v2Size + streamInfo.size() + blocks.size() + 4 + padding, FAudioOffset);
    // One buffer for all of it: the blocks hold the cover and the lyrics.
    QByteArray head;
    head.reserve(streamInfo.size() + blocks.size() + 4 + padding);
    head.append(streamInfo).append(blocks).append(BlockHeader(kBlockPadding, true, padding)).append(padding, '\0');
    const bool ok = edit.BeginRewrite() && (FID3v2Size == 0 || edit.AppendCopy(0, FID3v2Size)) && edit.Append(head) &&
                    edit.AppendCopy(FAudioOffset, size - FAudioOffset) && edit.EndRewrite();
    return ok ? tsDone : Fail(tsWriteError, edit.ErrorString());
}

int TFlacTag::SaveOgg(TFileEdit& edit)
{
    if (FOggOdd)
        return Fail(tsOtherError, QStringLiteral("unusual Ogg FLAC page layout; the file is left unchanged"));
    QList<QByteArray> packets;
    auto addPacket = [&](int type, bool last, const QByteArray& body) {
        QByteArray p;
        AppendBlock(p, type, last, body);
        packets.append(p);
    };
    addPacket(kBlockVorbisComment, false, BuildCommentBody());
    for (const TMetaData& m : MetaBlocksCoverArts)
        addPacket(kBlockPicture, false, m.Data);
    for (const TMetaData& m : aMetaBlockOther)
        if (m.BlockType != kBlockPadding)
            addPacket(m.BlockType, false, m.Data);
    qint64 headerPagesSize = 0;
    for (const QByteArray& p : packets)
        headerPagesSize += TOGGStream::CalculateWrappedStreamSize(p.size());

    TOggHeader first;
    first.Parse(FOggFirstPage.constData(), FOggFirstPage.size());
    const TOGGStream pager(first);
    const auto wrap = [&](const QList<QByteArray>& all, QByteArray& pages) {
        int count = 0;
        for (const QByteArray& p : all)
            count += pager.CreateTagStream(p, pages, uint32_t(1 + count));
        return count;
    };

    // In place only when a padding packet makes the header pages fill the old space exactly, and the audio
    // pages after them keep their numbers: renumbering them one write at a time would leave a gap in the
    // sequence wherever a write failed.
    const qint64 oldSpace = FAudioOffset - FMetaStart;
    const qint64 rewritePadding =
        std::min<qint64>(kMaxBlockLength, Padding::ForRewrite(PaddingSizeToWrite, edit.Size() - FAudioOffset,
                                                              headerPagesSize - oldSpace));
    // The pages grow with the padding, so the first length that reaches the old space is searched by halves.
    const auto pagesWith = [&](qint64 n) { return headerPagesSize + TOGGStream::CalculateWrappedStreamSize(n + 4); };
    qint64 padding = -1;
    qint64 low = 1, high = std::min<qint64>(kMaxBlockLength, std::max<qint64>(rewritePadding, oldSpace));
    if (pagesWith(high) >= oldSpace) {
        while (low < high) {
            const qint64 mid = low + (high - low) / 2;
            pagesWith(mid) >= oldSpace ? high = mid : low = mid + 1;
        }
        if (pagesWith(low) == oldSpace)
            padding = low;
    }
    QByteArray headerPages;
    int pageCount = 0;
    bool inPlace = false;
    if (padding > 0) {
        QList<QByteArray> all = packets;
        QByteArray p;
        AppendBlock(p, kBlockPadding, true, QByteArray(padding, '\0'));
        all.append(p);
        pageCount = wrap(all, headerPages);
        inPlace = PagesNumberedFrom(edit.Content(), FAudioOffset, uint32_t(pageCount + 1));
        if (inPlace)
            packets = all;
    }
    if (!inPlace) {
        addPacket(kBlockPadding, true, QByteArray(rewritePadding, '\0'));
        headerPages.clear();
        pageCount = wrap(packets, headerPages);
    }

    QByteArray firstPage = FOggFirstPage;
    char* packet = firstPage.data() + first.HeaderSize();
    packet[13] = char(packet[13] & 0x7F);
    Bytes::PutBE16(packet + 7, uint16_t(packets.size()));
    Bytes::PutLE32(firstPage.data() + 18, 0);
    SetOggPageChecksum(firstPage.data(), firstPage.size());

    if (inPlace)
        return edit.WriteAt(FID3v2Size, firstPage + headerPages) ? tsDone : Fail(tsWriteError, edit.ErrorString());
    const bool ok = edit.BeginRewrite() && (FID3v2Size == 0 || edit.AppendCopy(0, FID3v2Size)) &&
                    edit.Append(firstPage + headerPages) &&
                    AppendRenumberedPages(edit, FAudioOffset, FOggSerial, uint32_t(pageCount + 1)) && edit.EndRewrite();
    return ok ? tsDone : Fail(tsWriteError, edit.ErrorString());
}
