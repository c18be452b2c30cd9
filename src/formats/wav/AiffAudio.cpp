// Reading the "COMM" and "SSND" chunks of an AIFF / AIFF-C file and the ID3v2 tag it carries.
#include "formats/wav/AiffAudio.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// A damaged file of tiny chunks must not keep the listing reading forever.
constexpr int kMaxChunks = 4096;
constexpr qint64 kCommBytes = 18;             // channels, frames, bits, rate
constexpr qint64 kCommAifcBytes = 22 + 256;   // + compression type and its Pascal-string name

struct TAiffCodec {
    char Type[5];
    const char* Name;
    uint16_t Bits;           // stored bits of one sample; 0: the COMM bits rounded up to whole bytes
    uint16_t PacketFrames;   // packet codecs: sample frames in a packet, and the packet's bytes
    uint16_t PacketBytes;
    bool BytesPerChannel;   // the packet bytes are for each channel
};

const TAiffCodec kPlainAiff = {"NONE", "PCM", 0, 0, 0, false};

const TAiffCodec kCodecs[] = {
    kPlainAiff,
    {"twos", "PCM", 0, 0, 0, false},
    {"sowt", "PCM little-endian", 0, 0, 0, false},
    {"raw ", "PCM unsigned", 0, 0, 0, false},
    {"in24", "PCM", 24, 0, 0, false},
    {"in32", "PCM", 32, 0, 0, false},
    {"fl32", "32-bit float", 32, 0, 0, false},
    {"FL32", "32-bit float", 32, 0, 0, false},
    {"fl64", "64-bit float", 64, 0, 0, false},
    {"FL64", "64-bit float", 64, 0, 0, false},
    {"ulaw", "MU-LAW", 8, 0, 0, false},
    {"ULAW", "MU-LAW", 8, 0, 0, false},
    {"alaw", "A-LAW", 8, 0, 0, false},
    {"ALAW", "A-LAW", 8, 0, 0, false},
    // For these the frame count of "COMM" counts packets.
    {"ima4", "IMA ADPCM", 0, 64, 34, true},
    {"MAC3", "MACE 3:1", 0, 6, 2, true},
    {"MAC6", "MACE 6:1", 0, 6, 1, true},
    {"GSM ", "GSM 6.10", 0, 160, 33, false},
};

const TAiffCodec* FindCodec(bool aifc, const QByteArray& type)
{
    if (!aifc)
        return &kPlainAiff;
    const auto it =
        std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const TAiffCodec& c) { return type == c.Type; });
    return it == std::end(kCodecs) ? nullptr : it;
}

// An 80-bit IEEE 754 extended number: sign, 15-bit exponent, 64-bit mantissa with its integer bit stored
// (which some writers leave unnormalised). Integer rates have few significant bits, so the double is exact.
double ExtendedToDouble(const char* p)
{
    const uint16_t signExponent = Bytes::BE16(p);
    const uint64_t mantissa = Bytes::BE64(p + 2);
    const int exponent = signExponent & 0x7FFF;
    if ((signExponent & 0x8000) || exponent == 0x7FFF || mantissa == 0)
        return 0;
    return std::ldexp(double(mantissa), exponent - 16383 - 63);
}

bool Printable(const QByteArray& id)
{
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}   // namespace

void TAIFFfile::Reset()
{
    FValid = FAIFC = false;
    FCompressionType.clear();
    FCompressionName.clear();
    FChannelNumber = 0;
    FSampleRate = 0;
    FExactSampleRate = 0;
    FBitsPerSample = 0;
    FSampleNumber = 0;
    FAudioOffset = FAudioSize = FFileSize = 0;
    FFileName.clear();
    FID3v2.Clear();
}

bool TAIFFfile::ReadFromFile(const QString& fileName, TPictureData pictures)
{
    Reset();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    return ReadFromDevice(file, fileName, pictures);
}

bool TAIFFfile::ReadFromDevice(QIODevice& file, const QString& fileName, TPictureData pictures)
{
    Reset();
    FFileName = fileName;
    const int tag = file.seek(0) ? FID3v2.LoadFromStream(file, pictures) : tsFileError;
    if (tag == tsDone || tag == tsUnsupportedVersion)
        FID3v2.FileName = fileName;
    char h[12];
    if (!ReadExactly(file, 0, h, 12))
        return false;
    const qint64 realSize = file.size();
    FFileSize = realSize;
    const QByteArray formType(h + 8, 4);
    if (QByteArray(h, 4) != "FORM" || (formType != "AIFF" && formType != "AIFC"))
        return true;
    const bool aifc = formType == "AIFC";

    // Chunks may come in any order, and the walk goes on past the container's size to the end of the file:
    // some writers leave that size short.
    QByteArray comm;
    bool sound = false;
    qint64 pos = 12;
    for (int i = 0; i < kMaxChunks && pos + 8 <= realSize && (comm.isEmpty() || !sound); ++i) {
        char c[8];
        if (!ReadExactly(file, pos, c, 8))
            break;
        const QByteArray id(c, 4);
        const uint32_t size = Bytes::BE32(c + 4);
        const qint64 body = std::min<qint64>(size, realSize - pos - 8);
        if (id == "COMM" && comm.isEmpty()) {
            comm = ReadAt(file, pos + 8, std::min(body, aifc ? kCommAifcBytes : kCommBytes));
        } else if (id == "SSND" && !sound && body >= 8) {
            char s[4];
            if (!ReadExactly(file, pos + 8, s, 4))
                break;
            sound = true;
            const qint64 start = pos + 16 + qint64(Bytes::BE32(s));
            FAudioOffset = std::min(start, realSize);
            FAudioSize = std::max<qint64>(0, pos + 8 + body - start);
        }
        // A chunk running past the end of the file ends the walk here.
        pos += 8 + qint64(size) + (size & 1);
    }

    if (comm.size() < kCommBytes || Bytes::BE16(comm.constData()) == 0) {
        FAudioOffset = FAudioSize = 0;
        return true;
    }
    FValid = true;
    FAIFC = aifc;
    FChannelNumber = Bytes::BE16(comm.constData());
    FBitsPerSample = Bytes::BE16(comm.constData() + 6);
    const double rate = ExtendedToDouble(comm.constData() + 8);
    if (rate >= 1 && rate < 4294967295.5) {
        FExactSampleRate = rate;
        FSampleRate = uint32_t(std::llround(rate));
    }
    if (aifc && comm.size() >= 22) {
        FCompressionType = comm.mid(18, 4);
        if (comm.size() > 22)
            FCompressionName = QString::fromLatin1(comm.mid(23, uint8_t(comm[22])));
    }
    FSampleNumber = Bytes::BE32(comm.constData() + 2);
    if (const TAiffCodec* codec = FindCodec(FAIFC, FCompressionType); codec && codec->PacketFrames > 0)
        FSampleNumber *= codec->PacketFrames;
    return true;
}

QString TAIFFfile::Format() const
{
    if (!FValid)
        return QString();
    if (!FAIFC)
        return QStringLiteral("AIFF PCM");
    if (const TAiffCodec* codec = FindCodec(true, FCompressionType))
        return QStringLiteral("AIFF-C ") + QLatin1String(codec->Name);
    if (FCompressionType.size() == 4 && Printable(FCompressionType))
        return QStringLiteral("AIFF-C ") + QString::fromLatin1(FCompressionType).trimmed();
    return QStringLiteral("AIFF-C");
}

QString TAIFFfile::ChannelMode() const
{
    switch (FChannelNumber) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Multichannel");
    }
}

double TAIFFfile::Duration() const
{
    if (!FValid || FExactSampleRate <= 0)
        return 0;
    return double(FSampleNumber) / FExactSampleRate;
}

double TAIFFfile::Bitrate() const
{
    if (!FValid || FExactSampleRate <= 0)
        return 0;
    const TAiffCodec* codec = FindCodec(FAIFC, FCompressionType);
    if (codec && codec->PacketFrames > 0) {
        const double packetBytes = double(codec->PacketBytes) * (codec->BytesPerChannel ? FChannelNumber : 1);
        return FExactSampleRate / codec->PacketFrames * packetBytes * 8 / 1000;
    }
    if (codec) {
        // Samples are stored in whole bytes: 12-bit audio takes 16 bits.
        const double bits = codec->Bits ? codec->Bits : (FBitsPerSample + 7) / 8 * 8;
        return FExactSampleRate * FChannelNumber * bits / 1000;
    }
    // A codec we do not know: what the sound data holds over how long it plays.
    const double seconds = Duration();
    return seconds > 0 ? double(FAudioSize) * 8 / seconds / 1000 : 0;
}
