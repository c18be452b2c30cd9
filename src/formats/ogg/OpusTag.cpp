#include "formats/ogg/OpusTag.h"

#include "formats/flac/VorbisComments.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <cmath>

namespace {

const QByteArray kOpusTags("OpusTags");
const QByteArray kVorbisComment("\x03vorbis", 7);
const QByteArray kPictureField("METADATA_BLOCK_PICTURE");
const QByteArray kPaddingField("PADDING");
constexpr qint64 kMaxVendorKept = 250;

}   // namespace

QString OggCheckProgramName() { return QStringLiteral("lyrevane-oggcheck"); }

// ---- TOpusTagFrame ----

QString TOpusTagFrame::GetAsText() const { return Format == otffText ? QString::fromUtf8(Stream) : QString(); }

void TOpusTagFrame::SetAsText(const QString& text)
{
    Stream = text.toUtf8();
    Format = otffText;
}

QStringList TOpusTagFrame::GetAsList() const { return VorbisListItems(Stream); }

void TOpusTagFrame::SetAsList(const QStringList& list)
{
    Stream = VorbisListValue(list);
    Format = otffBinary;
}

void TOpusTagFrame::Clear()
{
    Name.clear();
    Stream.clear();
    Format = otffUnknown;
}

// ---- TOpusTag: fields in memory ----

TOpusTag::TOpusTag() { Clear(); }

void TOpusTag::Clear()
{
    FID3v2Size = FSamples = FFileSize = 0;
    FChannelModeID = FSampleRate = FBitRateNominal = FBitRate = 0;
    FDuration = 0;
    FChannelMode = QStringLiteral("Unknown");
    FileName.clear();
    Loaded = false;
    CommentsDamaged = false;
    CommentsStoppedAt = 0;
    Frames.clear();
    Info = TFileInfo();
    VendorString.clear();
    FirstOGGPage.clear();
    Format = ofUnknown;
    VorbisData.clear();
}

void TOpusTag::Renumber()
{
    for (qsizetype i = 0; i < Frames.size(); ++i)
        Frames[i].Index = int(i);
}

TOpusTagFrame* TOpusTag::AddFrame(const QByteArray& name)
{
    TOpusTagFrame f;
    f.Name = name;
    f.Index = int(Frames.size());
    Frames.append(f);
    return &Frames.last();
}

bool TOpusTag::DeleteFrame(int frameIndex)
{
    if (frameIndex < 0 || frameIndex >= Frames.size())
        return false;
    Frames.removeAt(frameIndex);
    Renumber();
    return true;
}

namespace {
int FindIgnoringCase(const QList<TOpusTagFrame>& frames, const QByteArray& name)
{
    for (qsizetype i = 0; i < frames.size(); ++i)
        if (frames[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
}   // namespace

bool TOpusTag::DeleteFrameByName(const QByteArray& name) { return DeleteFrame(FindIgnoringCase(Frames, name)); }

int TOpusTag::FrameExists(const QByteArray& name) const { return FindIgnoringCase(Frames, name); }

int TOpusTag::FrameTypeCount(const QByteArray& name) const
{
    int n = 0;
    for (const TOpusTagFrame& f : Frames)
        n += f.Name.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

void TOpusTag::RemoveEmptyFrames()
{
    Frames.removeIf([](const TOpusTagFrame& f) { return f.Stream.isEmpty(); });
    Renumber();
}

QString TOpusTag::ReadFrameByNameAsText(const QByteArray& name) const
{
    const int i = FindIgnoringCase(Frames, name);
    return i < 0 ? QString() : Frames[i].GetAsText();
}

bool TOpusTag::ReadFrameByNameAsList(const QByteArray& name, QStringList& list) const
{
    const int i = FindIgnoringCase(Frames, name);
    list = i < 0 ? QStringList() : Frames[i].GetAsList();
    return !list.isEmpty();
}

void TOpusTag::SetTextFrameText(const QByteArray& name, const QString& text)
{
    const int i = FindIgnoringCase(Frames, name);
    if (i >= 0)
        Frames[i].SetAsText(text);
    else
        AddTextFrame(name, text);
}

void TOpusTag::SetListFrameText(const QByteArray& name, const QStringList& list)
{
    const int i = FindIgnoringCase(Frames, name);
    (i >= 0 ? &Frames[i] : AddFrame(name))->SetAsList(list);
}

TOpusTagFrame* TOpusTag::AddTextFrame(const QByteArray& name, const QString& text)
{
    TOpusTagFrame* f = AddFrame(name);
    f->SetAsText(text);
    return f;
}

TOpusTagFrame* TOpusTag::InsertTextFrame(int index, const QByteArray& name, const QString& text)
{
    TOpusTagFrame f;
    f.Name = name;
    f.SetAsText(text);
    const qsizetype at = qBound(qsizetype(0), qsizetype(index), Frames.size());
    Frames.insert(at, f);
    Renumber();
    return &Frames[at];
}

TOpusTagFrame* TOpusTag::AddBinaryFrame(const QByteArray& name, const QByteArray& binary)
{
    TOpusTagFrame* f = AddFrame(name);
    f->Stream = binary;
    f->Format = otffBinary;
    return f;
}

bool TOpusTag::SetBinaryFrame(int frameIndex, const QByteArray& binary)
{
    if (frameIndex < 0 || frameIndex >= Frames.size())
        return false;
    Frames[frameIndex].Stream = binary;
    Frames[frameIndex].Format = otffBinary;
    return true;
}

bool TOpusTag::ReadBinaryFrame(int frameIndex, QByteArray& binary) const
{
    if (frameIndex < 0 || frameIndex >= Frames.size())
        return false;
    binary = Frames[frameIndex].Stream;
    return true;
}

bool TOpusTag::AddPictureFrame(const QByteArray& picture, uint32_t pictureType, const QByteArray& mimeType,
                               const QString& description, uint32_t width, uint32_t height, uint32_t colorDepth,
                               uint32_t noOfColors)
{
    AddFrame(kPictureField);
    return SetPictureFrame(int(Frames.size() - 1), picture, pictureType, mimeType, description, width, height,
                           colorDepth, noOfColors);
}

bool TOpusTag::SetPictureFrame(int index, const QByteArray& picture, uint32_t pictureType, const QByteArray& mimeType,
                               const QString& description, uint32_t width, uint32_t height, uint32_t colorDepth,
                               uint32_t noOfColors)
{
    if (index < 0 || index >= Frames.size())
        return false;
    TFlacTagCoverArtInfo info;
    info.PictureType = pictureType;
    info.MIMEType = mimeType;
    info.Description = description;
    info.Width = width;
    info.Height = height;
    info.ColorDepth = colorDepth;
    info.NoOfColors = noOfColors;
    Frames[index].Stream = BuildFlacPicture(info, picture).toBase64();
    Frames[index].Format = otffCoverArt;
    return true;
}

bool TOpusTag::GetPictureFromFrame(int index, QByteArray& picture, TFlacTagCoverArtInfo& info) const
{
    if (index < 0 || index >= Frames.size() || Frames[index].Name.compare(kPictureField, Qt::CaseInsensitive) != 0)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(Frames[index].Stream, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && ParseFlacPicture(*decoded, info, &picture);
}

qint64 TOpusTag::CalculateTotalFramesSize() const
{
    qint64 total = 0;
    for (const TOpusTagFrame& f : Frames)
        total += 4 + f.CalculateTotalFrameSize();
    return total;
}

qint64 TOpusTag::CalculateTagSize(bool includePadding) const
{
    qint64 total = VendorString.toUtf8().size() + CalculateTotalFramesSize() + 16;
    if (!includePadding)
        for (const TOpusTagFrame& f : Frames)
            if (f.Name.compare(kPaddingField, Qt::CaseInsensitive) == 0)
                total -= 4 + f.CalculateTotalFrameSize();
    return total;
}

QByteArray TOpusTag::BuildTag(qint64 paddingSize) const
{
    const QByteArray vendor = VendorString.toUtf8();
    QByteArray b = Format == ofVorbis ? kVorbisComment : kOpusTags;
    Bytes::AppendLE32(b, uint32_t(vendor.size()));
    b.append(vendor);
    Bytes::AppendLE32(b, uint32_t(Frames.size()));
    for (const TOpusTagFrame& f : Frames) {
        Bytes::AppendLE32(b, uint32_t(f.CalculateTotalFrameSize()));
        b.append(f.Name);
        b.append('=');
        b.append(f.Stream);
    }
    if (Format == ofVorbis)
        b.append('\x01');
    b.append(QByteArray(paddingSize, '\0'));
    return b;
}

bool TOpusTag::AdjustPadding(qint64 tagSize)
{
    // Only the first "PADDING" field is ever adjusted; later ones go.
    const int firstPadding = FrameExists(kPaddingField);
    for (qsizetype k = Frames.size() - 1; firstPadding >= 0 && k > firstPadding; --k)
        if (Frames[k].Name.compare(kPaddingField, Qt::CaseInsensitive) == 0)
            Frames.removeAt(k);
    Renumber();
    const qint64 base = CalculateTagSize(false);
    auto pagesWith = [&](qint64 chars) {   // chars < 0: without the field
        return TOGGStream::CalculateWrappedStreamSize(chars < 0 ? base : base + 4 + kPaddingField.size() + 1 + chars);
    };
    auto removePadding = [&] {
        const int i = FrameExists(kPaddingField);
        if (i >= 0)
            DeleteFrame(i);
    };
    if (!WritePadding || PaddingSize < 13) {
        removePadding();
        return pagesWith(-1) == tagSize;
    }
    if (pagesWith(-1) == tagSize) {
        removePadding();
        return true;
    }
    const int existing = FrameExists(kPaddingField);
    const qint64 length = existing >= 0 ? Frames[existing].Stream.size() : 0;
    if (existing >= 0 && pagesWith(length) == tagSize)
        return true;
    auto setPadding = [&](qint64 chars) {
        const int i = FrameExists(kPaddingField);
        (i >= 0 ? &Frames[i] : AddFrame(kPaddingField))->SetAsText(QString(chars, QLatin1Char('#')));
    };
    qint64 l = qMax<qint64>(length, 1);
    const int step = pagesWith(l) < tagSize ? 1 : -1;
    for (; l >= 1 && l <= PaddingSize; l += step) {
        const qint64 s = pagesWith(l);
        if (s == tagSize) {
            setPadding(l);
            return true;
        }
        if ((step > 0 && s > tagSize) || (step < 0 && s < tagSize))
            break;
    }
    setPadding(PaddingSize - 11);
    return false;
}

// ---- reading ----

int TOpusTag::LoadFromFile(const QString& fileName)
{
    Clear();
    FileName = fileName;
    TFileSource f(fileName);
    if (!f.OpenForReading())
        return tsFileError;
    return LoadFromDevice(f, fileName);
}

int TOpusTag::LoadFromDevice(QIODevice& device, const QString& fileName)
{
    Clear();
    FileName = fileName;
    return LoadFromStream(device);
}

int TOpusTag::LoadFromStream(QIODevice& tagStream)
{
    const QString name = FileName;
    Clear();
    FileName = name;
    const int r = GetInfo(tagStream);
    if (r != tsDone)
        return r;
    ReadStreamProperties(tagStream);
    Loaded = true;
    return tsDone;
}

int TOpusTag::GetInfo(QIODevice& stream)
{
    const qint64 size = stream.size();
    FFileSize = Info.FileSize = size;
    const QByteArray id3 = ReadAt(stream, 0, 10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        const qint64 skip = qint64(Bytes::SynchSafe32(id3.constData() + 6)) + 10;
        if (skip <= size)
            FID3v2Size = skip;
    }
    Info.ID3v2Size = FID3v2Size;

    TOggPageReader reader(stream, FID3v2Size);
    if (!reader.Next(Info.FPage, &FirstOGGPage))
        return tsOtherError;
    Info.SPagePos = reader.Position();
    const TOggHeader& first = Info.FPage;
    if (first.Segments == 0 || first.LacingValues[first.Segments - 1] == 255 ||
        (first.Segments > 1 && first.LacingValues[0] < 255))
        Info.Unusual = true;   // the identification packet does not fill the first page alone

    // Joins the packets that follow: the comment packet, and for Vorbis the setup packet after it.
    QList<QByteArray> packets;
    QByteArray current;
    int wanted = 0;
    bool complete = false;
    bool firstHeaderPage = true;
    TOggHeader page;
    QByteArray body;
    while (!complete && reader.Next(page, &body)) {
        if (page.Serial != first.Serial) {
            Info.Unusual = true;
            continue;
        }
        if (firstHeaderPage)
            Info.SPage = page;
        firstHeaderPage = false;
        qsizetype offset = 0;
        for (int i = 0; i < page.Segments; ++i) {
            const int l = page.LacingValues[i];
            current.append(body.constData() + offset, l);
            offset += l;
            if (l == 255)
                continue;
            packets.append(current);
            current.clear();
            if (packets.size() == 1) {
                if (packets[0].startsWith(kOpusTags))
                    Format = ofOpus, wanted = 1;
                else if (packets[0].startsWith(kVorbisComment))
                    Format = ofVorbis, wanted = 2;
                else
                    return tsOtherError;
            }
            if (packets.size() == wanted) {
                if (i != page.Segments - 1)
                    Info.Unusual = true;   // audio shares the last header page
                complete = true;
                Info.TagEndPos = reader.Position();
                break;
            }
        }
    }
    if (!complete) {
        Format = ofUnknown;
        return tsOtherError;
    }

    const TVorbisCommentBlock block =
        ParseVorbisComments(packets[0], Format == ofOpus ? kOpusTags.size() : kVorbisComment.size());
    CommentsDamaged = !block.Complete;
    CommentsStoppedAt = block.StoppedAt;
    if (block.HasVendor)
        VendorString = QString::fromUtf8(block.Vendor.left(kMaxVendorKept)).trimmed();
    if (block.HasCount)
        Info.TagCount = int(qMin<uint32_t>(block.Count, INT32_MAX));
    for (const auto& [name, value] : block.Fields) {
        TOpusTagFrame* f = AddFrame(name);
        f->Stream = value;
        f->Format = f->Name.compare(kPictureField, Qt::CaseInsensitive) == 0 ? otffCoverArt : otffText;
    }
    if (Format == ofVorbis)
        VorbisData = packets[1];

    const QByteArray& ident = FirstOGGPage;
    if (Format == ofVorbis && ident.size() >= 30 && ident.startsWith("\x01vorbis")) {
        TVorbisHeader& v = Info.VorbisParameters;
        const char* q = ident.constData();
        v.BitstreamVersion = Bytes::LE32(q + 7);
        v.ChannelMode = Bytes::U8(q + 11);
        v.SampleRate = Bytes::LE32(q + 12);
        v.BitRateMaximal = int32_t(Bytes::LE32(q + 16));
        v.BitRateNominal = int32_t(Bytes::LE32(q + 20));
        v.BitRateMinimal = int32_t(Bytes::LE32(q + 24));
        v.BlockSize = Bytes::U8(q + 28);
        v.StopFlag = Bytes::U8(q + 29);
    } else if (Format == ofOpus && ident.size() >= 19 && ident.startsWith("OpusHead")) {
        TOpusHeader& o = Info.OpusParameters;
        const char* q = ident.constData();
        o.BitstreamVersion = Bytes::U8(q + 8);
        o.ChannelCount = Bytes::U8(q + 9);
        o.PreSkip = Bytes::LE16(q + 10);
        o.SampleRate = Bytes::LE32(q + 12);
        o.OutputGain = int16_t(Bytes::LE16(q + 16));
        o.MappingFamily = Bytes::U8(q + 18);
    } else {
        Info.Unusual = true;   // identification and comment packets disagree
    }
    return tsDone;
}

void TOpusTag::ReadStreamProperties(QIODevice& stream)
{
    const qint64 size = FFileSize;
    // The granule position of the last page of this stream, from the tail of the file.
    bool found = false;
    for (qint64 window : {qint64(8192), qint64(kOggMaxPageSize) + 64}) {
        const qint64 start = qMax(Info.TagEndPos, size - window);
        const QByteArray tail = ReadAt(stream, start, size - start);
        for (qsizetype i = tail.size() - 27; i >= 0 && !found; --i) {
            if (tail[i] != 'O' || !tail.mid(i, 4).startsWith("OggS"))
                continue;
            TOggHeader h;
            if (h.Parse(tail.constData() + i, tail.size() - i) && h.Serial == Info.FPage.Serial &&
                h.AbsolutePosition != ~uint64_t(0)) {
                Info.LPage = h;
                FSamples = qint64(qMin<uint64_t>(h.AbsolutePosition, uint64_t(INT64_MAX)));
                found = true;
            }
        }
        if (found || start == Info.TagEndPos)
            break;
    }
    const double bytes = double(size - FID3v2Size);
    if (Format == ofVorbis) {
        const TVorbisHeader& v = Info.VorbisParameters;
        FChannelModeID = v.ChannelMode;
        FSampleRate = int(qMin<uint32_t>(v.SampleRate, INT32_MAX));
        FBitRateNominal = v.BitRateNominal > 0 ? v.BitRateNominal / 1000 : 0;
        if (FSamples > 0 && FSampleRate > 0)
            FDuration = double(FSamples) / FSampleRate;
        else if (FBitRateNominal > 0 && FChannelModeID > 0)
            FDuration = bytes / FBitRateNominal / FChannelModeID / 125.0 * 2.0;
    } else if (Format == ofOpus) {
        // Opus always decodes at 48 kHz; the granule counts 48 kHz samples including the pre-skip.
        const TOpusHeader& o = Info.OpusParameters;
        FChannelModeID = o.ChannelCount;
        FSampleRate = 48000;
        FSamples = qMax<qint64>(0, FSamples - o.PreSkip);
        FDuration = double(FSamples) / 48000.0;
    }
    if (FDuration > 0)
        FBitRate = int(std::lround(bytes / FDuration / 125.0));
    switch (FChannelModeID) {
    case 0: FChannelMode = QStringLiteral("Unknown"); break;
    case 1: FChannelMode = QStringLiteral("Mono"); break;
    case 2: FChannelMode = QStringLiteral("Stereo"); break;
    default: FChannelMode = QStringLiteral("Multichannel"); break;
    }
}

// ---- writing ----

int TOpusTag::Fail(int status, const QString& text) { return KeepSaveFailure(FLastError, status, text); }

int TOpusTag::SaveToFile(const QString& fileName)
{
    FLastError.clear();
    return SaveThroughEdit(
        fileName, [this](TFileEdit& edit) { return SaveInto(edit); }, &FLastError);
}

int TOpusTag::CheckSavable(const TFileEdit& edit)
{
    FLastError.clear();
    if (CommentsDamaged)
        return Fail(tsExamineError, DamagedCommentsText(CommentsStoppedAt, "packet", "field"));
    // Comment pages alone would make an empty file look like a song.
    if (edit.Size() == 0)
        return Fail(tsNotThisFormat, QStringLiteral("the file is empty"));
    return tsDone;
}

int TOpusTag::SaveInto(TFileEdit& edit)
{
    const int savable = CheckSavable(edit);
    if (savable != tsDone)
        return savable;
    // The check program looks at the file this edit has locked, under its absolute name: it runs in its own
    // folder, where a relative name means nothing.
    const QString helper = HelperPath.isEmpty() ? HelperProgram(OggCheckProgramName()) : HelperPath;
    QString said;
    try {
        said = RunCaptured(helper,
                           {QStringLiteral("-w"), edit.RealPath(), QStringLiteral("-t"), QStringLiteral("ARTIST= ")});
    } catch (const EProcessError&) {
        return Fail(tsOtherError, QStringLiteral("the Ogg check program could not be started: %1").arg(helper));
    }
    if (!said.isEmpty())
        return Fail(tsOtherError, said.trimmed());
    return WriteInto(edit);
}

int TOpusTag::WriteInto(TFileEdit& edit)
{
    const int savable = CheckSavable(edit);
    if (savable != tsDone)
        return savable;
    QIODevice& source = edit.Content();
    TOpusTag current;
    const int layout = current.GetInfo(source);
    if (current.Format == ofUnknown)
        return Fail(tsNotThisFormat, QStringLiteral("neither Ogg Vorbis nor Ogg Opus"));
    if (layout != tsDone || current.Info.Unusual)
        return Fail(tsOtherError, QStringLiteral("unusual Ogg page layout; the file is left unchanged"));
    Format = current.Format;
    VorbisData = current.VorbisData;
    const qint64 oldSpace = current.Info.TagEndPos - current.Info.SPagePos;
    const TOggHeader& pageTemplate = current.Info.FPage;
    const uint32_t firstNumber = pageTemplate.PageNumber + 1;

    QByteArray pages;
    int pageCount = 0;
    if (Format == ofOpus) {
        AdjustPadding(oldSpace);
        pages = WrapPackets(pageTemplate, {{BuildTag(0), false}}, firstNumber, &pageCount);
    } else {
        while (FrameExists(kPaddingField) >= 0)
            DeleteFrame(FrameExists(kPaddingField));
        const qint64 base = BuildTag(0).size();
        auto wrapped = [&](qint64 padding) {
            return WrappedPacketsSize({base + padding, VorbisData.size()}, {false, true});
        };
        qint64 padding = WritePadding ? PaddingSize : 0;
        if (wrapped(0) <= oldSpace) {
            for (qint64 p = 0; p <= PaddingSize; ++p) {
                const qint64 w = wrapped(p);
                if (w >= oldSpace) {
                    if (w == oldSpace)
                        padding = p;
                    break;
                }
            }
        }
        pages = WrapPackets(pageTemplate, {{BuildTag(padding), false}, {VorbisData, true}}, firstNumber, &pageCount);
    }
    Info = current.Info;
    Info.DataPageNumberStartsFrom = pageCount;
    const uint32_t firstAudioNumber = firstNumber + uint32_t(pageCount);
    const qint64 tagEnd = current.Info.TagEndPos;

    // In place only when the new pages take the old ones' bytes and the audio pages keep their numbers;
    // renumbering audio pages in place, one write each, leaves a gap in the sequence wherever one fails.
    if (pages.size() == oldSpace && PagesNumberedFrom(source, tagEnd, firstAudioNumber))
        return edit.WriteAt(current.Info.SPagePos, pages) ? tsDone : Fail(tsWriteError, edit.ErrorString());
    const bool ok = edit.BeginRewrite() && edit.AppendCopy(0, current.Info.SPagePos) && edit.Append(pages) &&
                    AppendRenumberedPages(edit, tagEnd, pageTemplate.Serial, firstAudioNumber) && edit.EndRewrite();
    return ok ? tsDone : Fail(tsWriteError, edit.ErrorString());
}
