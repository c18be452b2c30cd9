// Finding the first MPEG audio frame of a file and deriving the stream's properties from it. Only the
// ID3v2 tag, the frame-search buffers and the end of the file are read.
#include "formats/mpeg/MpegAudio.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const uint16_t kBitRates[2][3][16] = {
    // MPEG-1: layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

const uint16_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},    // MPEG-2.5
    {0, 0, 0, 0},               // reserved
    {22050, 24000, 16000, 0},   // MPEG-2
    {44100, 48000, 32000, 0},   // MPEG-1
};

bool IsFrameHeader(const uint8_t* b)
{
    return b[0] == 0xFF && b[1] >= 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 && b[2] >= 0x10 &&
           b[2] <= 0xEF && ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

FrameData DecodeHeader(const uint8_t* b)
{
    FrameData f;
    std::memcpy(f.Data, b, 4);
    f.VersionID = (b[1] >> 3) & 3;
    f.LayerID = (b[1] >> 1) & 3;
    f.ProtectionBit = (b[1] & 1) == 0;
    f.BitRateID = b[2] >> 4;
    f.SampleRateID = (b[2] >> 2) & 3;
    f.PaddingBit = b[2] & 2;
    f.PrivateBit = b[2] & 1;
    f.ModeID = b[3] >> 6;
    f.ModeExtensionID = (b[3] >> 4) & 3;
    f.CopyrightBit = b[3] & 8;
    f.OriginalBit = b[3] & 4;
    f.EmphasisID = b[3] & 3;
    return f;
}

int CoefficientOf(const FrameData& f)
{
    switch (f.LayerID) {
    case 3: return 48;
    case 2: return 144;
    case 1: return f.VersionID == 3 ? 144 : 72;
    default: return 0;
    }
}

uint16_t BitRateOf(const FrameData& f)
{
    if (f.LayerID == 0 || f.VersionID == 1 || f.BitRateID > 15)
        return 0;
    return kBitRates[f.VersionID == 3 ? 0 : 1][3 - f.LayerID][f.BitRateID];
}

uint16_t SampleRateOf(const FrameData& f) { return kSampleRates[f.VersionID & 3][f.SampleRateID & 3]; }

int PaddingOf(const FrameData& f) { return f.PaddingBit ? (f.LayerID == 3 ? 4 : 1) : 0; }

int LengthOf(const FrameData& f)
{
    const int rate = SampleRateOf(f);
    if (rate == 0)
        return 0;
    return int(int64_t(CoefficientOf(f)) * BitRateOf(f) * 1000 / rate) + PaddingOf(f);
}

}   // namespace

void TMpegAudio::ResetData()
{
    FFileLength = 0;
    FVendorID.clear();
    FVBR = VBRData();
    FFrame = FrameData();
    FMPEGStart = FMPEGEnd = 0;
    FExactSamples = -1;
    FID3v1.ResetData();
    FID3v2.Clear();
}

bool TMpegAudio::FindFrame(const uint8_t* buffer, qint64 bufferOffset)
{
    constexpr int kLast = kBufferSize - 1;
    for (int p = 0; p < kLast - 1727; ++p) {
        if (!IsFrameHeader(buffer + p))
            continue;
        const FrameData candidate = DecodeHeader(buffer + p);
        const int length = LengthOf(candidate);
        if (length <= 0 || p + length > kLast || !IsFrameHeader(buffer + p + length))
            continue;
        FFrame = candidate;
        FFrame.Found = true;
        FFrame.Position = bufferOffset + p;
        FFrame.Size = uint16_t(length);
        FFrame.Xing = std::all_of(buffer + p + 4, buffer + p + 10, [](uint8_t b) { return b == 0; });
        const bool mono = FFrame.ModeID == 3;
        const int offset = FFrame.VersionID == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
        const uint8_t* v = buffer + p + offset;
        if (std::memcmp(v, "Xing", 4) == 0) {
            const char* c = reinterpret_cast<const char*>(v);
            FVBR.Found = true;
            FVBR.ID = "Xing";
            FVBR.Frames = int(Bytes::BE32(c + 8));
            FVBR.Bytes = int(Bytes::BE32(c + 12));
            FVBR.Scale = v[119];
            FVBR.VendorID = QByteArray(c + 120, 8);
        } else if (std::memcmp(v, "VBRI", 4) == 0) {
            const char* c = reinterpret_cast<const char*>(v);
            FVBR.Found = true;
            FVBR.ID = "VBRI";
            FVBR.Scale = v[9];
            FVBR.Bytes = int(Bytes::BE32(c + 10));
            FVBR.Frames = int(Bytes::BE32(c + 14));
        }
        if (std::memcmp(v, "Xing", 4) == 0 || std::memcmp(v, "Info", 4) == 0)
            ReadGapless(v);
        return true;
    }
    return false;
}

void TMpegAudio::ReadGapless(const uint8_t* header)
{
    // "Xing" (VBR) or "Info" (CBR): flags, then the fields they announce, then the LAME extension, whose
    // bytes 21 to 23 hold the encoder delay and the padding, 12 bits each.
    const char* c = reinterpret_cast<const char*>(header);
    const quint32 flags = Bytes::BE32(c + 4);
    if (!(flags & 1))
        return;
    const qint64 frames = Bytes::BE32(c + 8);
    int at = 12;
    if (flags & 2)
        at += 4;
    if (flags & 4)
        at += 100;
    if (flags & 8)
        at += 4;
    const char* lame = c + at;
    if (std::memcmp(lame, "LAME", 4) != 0 && std::memcmp(lame, "Lavf", 4) != 0 && std::memcmp(lame, "Lavc", 4) != 0)
        return;
    const uint8_t* gap = header + at + 21;
    const qint64 delay = (qint64(gap[0]) << 4) | (gap[1] >> 4);
    const qint64 padding = (qint64(gap[1] & 0x0F) << 8) | gap[2];
    const qint64 samples = frames * CoefficientOf(FFrame) * 8 - delay - padding;
    if (frames > 0 && samples > 0)
        FExactSamples = samples;
}

QByteArray TMpegAudio::FindVendorID(const uint8_t* buffer, int size) const
{
    const int positions = 5 * FFrame.Size + 1;
    for (int e = size - 1, n = 0; e >= 7 && n < positions; --e, ++n) {
        const char* w = reinterpret_cast<const char*>(buffer + e - 7);
        if (std::memcmp(w, "LAME", 4) == 0)
            return QByteArray(w, 8);
        if (std::memcmp(w, "GOGO", 4) == 0)
            return QByteArray("GOGO");
    }
    return {};
}

bool TMpegAudio::ReadFromFile(const QString& fileName, TPictureData pictures)
{
    ResetData();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    return ReadFromDevice(file, fileName, pictures);
}

bool TMpegAudio::ReadFromDevice(QIODevice& file, const QString& fileName, TPictureData pictures)
{
    ResetData();
    // The tags at the end are fetched while the start is read.
    const qint64 length = file.size();
    AdviseWillRead(file, std::max<qint64>(0, length - 4096), 4096);
    const int id3v2 = FID3v2.LoadFromStream(file, pictures);
    if (id3v2 == tsDone || id3v2 == tsUnsupportedVersion)
        FID3v2.FileName = fileName;
    if (id3v2 != tsDone && id3v2 != tsNoTag)
        return true;
    if (!FID3v1.ReadFromFile(file))
        return true;

    FFileLength = file.size();
    // Slack after the buffer: the second header and the VBR header are read without bounds checks.
    std::vector<uint8_t> buffer(kBufferSize + 256, 0);
    qint64 offset = id3v2 == tsDone ? FID3v2.Size : 0;
    auto fill = [&](qint64 at) {
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!file.seek(at))
            return qint64(-1);
        return file.read(reinterpret_cast<char*>(buffer.data()), kBufferSize);
    };
    qint64 got = fill(offset);
    if (got < 0)
        return true;
    bool found = FindFrame(buffer.data(), offset);
    FVendorID = FindVendorID(buffer.data(), kBufferSize);
    while (!found && got == kBufferSize) {
        offset += kBufferSize;
        got = fill(offset);
        found = FindFrame(buffer.data(), offset);
    }
    if (!found) {
        // The tags stay: a later write must not lose them because the audio could not be recognised.
        const TID3v1 v1 = FID3v1;
        TID3v2Tag v2;
        v2.Assign(FID3v2);
        v2.Size = FID3v2.Size;
        ResetData();
        FID3v1 = v1;
        FID3v2.Assign(v2);
        return true;
    }
    FMPEGStart = FFrame.Position;
    FMPEGEnd = FFileLength - FID3v1.TagSize();
    if (FVendorID.isEmpty()) {
        const qint64 end = FFileLength - (FID3v1.Exists() ? 128 : 0);
        const qint64 from = std::max<qint64>(0, end - kBufferSize);
        std::fill(buffer.begin(), buffer.end(), 0);
        const QByteArray tail = ReadAt(file, from, end - from);
        std::memcpy(buffer.data(), tail.constData(), size_t(tail.size()));
        FVendorID = FindVendorID(buffer.data(), int(tail.size()));
    }
    return true;
}

int TMpegAudio::Coefficient() const { return CoefficientOf(FFrame); }
int TMpegAudio::FrameLength() const { return LengthOf(FFrame); }
uint16_t TMpegAudio::TableBitRate() const { return FFrame.Found ? BitRateOf(FFrame) : 0; }

QString TMpegAudio::Version() const
{
    static const char* const names[] = {"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"};
    return QString::fromLatin1(names[FFrame.VersionID & 3]);
}

QString TMpegAudio::Layer() const
{
    static const char* const names[] = {"Layer ?", "Layer III", "Layer II", "Layer I"};
    return QString::fromLatin1(names[FFrame.LayerID & 3]);
}

QString TMpegAudio::ChannelMode() const
{
    static const char* const names[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"};
    return QString::fromLatin1(names[std::min<int>(FFrame.ModeID, 4)]);
}

QString TMpegAudio::Emphasis() const
{
    static const char* const names[] = {"None", "50/15 ms", "Unknown", "CCIT J.17"};
    return QString::fromLatin1(names[FFrame.EmphasisID & 3]);
}

uint16_t TMpegAudio::BitRate() const
{
    if (!FFrame.Found)
        return 0;
    const int coefficient = Coefficient();
    const int rate = SampleRate();
    if (FVBR.Found && FVBR.Frames >= 1 && coefficient > 0 && rate > 0) {
        const double v = ((double(FVBR.Bytes) / FVBR.Frames) - PaddingOf(FFrame)) * rate / coefficient / 1000.0;
        return uint16_t(std::clamp(std::nearbyint(v), 0.0, 65535.0));
    }
    return TableBitRate();
}

uint16_t TMpegAudio::SampleRate() const { return FFrame.Found ? SampleRateOf(FFrame) : 0; }

int TMpegAudio::Frames() const
{
    if (FVBR.Found)
        return FVBR.Frames;
    const int length = FrameLength();
    return FFrame.Found && length > 0 ? int((FMPEGEnd - FMPEGStart) / length) : 0;
}

double TMpegAudio::Duration() const
{
    if (!FFrame.Found)
        return 0;
    const int rate = SampleRate();
    if (FExactSamples > 0 && rate > 0)
        return double(FExactSamples) / rate;
    if (FVBR.Found && FVBR.Frames > 0)
        return rate > 0 ? double(Coefficient()) * FVBR.Frames * 8 / rate : 0;
    const int bitRate = TableBitRate();
    return bitRate > 0 ? double(FMPEGEnd - FMPEGStart) / bitRate / 1000 * 8 : 0;
}

qint64 TMpegAudio::Samples() const
{
    if (!FFrame.Found)
        return 0;
    const qint64 frames = FVBR.Found && FVBR.Frames > 0 ? FVBR.Frames : Frames();
    return qint64(Coefficient()) * 8 * frames;
}

bool TMpegAudio::Valid() const
{
    const int bitRate = BitRate();
    return FFrame.Found && bitRate >= 8 && bitRate <= 448 && Duration() >= 0.1;
}

double TMpegAudio::Ratio() const
{
    if (!Valid())
        return 0;
    const qint64 pcm = FFrame.ModeID == 3 ? Samples() * 2 + 44 : Samples() * 4 + 44;
    return double(FFileLength) / double(pcm) * 100;
}

uint8_t TMpegAudio::EncoderID() const
{
    if (!FFrame.Found)
        return 0;
    uint8_t id = 0;
    if (FVBR.Found) {
        if (FVBR.VendorID.startsWith("LAME"))
            id = 3;
        else if (FVBR.VendorID.startsWith("GOGO") || FVBR.VendorID.startsWith("MPGE"))
            id = 5;
        else if (FVBR.ID == "Xing")
            id = 1;
        if (FVBR.ID == "VBRI")
            id = 2;
        if (FVendorID.startsWith("LAME"))
            id = 3;
        return id;
    }
    id = FFrame.OriginalBit && FFrame.ProtectionBit ? 3 : 2;
    if (TableBitRate() <= 160 && FFrame.ModeID == 0)
        id = 4;
    if (FFrame.CopyrightBit && FFrame.OriginalBit && !FFrame.ProtectionBit)
        id = 1;
    if (FFrame.Xing && FFrame.OriginalBit)
        id = 1;
    if (FFrame.LayerID == 2)
        id = 7;
    if (FFrame.ModeID == 2 && FFrame.ProtectionBit)
        id = 6;
    if (FVendorID.startsWith("GOGO"))
        id = 5;
    if (FVendorID.startsWith("LAME"))
        id = 3;
    return id;
}

QString TMpegAudio::Encoder() const
{
    static const char* const names[] = {"Unknown", "Xing", "FhG", "LAME", "Blade", "GoGo", "Shine", "QDesign"};
    const uint8_t id = EncoderID();
    QString name = QString::fromLatin1(names[id < 8 ? id : 0]);
    if (id == 3) {
        const QByteArray s = FVBR.Found && !FVBR.VendorID.isEmpty() ? FVBR.VendorID : FVendorID;
        auto digit = [&](int i) { return s[i] >= '0' && s[i] <= '9'; };
        if (s.size() > 7 && digit(4) && s[5] == '.' && digit(6) && digit(7))
            name += QLatin1Char(' ') + QString::fromLatin1(s.mid(4, 4));
    }
    return name;
}
