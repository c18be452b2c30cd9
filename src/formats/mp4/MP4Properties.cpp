#include "formats/mp4/MP4Properties.h"

#include "formats/mp4/MP4Boxes.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"

#include <cmath>
#include <cstring>

namespace {

// Header boxes are small; a larger one is damage, not data.
constexpr qint64 kMaxHeaderBox = 1 << 20;

class TBitReader {
public:
    explicit TBitReader(const QByteArray& bytes) : FBytes(bytes) {}
    uint32_t Read(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            const qsizetype byte = FBit >> 3;
            const int bit = byte < FBytes.size() ? (Bytes::U8(FBytes.constData() + byte) >> (7 - (FBit & 7))) & 1 : 0;
            value = value << 1 | uint32_t(bit);
            ++FBit;
        }
        return value;
    }

private:
    const QByteArray& FBytes;
    qsizetype FBit = 0;
};

int AacRate(TBitReader& bits)
{
    static const int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
    const uint32_t index = bits.Read(4);
    if (index == 15)
        return int(bits.Read(24));
    return index < 13 ? rates[index] : 0;
}

// MPEG-4 descriptors carry their length in 1 to 4 bytes of 7 bits.
bool ReadDescriptor(const QByteArray& b, qsizetype& at, int& tag, qsizetype& length)
{
    if (at >= b.size())
        return false;
    tag = Bytes::U8(b.constData() + at++);
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= b.size())
            return false;
        const uint8_t byte = Bytes::U8(b.constData() + at++);
        length = length << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return length <= b.size() - at;
}

// The AAC object type and AudioSpecificConfig of an "esds" body (after version/flags).
bool ParseEsds(const QByteArray& b, int& objectType, QByteArray& config)
{
    qsizetype at = 4;
    int tag = 0;
    qsizetype length = 0;
    if (!ReadDescriptor(b, at, tag, length) || tag != 0x03 || length < 3)
        return false;
    const qsizetype esEnd = at + length;
    const uint8_t flags = Bytes::U8(b.constData() + at + 2);
    at += 3;
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40) {
        if (at >= esEnd)
            return false;
        at += 1 + Bytes::U8(b.constData() + at);
    }
    if (flags & 0x20)
        at += 2;
    if (at >= esEnd || !ReadDescriptor(b, at, tag, length) || tag != 0x04 || length < 13)
        return false;
    objectType = Bytes::U8(b.constData() + at);
    const qsizetype dcEnd = at + length;
    at += 13;
    if (at < dcEnd && ReadDescriptor(b, at, tag, length) && tag == 0x05 && at + length <= dcEnd)
        config = b.mid(at, length);
    return true;
}

struct TTrack {
    TMP4Codec Codec = mcNone;
    int SampleRate = 0;
    int Channels = 0;
    double MediaSeconds = 0;
    uint64_t PresentedTicks = 0;   // tkhd, in the movie's time scale
};

bool ReadAudioEntry(TMP4Source& s, const TMP4Box& entry, TTrack& track)
{
    const QByteArray head = s.ReadBytes(entry.Body(), qMin<qint64>(entry.BodySize(), 64));
    if (head.size() < 28)
        return false;
    const int version = Bytes::BE16(head.constData() + 8);
    track.Channels = Bytes::BE16(head.constData() + 16);
    track.SampleRate = Bytes::BE16(head.constData() + 24);
    qint64 children = entry.Body() + 28;
    if (version == 1) {
        children += 16;
    } else if (version == 2 && head.size() >= 64) {
        double rate = 0;
        const uint64_t bits = Bytes::BE64(head.constData() + 32);
        static_assert(sizeof rate == sizeof bits);
        std::memcpy(&rate, &bits, sizeof rate);
        track.SampleRate = std::isfinite(rate) && rate > 0 && rate < 1e7 ? int(rate) : 0;
        track.Channels = int(Bytes::BE32(head.constData() + 40) & 0xFFFF);
        children += 36;
    }
    TMP4Box box;
    if (entry.Is("alac")) {
        if (!FindBox(s, children, entry.End(), "alac", box) || box.BodySize() < 28)
            return false;
        const QByteArray c = s.ReadBytes(box.Body(), 28);
        if (c.size() < 28)
            return false;
        track.Channels = Bytes::U8(c.constData() + 13);
        track.SampleRate = int(Bytes::BE32(c.constData() + 24) & 0x7FFFFFFF);
        track.Codec = mcALAC;
        return true;
    }
    if (!entry.Is("mp4a"))
        return false;
    TMP4Box wave;
    if (!FindBox(s, children, entry.End(), "esds", box) &&
        !(FindBox(s, children, entry.End(), "wave", wave) && FindBox(s, wave.Body(), wave.End(), "esds", box)))
        return false;
    if (box.BodySize() > kMaxHeaderBox)
        return false;
    int objectType = 0;
    QByteArray config;
    if (!ParseEsds(s.ReadBytes(box.Body(), box.BodySize()), objectType, config))
        return false;
    if (objectType != 0x40 && objectType != 0x66 && objectType != 0x67 && objectType != 0x68)
        return false;
    if (!config.isEmpty()) {
        TBitReader bits(config);
        int type = int(bits.Read(5));
        if (type == 31)
            type = 32 + int(bits.Read(6));
        int rate = AacRate(bits);
        const int layout = int(bits.Read(4));
        if (type == 5 || type == 29) {   // SBR (and parametric stereo) double the rate of the core
            const int extended = AacRate(bits);
            if (extended > 0)
                rate = extended;
        }
        if (rate > 0)
            track.SampleRate = rate;
        if (layout >= 1 && layout <= 6)
            track.Channels = layout;
        else if (layout == 7)
            track.Channels = 8;
        if (type == 29 && track.Channels == 1)
            track.Channels = 2;
    }
    track.Codec = mcAAC;
    return true;
}

// Movie/media headers: times, scale, duration. Track headers: times, track id, reserved, duration (in the
// movie's scale). Version 1 widens the times and the duration to 64 bits.
bool ReadTimes(TMP4Source& s, const TMP4Box& box, uint32_t& scale, uint64_t& duration, bool trackHeader)
{
    const QByteArray b = s.ReadBytes(box.Body(), qMin<qint64>(box.BodySize(), 40));
    if (b.size() < 4)
        return false;
    const bool wide = Bytes::U8(b.constData()) == 1;
    const char* p = b.constData() + 4;
    if (trackHeader) {
        if (b.size() < (wide ? 36 : 24))
            return false;
        scale = 0;
        duration = wide ? Bytes::BE64(p + 24) : Bytes::BE32(p + 16);
        if (duration == (wide ? ~uint64_t(0) : 0xFFFFFFFFu))   // "unknown"
            duration = 0;
    } else {
        if (b.size() < (wide ? 32 : 20))
            return false;
        scale = Bytes::BE32(p + (wide ? 16 : 8));
        duration = wide ? Bytes::BE64(p + 20) : Bytes::BE32(p + 12);
    }
    return true;
}

bool ReadTrack(TMP4Source& s, const TMP4Box& trak, TTrack& track)
{
    TMP4Box mdia, hdlr, mdhd, minf, stbl, stsd, tkhd, entry;
    if (!FindBox(s, trak.Body(), trak.End(), "mdia", mdia) || !FindBox(s, mdia.Body(), mdia.End(), "hdlr", hdlr))
        return false;
    const QByteArray handler = s.ReadBytes(hdlr.Body() + 8, 4);
    if (handler != "soun")
        return false;
    if (!FindBox(s, mdia.Body(), mdia.End(), "minf", minf) || !FindBox(s, minf.Body(), minf.End(), "stbl", stbl) ||
        !FindBox(s, stbl.Body(), stbl.End(), "stsd", stsd) || !ReadBox(s, stsd.Body() + 8, stsd.End(), entry) ||
        !ReadAudioEntry(s, entry, track))
        return false;
    uint32_t scale = 0;
    uint64_t duration = 0;
    if (FindBox(s, mdia.Body(), mdia.End(), "mdhd", mdhd) && ReadTimes(s, mdhd, scale, duration, false) && scale > 0)
        track.MediaSeconds = double(duration) / scale;
    if (FindBox(s, trak.Body(), trak.End(), "tkhd", tkhd))
        ReadTimes(s, tkhd, scale, track.PresentedTicks, true);
    return true;
}

// The samples an iTunes-style encoder's "iTunSMPB" item names (" 00000000 DELAY PADDING COUNT ..." in hex): what
// a decoder gives once the priming and the padding are dropped; 0 without the item.
qint64 ITunesSampleCount(TMP4Source& s, const TMP4Box& moov)
{
    TMP4Box udta, meta, ilst, item;
    if (!FindBox(s, moov.Body(), moov.End(), "udta", udta) || !FindBox(s, udta.Body(), udta.End(), "meta", meta) ||
        !FindBox(s, MetaChildren(s, meta), meta.End(), "ilst", ilst))
        return 0;
    for (qint64 at = ilst.Body(); ReadBox(s, at, ilst.End(), item); at = item.End()) {
        TMP4Box name, data;
        if (!item.Is("----") || item.BodySize() > kMaxHeaderBox || !FindBox(s, item.Body(), item.End(), "name", name) ||
            name.BodySize() < 4 || s.ReadBytes(name.Body() + 4, name.BodySize() - 4) != "iTunSMPB" ||
            !FindBox(s, item.Body(), item.End(), "data", data) || data.BodySize() < 8)
            continue;
        const QList<QByteArray> fields = s.ReadBytes(data.Body() + 8, data.BodySize() - 8).simplified().split(' ');
        bool ok = false;
        const qint64 count = fields.size() > 3 ? fields[3].toLongLong(&ok, 16) : 0;
        return ok && count > 0 ? count : 0;
    }
    return 0;
}

bool ReadProperties(TMP4Source& s, TMP4Properties& properties)
{
    properties = TMP4Properties();
    TMP4Box moov, box;
    if (!FindBox(s, 0, s.Size(), "moov", moov, true))
        return false;
    uint32_t movieScale = 0;
    uint64_t movieDuration = 0;
    if (FindBox(s, moov.Body(), moov.End(), "mvhd", box))
        ReadTimes(s, box, movieScale, movieDuration, false);
    for (qint64 at = moov.Body(); ReadBox(s, at, moov.End(), box); at = box.End()) {
        TTrack track;
        if (!box.Is("trak") || !ReadTrack(s, box, track))
            continue;
        properties.Codec = track.Codec;
        properties.SampleRate = track.SampleRate;
        properties.Channels = track.Channels;
        // The track header's time is what plays (encoder delay and padding cut by the edit list).
        properties.Duration = movieScale > 0 && track.PresentedTicks > 0 ? double(track.PresentedTicks) / movieScale
                                                                         : track.MediaSeconds;
        if (properties.Duration <= 0 && movieScale > 0)
            properties.Duration = double(movieDuration) / movieScale;
        // The track's time counts whole AAC frames; the encoder's own count of its samples is exact.
        // A count that does not fit the media (an item copied from another file) is not this file's.
        const qint64 samples = ITunesSampleCount(s, moov);
        const double media = track.MediaSeconds * track.SampleRate;
        if (samples > 0 && track.SampleRate > 0 &&
            (media <= 0 || (double(samples) <= media + 1 && double(samples) >= media - 8192)))
            properties.Duration = double(samples) / track.SampleRate;
        properties.FileSize = s.Size();
        return true;
    }
    return false;
}

}   // namespace

bool ReadMP4PropertiesFromFile(const QString& fileName, TMP4Properties& properties)
{
    properties = TMP4Properties();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    TMP4FileSource source(file);
    return ReadProperties(source, properties);
}

QString MP4AudioProblem(TMP4Source& source)
{
    if (source.Size() == 0)
        return QStringLiteral("the file is empty");
    TMP4Box box, moov;
    if (!ReadBox(source, 0, source.Size(), box, true) || !box.Is("ftyp"))
        return QStringLiteral("not an MP4 file: it does not start with \"ftyp\"");
    if (!FindBox(source, 0, source.Size(), "moov", moov, true))
        return QStringLiteral("no MP4 audio in the file: no readable \"moov\" atom");
    bool sound = false;
    TMP4Box trak, mdia, hdlr;
    for (qint64 at = moov.Body(); !sound && ReadBox(source, at, moov.End(), trak); at = trak.End())
        sound = trak.Is("trak") && FindBox(source, trak.Body(), trak.End(), "mdia", mdia) &&
                FindBox(source, mdia.Body(), mdia.End(), "hdlr", hdlr) &&
                source.ReadBytes(hdlr.Body() + 8, 4) == "soun";
    if (!sound)
        return QStringLiteral("no MP4 audio in the file: the movie has no sound track");
    if (!FindBox(source, 0, source.Size(), "mdat", box, true) || box.BodySize() <= 0)
        return QStringLiteral("no MP4 audio in the file: no media data (\"mdat\")");
    return {};
}

bool ReadMP4PropertiesFromSource(TMP4Source& source, TMP4Properties& properties)
{
    return ReadProperties(source, properties);
}

bool ReadMP4PropertiesFromBytes(const QByteArray& bytes, TMP4Properties& properties)
{
    TMP4MemorySource source(bytes);
    return ReadProperties(source, properties);
}

int MP4BitRate(qint64 fileSize, double duration)
{
    if (!(duration > 0))
        return 0;
    const double rate = std::nearbyint(double(fileSize) / (duration * 125.0) + 0.5);
    return rate < 0 || rate > 2147483647.0 ? 0 : int(rate);
}
