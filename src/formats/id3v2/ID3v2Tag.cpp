// The ID3v2 tag model and its reader: frames, flags, unsynchronisation, zlib, and the ID3v2.2 renaming.
#include "formats/id3v2/ID3v2Tag.h"

#include "formats/id3v2/ID3v2Container.h"
#include "formats/id3v2/ID3v2Text.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------
// Frame IDs

TFrameID MakeFrameID(const QByteArray& id)
{
    TFrameID out{};
    for (int i = 0; i < 4 && i < id.size(); ++i)
        out[size_t(i)] = id[i];
    return out;
}

QByteArray FrameIDText(const TFrameID& id)
{
    QByteArray out(id.data(), 4);
    const qsizetype zero = out.indexOf('\0');
    if (zero >= 0)
        out.truncate(zero);
    return out;
}

TLanguageID MakeLanguageID(const char* code)
{
    TLanguageID out{};
    for (int i = 0; i < 3 && code && code[i]; ++i)
        out[size_t(i)] = code[i];
    return out;
}

TFrameIDArg::TFrameIDArg(const char* id) : ID(MakeFrameID(QByteArray(id))) {}
TFrameIDArg::TFrameIDArg(const QByteArray& id) : ID(MakeFrameID(id)) {}
TFrameIDArg::TFrameIDArg(const QString& id) : ID(MakeFrameID(id.toLatin1())) {}

bool ValidFrameID(const TFrameID& id, int majorVersion)
{
    const int n = majorVersion == 2 ? 3 : 4;
    for (int i = 0; i < n; ++i) {
        const char c = id[size_t(i)];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Frames

void TID3v2Frame::Clear() { *this = TID3v2Frame(); }

void TID3v2Frame::DecodeFlags3()
{
    const uint8_t status = uint8_t(Flags >> 8), format = uint8_t(Flags);
    TagAlterPreservation = status & 0x80;
    FileAlterPreservation = status & 0x40;
    ReadOnly = status & 0x20;
    Compressed = format & 0x80;
    Encrypted = format & 0x40;
    GroupingIdentity = format & 0x20;
}

void TID3v2Frame::EncodeFlags3()
{
    uint8_t status = 0, format = 0;
    if (TagAlterPreservation)
        status |= 0x80;
    if (FileAlterPreservation)
        status |= 0x40;
    if (ReadOnly)
        status |= 0x20;
    if (Compressed)
        format |= 0x80;
    if (Encrypted)
        format |= 0x40;
    if (GroupingIdentity)
        format |= 0x20;
    Flags = uint16_t(status << 8 | format);
}

void TID3v2Frame::DecodeFlags4()
{
    TagAlterPreservation = Flags & 0x4000;
    FileAlterPreservation = Flags & 0x2000;
    ReadOnly = Flags & 0x1000;
    GroupingIdentity = Flags & 0x0040;
    Compressed = Flags & 0x0008;
    Encrypted = Flags & 0x0004;
    Unsynchronised = Flags & 0x0002;
    DataLengthIndicator = Flags & 0x0001;
}

void TID3v2Frame::EncodeFlags4()
{
    uint16_t f = 0;
    if (TagAlterPreservation)
        f |= 0x4000;
    if (FileAlterPreservation)
        f |= 0x2000;
    if (ReadOnly)
        f |= 0x1000;
    if (GroupingIdentity)
        f |= 0x0040;
    if (Compressed)
        f |= 0x0008;
    if (Encrypted)
        f |= 0x0004;
    if (Unsynchronised)
        f |= 0x0002;
    if (DataLengthIndicator)
        f |= 0x0001;
    Flags = f;
}

bool TID3v2Frame::Compress()
{
    if (Stream.isEmpty())
        return false;
    uLongf bound = compressBound(uLong(Stream.size()));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(Stream.constData()),
                  uLong(Stream.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    out.truncate(qsizetype(bound));
    DataLengthIndicatorValue = uint32_t(Stream.size());
    Stream = out;
    Compressed = true;
    DataLengthIndicator = true;
    return true;
}

bool TID3v2Frame::DeCompress()
{
    if (Stream.size() <= 4)
        return false;
    // Bounded, so that a forged length or a zip bomb cannot take the memory.
    constexpr qsizetype kLimit = 64LL * 1024 * 1024;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    QByteArray out;
    out.resize(std::clamp<qsizetype>(qsizetype(DataLengthIndicatorValue), 256, 1 << 20));
    zs.next_in = reinterpret_cast<Bytef*>(Stream.data());
    zs.avail_in = uInt(Stream.size());
    qsizetype produced = 0;
    int rc = Z_OK;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= kLimit) {
                rc = Z_MEM_ERROR;
                break;
            }
            out.resize(std::min(kLimit, out.size() * 2));
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = uInt(out.size() - produced);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - qsizetype(zs.avail_out);
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (zs.avail_out != 0) {
            rc = Z_DATA_ERROR;   // input used up before the end of the stream
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    out.truncate(produced);
    Stream = out;
    Compressed = false;
    DataLengthIndicator = false;
    return true;
}

QByteArray RemoveUnsynchronisationBytes(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    bool lastFF = false;
    for (const char c : data) {
        if (lastFF && c == 0) {
            lastFF = false;
            continue;
        }
        out.append(c);
        lastFF = uint8_t(c) == 0xFF;
    }
    return out;
}

QByteArray ApplyUnsynchronisationBytes(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 16 + 1);
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (uint8_t(data[i]) == 0xFF && i + 1 < data.size() && (data[i + 1] == 0 || uint8_t(data[i + 1]) >= 0x20))
            out.append('\0');
    }
    return out;
}

bool TID3v2Frame::RemoveUnsynchronisation()
{
    Stream = RemoveUnsynchronisationBytes(Stream);
    Unsynchronised = false;
    return true;
}

bool TID3v2Frame::ApplyUnsynchronisation()
{
    Stream = ApplyUnsynchronisationBytes(Stream);
    Unsynchronised = true;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Tag

void TID3v2Tag::Clear()
{
    FFrames.clear();
    FileName.clear();
    Loaded = false;
    PicturesSkipped = false;
    ReadWhole = true;
    StoppedAt = 0;
    MajorVersion = 3;
    MinorVersion = 0;
    Flags = 0;
    Unsynchronised = Compressed = ExtendedHeader = Experimental = FooterPresent = false;
    Size = CodedSize = PaddingSize = 0;
    PaddingToWrite = 4096;
    ExtendedHeader3 = TID3v2ExtendedHeader3();
    ExtendedHeader4 = TID3v2ExtendedHeader4();
}

int TID3v2Tag::AddFrame(const TFrameIDArg& frameID)
{
    FFrames.emplace_back(frameID.ID);
    return FrameCount() - 1;
}

int TID3v2Tag::InsertFrame(const TFrameIDArg& frameID, int position)
{
    position = std::clamp(position, 0, FrameCount());
    FFrames.insert(FFrames.begin() + position, TID3v2Frame(frameID.ID));
    return position;
}

bool TID3v2Tag::DeleteFrame(int frameIndex)
{
    if (!InList(frameIndex))
        return false;
    FFrames.erase(FFrames.begin() + frameIndex);
    return true;
}

bool TID3v2Tag::DeleteFrame(const TFrameIDArg& frameID) { return DeleteFrame(FrameExists(frameID)); }

int TID3v2Tag::FrameExists(const TFrameIDArg& frameID) const
{
    for (int i = 0; i < FrameCount(); ++i)
        if (FFrames[size_t(i)].ID == frameID.ID)
            return i;
    return -1;
}

int TID3v2Tag::FrameTypeCount(const TFrameIDArg& frameID) const
{
    return int(std::count_if(FFrames.begin(), FFrames.end(), [&](const TID3v2Frame& f) { return f.ID == frameID.ID; }));
}

void TID3v2Tag::Assign(const TID3v2Tag& other)
{
    Clear();
    FileName = other.FileName;
    Loaded = other.Loaded;
    PicturesSkipped = other.PicturesSkipped;
    ReadWhole = other.ReadWhole;
    StoppedAt = other.StoppedAt;
    MajorVersion = other.MajorVersion;
    MinorVersion = other.MinorVersion;
    Flags = other.Flags;
    Unsynchronised = other.Unsynchronised;
    Compressed = other.Compressed;
    ExtendedHeader = other.ExtendedHeader;
    Experimental = other.Experimental;
    FooterPresent = other.FooterPresent;
    Size = other.Size;
    PaddingSize = other.PaddingSize;
    PaddingToWrite = other.PaddingToWrite;
    FFrames = other.FFrames;
}

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames()
{
    for (TID3v2Frame& f : FFrames) {
        if ((MajorVersion <= 3 && Unsynchronised) || (MajorVersion == 4 && f.Unsynchronised))
            f.RemoveUnsynchronisation();
        f.Unsynchronised = false;
    }
    Unsynchronised = false;
    return true;
}

bool TID3v2Tag::ApplyUnsynchronisationOnAllFrames()
{
    for (TID3v2Frame& f : FFrames)
        if (MajorVersion <= 3 || !f.Unsynchronised)
            f.ApplyUnsynchronisation();
    Unsynchronised = true;
    return true;
}

bool TID3v2Tag::DeCompressAllFrames()
{
    bool ok = true;
    for (TID3v2Frame& f : FFrames)
        if (f.Compressed && !f.Encrypted && !f.DeCompress())
            ok = false;
    return ok;
}

// ---------------------------------------------------------------------------------------------------------
// Reading

namespace {

struct TConversion {
    const char* From;
    const char* To;
};

const TConversion kV22Names[] = {
    {"PIC", "APIC"}, {"TYE", "TYER"}, {"TCO", "TCON"}, {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"},
    {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "TIPL"}, {"LNK", "LINK"},
    {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCR", "TCOP"}, {"TDA", "TDAT"},
    {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"},
    {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TDR", "TRDA"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"},
    {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"},
    {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"},
    {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

QByteArray MimeOfImageFormat(QByteArray format)
{
    format = format.toUpper();
    if (format == "JPG")
        return "image/jpeg";
    if (format == "PNG")
        return "image/png";
    if (format == "GIF")
        return "image/gif";
    if (format == "BMP")
        return "image/bmp";
    return format;
}

}   // namespace

int TID3v2Tag::LoadFromFile(const QString& fileName)
{
    Clear();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return tsFileError;
    const int result = LoadFromStream(file);
    if (result == tsDone || result == tsUnsupportedVersion)
        FileName = fileName;
    return result;
}

bool LocateID3Container(QIODevice& stream, qint64 start, TID3Container& where)
{
    where = TID3Container();
    where.Start = start;
    char head[12];
    if (!stream.seek(start) || stream.read(head, 12) != 12)
        return false;
    if (std::memcmp(head, "RIFF", 4) == 0)
        where.Kind = TID3ContainerKind::Riff;
    else if (std::memcmp(head, "RF64", 4) == 0)
        where.Kind = TID3ContainerKind::Rf64;
    else if (std::memcmp(head, "FORM", 4) == 0)
        where.Kind = TID3ContainerKind::Aiff;
    else
        return false;
    const bool big = where.BigEndian();
    where.Size32 = big ? Bytes::BE32(head + 4) : Bytes::LE32(head + 4);
    where.FormOk = big ? (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)
                       : std::memcmp(head + 8, "WAVE", 4) == 0;
    const qint64 streamSize = stream.size();
    where.DataEnd = std::min<qint64>(streamSize, start + 8 + qint64(where.Size32));
    if (!where.FormOk)
        return true;
    uint64_t dataSize64 = 0;
    qint64 pos = start + 12;
    qint64 chunksEnd = pos;
    // Odd-sized chunks are followed by a pad byte in every file these containers produce. The walk goes on to
    // the end of the file, past where the container's size says it ends: some writers leave that size short.
    while (pos + 8 <= streamSize) {
        char chunk[8];
        if (!stream.seek(pos) || stream.read(chunk, 8) != 8)
            break;
        const uint32_t size = big ? Bytes::BE32(chunk + 4) : Bytes::LE32(chunk + 4);
        if (where.ChunkPos < 0 && (std::memcmp(chunk, "id3 ", 4) == 0 || std::memcmp(chunk, "ID3 ", 4) == 0)) {
            where.ChunkPos = pos;
            where.ChunkSize = size;
            where.ChunkName = QByteArray(chunk, 4);
        }
        uint64_t skip = size;
        if (where.Kind == TID3ContainerKind::Rf64 && std::memcmp(chunk, "ds64", 4) == 0 && size >= 28) {
            char ds[28];
            if (stream.read(ds, 28) != 28)
                break;
            where.Size64 = Bytes::LE64(ds);
            dataSize64 = Bytes::LE64(ds + 8);
        } else if (where.Kind == TID3ContainerKind::Rf64 && std::memcmp(chunk, "data", 4) == 0 && size == 0xFFFFFFFFu) {
            skip = dataSize64;
        }
        // A chunk without a proper name, or running past the end of the file, hides whatever follows it (a new
        // chunk put after it would never be found), the missing pad byte of the last chunk excepted. Beyond the
        // container's own end such bytes are no chunk at all but something appended to the file.
        bool named = true;
        for (int i = 0; i < 4; ++i)
            named = named && chunk[i] >= 0x20 && chunk[i] < 0x7F;
        if (!named || skip > uint64_t(streamSize) || pos + 8 + qint64(skip) > streamSize) {
            if (pos < std::min<qint64>(streamSize, start + 8 + qint64(where.Size32)) || where.UsesDs64Size()) {
                where.WalkBroken = true;
                where.BrokenChunk = QByteArray(chunk, 4);
            }
            break;
        }
        pos += 8 + qint64(skip) + qint64(skip & 1);
        chunksEnd = std::min(pos, streamSize);
    }
    if (where.UsesDs64Size())
        where.DataEnd = start + 8 + qint64(std::min<uint64_t>(where.Size64, uint64_t(streamSize)));
    where.DataEnd = std::min<qint64>(where.DataEnd, streamSize);
    where.ChunksEnd = chunksEnd;
    return true;
}

int TID3v2Tag::LoadFromStream(QIODevice& tagStream, TPictureData pictures)
{
    Clear();
    const qint64 start = tagStream.pos();
    char magic[4] = {};
    const qint64 got = tagStream.read(magic, 4);
    if (got >= 3 && std::memcmp(magic, "ID3", 3) == 0)
        return ReadTag(tagStream, start, pictures);
    TID3Container where;
    if (got == 4 && LocateID3Container(tagStream, start, where) && where.FormOk && where.ChunkPos >= 0) {
        char id3[3];
        if (tagStream.seek(where.ChunkPos + 8) && tagStream.read(id3, 3) == 3 && std::memcmp(id3, "ID3", 3) == 0)
            return ReadTag(tagStream, where.ChunkPos + 8, pictures);
    }
    return tsNoTag;
}

int TID3v2Tag::ReadTag(QIODevice& stream, qint64 start, TPictureData pictures)
{
    char header[10];
    if (!stream.seek(start) || stream.read(header, 10) != 10)
        return tsOtherError;
    MajorVersion = uint8_t(header[3]);
    MinorVersion = uint8_t(header[4]);
    if (MajorVersion < 2 || MajorVersion > 4)
        return tsUnsupportedVersion;
    Flags = uint8_t(header[5]);
    Unsynchronised = Flags & 0x80;
    if (MajorVersion == 2) {
        Compressed = Flags & 0x40;
    } else {
        ExtendedHeader = Flags & 0x40;
        Experimental = Flags & 0x20;
        FooterPresent = Flags & 0x10;
    }
    CodedSize = Bytes::BE32(header + 6);
    Size = Bytes::SynchSafe32(header + 6) + 10;

    // The tag's bytes after the header, as far as the stream has them. Without pictures they are read in
    // steps as the walk needs them, and a picture's data is stepped over. Unsynchronisation over a whole
    // tag hides where frames start until it is undone, so such a tag is read whole.
    const qint64 available = std::max<qint64>(0, stream.size() - (start + 10));
    const qint64 tagBytes = std::min<qint64>(qint64(Size) - 10, available);
    const bool sparse = pictures == TPictureData::Skip && !(MajorVersion <= 3 && Unsynchronised);
    if (sparse)   // the whole tag and the first audio frames after it in one fetch, though read in steps
        AdviseWillRead(stream, start, 10 + tagBytes + 4096);
    QByteArray body = sparse ? QByteArray(qsizetype(tagBytes), '\0') : stream.read(tagBytes);
    qsizetype end = body.size();
    qsizetype loaded = sparse ? 0 : end;   // bytes before this are read (or deliberately left out)
    auto need = [&](qsizetype upTo) {
        constexpr qsizetype kStep = 4096;
        upTo = std::min(upTo, end);
        if (upTo <= loaded)
            return;
        const qsizetype to = std::min(end, std::max(upTo, loaded + kStep));
        const qint64 got = stream.seek(start + 10 + loaded) ? stream.read(body.data() + loaded, to - loaded) : -1;
        if (got < to - loaded)
            end = loaded + std::max<qint64>(got, 0);   // the file is shorter than it was: as if cut there
        loaded = std::min(to, end);
    };
    if (MajorVersion <= 3 && Unsynchronised) {
        // Up to ID3v2.3 the whole tag is unsynchronised and frame sizes count the plain bytes, so the
        // frames can only be found once it is undone; the frames are then held plain.
        body = RemoveUnsynchronisationBytes(body);
        Unsynchronised = false;
    }
    const char* d = body.constData();
    end = body.size();
    qsizetype pos = 0;

    if (ExtendedHeader && MajorVersion >= 3) {
        need(6);
        if (end >= 4 && ValidFrameID(MakeFrameID(body.left(4)), 3)) {
            ExtendedHeader = false;   // the flag is wrong: a frame starts here
        } else if (end < 6) {
            pos = end;
        } else if (MajorVersion == 3) {
            ExtendedHeader3.CodedSize = Bytes::BE32(d);
            ExtendedHeader3.Size = ExtendedHeader3.CodedSize;
            ExtendedHeader3.Flags = Bytes::BE16(d + 4);
            ExtendedHeader3.CRCPresent = ExtendedHeader3.Flags & 0x8000;
            const qint64 rest = qint64(ExtendedHeader3.Size) - 2;
            need(qsizetype(6 + rest));
            if (rest < 0 || 6 + rest > end) {
                Loaded = true;
                return tsDone;
            }
            ExtendedHeader3.Data = body.mid(6, qsizetype(rest));
            pos = 6 + qsizetype(rest);
        } else {
            ExtendedHeader4.CodedSize = Bytes::BE32(d);
            ExtendedHeader4.Size = Bytes::SynchSafe32(d);
            ExtendedHeader4.FlagBytes = uint8_t(d[4]);
            ExtendedHeader4.Flags = uint8_t(d[5]);
            ExtendedHeader4.TagIsAnUpdate = ExtendedHeader4.Flags & 0x40;
            ExtendedHeader4.CRCPresent = ExtendedHeader4.Flags & 0x20;
            ExtendedHeader4.TagRestrictions = ExtendedHeader4.Flags & 0x10;
            const qint64 rest = qint64(ExtendedHeader4.Size) - 6;
            need(qsizetype(6 + rest));
            if (rest < 0 || 6 + rest > end) {
                Loaded = true;
                return tsDone;
            }
            ExtendedHeader4.ExtendedFlagsData = body.mid(6, qsizetype(rest));
            ExtendedHeader4.ExtendedFlagsDataSize = int(rest);
            pos = 6 + qsizetype(rest);
        }
    }

    const int idLength = MajorVersion == 2 ? 3 : 4;
    const int headerRest = MajorVersion == 2 ? 3 : 6;
    // Where the walk ends early, the frames after that point are lost to a save; padding (zero bytes, which no
    // frame name starts with) is the only proper end.
    auto stopAt = [&](qsizetype at) {
        need(at + 1);
        if (at < end && body[at] != '\0') {
            ReadWhole = false;
            StoppedAt = 10 + at;
        }
    };
    // Whether a frame ending at At is followed by what may follow a frame: the tag's end, padding or a frame.
    // Its bytes come from the stream where the walk has not loaded them yet.
    auto fitsBefore = [&](qint64 at) {
        if (at >= end)
            return at == end;
        const qint64 n = std::min<qint64>(4, end - at);
        char next[4] = {};
        if (at + n <= loaded)
            std::memcpy(next, body.constData() + at, size_t(n));
        else if (!stream.seek(start + 10 + at) || stream.read(next, n) != n)
            return false;
        return next[0] == '\0' || (n == 4 && ValidFrameID(MakeFrameID(QByteArray(next, 4)), 4));
    };
    constexpr int kMaxFrames = 100000;   // real tags hold hundreds; a hostile one could hold millions of empty ones
    while (pos < end) {
        need(pos + 32);   // the longest frame header, with a stray four bytes before it
        const qsizetype frameStart = pos;
        if (pos + idLength > end) {
            stopAt(frameStart);
            break;
        }
        if (FrameCount() >= kMaxFrames) {
            stopAt(frameStart);
            break;
        }
        TFrameID id = MakeFrameID(body.mid(pos, idLength));
        pos += idLength;
        if (!ValidFrameID(id, MajorVersion)) {
            // One retry lets the reader step over four stray bytes between frames.
            if (pos + 4 > end || body[frameStart] == '\0') {
                stopAt(frameStart);
                break;
            }
            id = MakeFrameID(body.mid(pos, 4));
            pos += 4;
            if (!ValidFrameID(id, 3)) {
                stopAt(frameStart);
                break;
            }
        }
        if (pos + headerRest > end) {
            stopAt(frameStart);
            break;
        }
        const int index = AddFrame(id);
        TID3v2Frame& frame = Frame(index);
        int64_t size = 0;
        bool truncated = false;
        auto take = [&](int n) {
            if (pos + n > end) {
                truncated = true;
                return false;
            }
            return true;
        };
        if (MajorVersion == 2) {
            size = Bytes::BE24(d + pos);
            pos += 3;
            frame.Unsynchronised = Unsynchronised;
        } else if (MajorVersion == 3) {
            frame.CodedSize = Bytes::BE32(d + pos);
            size = frame.CodedSize;
            frame.Flags = Bytes::BE16(d + pos + 4);
            pos += 6;
            frame.DecodeFlags3();
            frame.Unsynchronised = Unsynchronised;
            if (frame.Compressed && take(4)) {
                frame.DataLengthIndicatorValue = Bytes::BE32(d + pos);
                frame.DataLengthIndicator = true;
                pos += 4;
                size -= 4;
            }
            if (frame.Encrypted && take(1)) {
                frame.EncryptionMethod = uint8_t(d[pos++]);
                size -= 1;
            }
            if (frame.GroupingIdentity && take(1)) {
                frame.GroupIdentifier = uint8_t(d[pos++]);
                size -= 1;
            }
        } else {
            frame.CodedSize = Bytes::BE32(d + pos);
            size = Bytes::SynchSafe32(d + pos);
            // A widespread writer stores plain 32-bit sizes here. Either form is taken where it lands on the tag's
            // end, padding or the next frame; a byte with its high bit set can only be the plain form.
            if (frame.CodedSize != uint32_t(size)) {
                const qint64 dataStart = pos + 6;
                if ((frame.CodedSize & 0x80808080u) != 0 ||
                    (!fitsBefore(dataStart + size) && fitsBefore(dataStart + qint64(frame.CodedSize))))
                    size = frame.CodedSize;
            }
            frame.Flags = Bytes::BE16(d + pos + 4);
            pos += 6;
            frame.DecodeFlags4();
            if (frame.GroupingIdentity && take(1)) {
                frame.GroupIdentifier = uint8_t(d[pos++]);
                size -= 1;
            }
            if (frame.Encrypted && take(1)) {
                frame.EncryptionMethod = uint8_t(d[pos++]);
                size -= 1;
            }
            if (frame.DataLengthIndicator && take(4)) {
                frame.DataLengthIndicatorValue = Bytes::SynchSafe32(d + pos);
                pos += 4;
                size -= 4;
            }
        }
        if (truncated) {
            stopAt(frameStart);
            break;
        }
        if (size <= 0 || size > int64_t(Size))
            continue;   // stays in the list with empty data
        if (pos + size > end) {
            stopAt(frameStart);
            break;   // runs past the tag: nothing more can be read
        }
        frame.Size = uint32_t(size);
        static const TFrameID kPicture = MakeFrameID("APIC");
        if (sparse && pos + size > loaded && MajorVersion >= 3 && frame.ID == kPicture && !frame.Compressed &&
            !frame.Encrypted) {
            PicturesSkipped = true;
            loaded = pos + qsizetype(size);
        } else {
            need(pos + qsizetype(size));
            if (pos + size > end) {
                stopAt(frameStart);
                break;
            }
            frame.Stream = body.mid(pos, qsizetype(size));
        }
        pos += qsizetype(size);

        if (MajorVersion == 2) {
            const QByteArray three = FrameIDText(frame.ID).left(3);
            for (const TConversion& c : kV22Names) {
                if (three == c.From) {
                    frame.ID = MakeFrameID(c.To);
                    break;
                }
            }
            if (three == "PIC" && frame.Stream.size() >= 5) {
                const QByteArray data = frame.Stream;
                const uint8_t encoding = uint8_t(data[0]);
                QByteArray format = data.mid(1, 3);
                format.replace(QByteArray(1, '\0'), QByteArray());
                const int type = uint8_t(data[4]);
                qsizetype p = 5;
                bool big = encoding == 2;
                const QString description =
                    DecodeID3String(encoding > 3 ? 0 : encoding, data.constData(), data.size(), p, big);
                SetUnicodeCoverPictureFromStream(index, description, data.mid(p), MimeOfImageFormat(format), type);
            }
        }
    }
    Loaded = true;
    return tsDone;
}
