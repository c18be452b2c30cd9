// Reading the RIFF WAVE header, trimming in place, and scanning for silence at the ends.
#include "formats/wav/WavAudio.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 kScanBlock = 64LL * 1024;

QByteArray LE32Bytes(uint32_t v)
{
    QByteArray b;
    Bytes::AppendLE32(b, v);
    return b;
}

}   // namespace

QString WavFormatName(uint16_t formatTag)
{
    switch (formatTag) {
    case 1: return QStringLiteral("Windows PCM");
    case 2: return QStringLiteral("Microsoft ADPCM");
    case 6: return QStringLiteral("A-LAW");
    case 7: return QStringLiteral("MU-LAW");
    case 17: return QStringLiteral("DVI/IMA ADPCM");
    case 85: return QStringLiteral("MPEG Layer III");
    default: return QString();
    }
}

void TWAVfile::Reset()
{
    FValid = false;
    FFormatSize = 0;
    FFormatID = 0;
    FChannelNumber = 0;
    FSampleRate = FBytesPerSecond = 0;
    FBlockAlign = 0;
    FBitsPerSample = 0;
    FSampleNumber = FHeaderSize = FFileSize = FDataSize = 0;
    FFileName.clear();
    FAmountTrimBegin = FAmountTrimEnd = 0;
    FBitrate = 0;
    FID3v2.Clear();
}

bool TWAVfile::ReadFromFile(const QString& fileName, TPictureData pictures)
{
    Reset();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    return ReadFromDevice(file, fileName, pictures);
}

bool TWAVfile::ReadFromDevice(QIODevice& file, const QString& fileName, TPictureData pictures)
{
    Reset();
    FFileName = fileName;
    char h[36];
    const bool read = ReadExactly(file, 0, h, 36);
    const int tag = file.seek(0) ? FID3v2.LoadFromStream(file, pictures) : tsFileError;
    if (tag == tsDone || tag == tsUnsupportedVersion)
        FID3v2.FileName = fileName;
    if (!read)
        return false;
    const uint32_t formatSize = Bytes::LE32(h + 16);
    const qint64 realSize = file.size();

    // The data chunk usually follows "fmt " directly; other chunks (LIST from many encoders) are walked over.
    uint32_t dataSize = 0;
    qint64 headerSize = qint64(formatSize) + 28;
    qint64 pos = 20 + qint64(formatSize) + (formatSize & 1);
    bool found = false;
    for (int i = 0; i < 4096 && pos + 8 <= realSize; ++i) {
        char c[8];
        if (!ReadExactly(file, pos, c, 8))
            break;
        const uint32_t size = Bytes::LE32(c + 4);
        if (QByteArray(c, 4) == "data") {
            dataSize = size;
            headerSize = pos + 8;
            found = true;
            break;
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    if (!found && realSize > qint64(formatSize) + 24) {
        char c[4];
        if (ReadExactly(file, qint64(formatSize) + 24, c, 4))
            dataSize = Bytes::LE32(c);
    }

    const uint16_t channels = Bytes::LE16(h + 22);
    if (QByteArray(h, 4) != "RIFF" || QByteArray(h + 8, 4) != "WAVE" || QByteArray(h + 12, 4) != "fmt " ||
        channels == 0 || 20 + qint64(formatSize) > realSize)
        return true;
    FValid = true;
    FFormatSize = formatSize;
    FFormatID = Bytes::LE16(h + 20);
    FChannelNumber = uint8_t(channels);
    FSampleRate = Bytes::LE32(h + 24);
    FBytesPerSecond = Bytes::LE32(h + 28);
    FBlockAlign = Bytes::LE16(h + 32);
    FBitsPerSample = uint8_t(Bytes::LE16(h + 34));
    FDataSize = dataSize;
    FSampleNumber = FBlockAlign ? dataSize / FBlockAlign : 0;
    FFileSize = uint32_t(std::min<uint64_t>(uint64_t(Bytes::LE32(h + 4)) + 8, UINT32_MAX));
    FHeaderSize = uint32_t(std::min<qint64>(headerSize, FFileSize));
    FBitrate = FBytesPerSecond * 8.0 / 1000;
    return true;
}

QString TWAVfile::Format() const { return WavFormatName(FFormatID); }

QString TWAVfile::ChannelMode() const
{
    switch (FChannelNumber) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Multichannel");
    }
}

double TWAVfile::Duration() const
{
    if (!FValid)
        return 0;
    if (FSampleNumber != 0 && FSampleRate != 0)
        return double(FSampleNumber) / FSampleRate;
    if (FBytesPerSecond != 0)
        return (double(FFileSize) - FHeaderSize) / FBytesPerSecond;
    return 0;
}

double TWAVfile::Ratio() const
{
    if (!FValid)
        return 0;
    double samples = FSampleNumber;
    if (samples == 0 && FBytesPerSecond != 0)
        samples = (double(FFileSize) - FHeaderSize) / FBytesPerSecond * FSampleRate;
    return FFileSize / (samples * FBitsPerSample * FChannelNumber / 8 + 44) * 100;
}

bool TWAVfile::TrimFromBeginning(uint32_t samples)
{
    // The layout is read again under the edit's lock: another writer may have changed the file since.
    TFileEdit edit(FFileName);
    if (!edit.Open() || !ReadFromDevice(edit.Content(), edit.Path(), TPictureData::Skip))
        return false;
    if (!FValid || FBlockAlign == 0 || samples > FSampleNumber)
        return false;
    if (samples == 0)
        return true;
    QIODevice& file = edit.Content();
    const uint64_t cut = uint64_t(FBlockAlign) * samples;
    const uint64_t newFormatSize = uint64_t(FFormatSize) + cut;
    const qint64 newDataHeader = qint64(FHeaderSize) + qint64(cut) - 8;
    // Only the plain layout lets the "fmt " chunk swallow the old data header: data right after "fmt ", and an
    // even cut, since an odd-sized chunk is followed by a pad byte where the data header would have to stand.
    if ((cut & 1) || FHeaderSize != FFormatSize + 28 || ReadAt(file, FHeaderSize - 8, 4) != "data" ||
        newFormatSize > UINT32_MAX || newDataHeader + 8 > edit.Size())
        return false;
    edit.WriteAt(16, LE32Bytes(uint32_t(newFormatSize)));
    edit.WriteAt(FHeaderSize - 8, QByteArray(4, '\0'));
    edit.WriteAt(newDataHeader, "data" + LE32Bytes((FSampleNumber - samples) * FBlockAlign));
    if (!edit.Commit())
        return false;
    FFormatSize = uint32_t(newFormatSize);
    FSampleNumber -= samples;
    FDataSize = FSampleNumber * FBlockAlign;
    FHeaderSize = FFormatSize + 28;
    return true;
}

bool TWAVfile::TrimFromEnd(uint32_t samples)
{
    TFileEdit edit(FFileName);
    if (!edit.Open() || !ReadFromDevice(edit.Content(), edit.Path(), TPictureData::Skip))
        return false;
    if (!FValid || FBlockAlign == 0 || samples > FSampleNumber)
        return false;
    QIODevice& file = edit.Content();
    if (ReadAt(file, FHeaderSize - 8, 4) != "data")
        return false;
    const qint64 newData = qint64(FSampleNumber - samples) * FBlockAlign;
    const qint64 oldEnd = qint64(FHeaderSize) + FDataSize + (FDataSize & 1);
    const qint64 size = edit.Size();
    const qint64 trailing = size - oldEnd;
    qint64 newLength = FHeaderSize + newData;
    // A data chunk that claims more than the file holds (a cut-off file) would make the "trim" grow the file.
    if (newLength > size)
        return false;

    if (trailing <= 0) {
        edit.WriteAt(4, LE32Bytes(uint32_t(newLength - 8)));
        edit.WriteAt(FHeaderSize - 4, LE32Bytes(uint32_t(newData)));
        edit.Resize(newLength);
    } else {
        // Chunks after the audio (an "id3 " tag, LIST) are kept: the file is written anew around them.
        const bool pad = newData & 1;
        newLength += (pad ? 1 : 0) + trailing;
        QByteArray header = ReadAt(file, 0, FHeaderSize);
        if (header.size() != qsizetype(FHeaderSize))
            return false;
        Bytes::PutLE32(header.data() + 4, uint32_t(newLength - 8));
        Bytes::PutLE32(header.data() + FHeaderSize - 4, uint32_t(newData));
        if (!edit.BeginRewrite() || !edit.Append(header) || !edit.AppendCopy(FHeaderSize, newData) ||
            (pad && !edit.Append(QByteArray(1, '\0'))) || !edit.AppendCopy(oldEnd, trailing) || !edit.EndRewrite())
            return false;
    }
    if (!edit.Commit())
        return false;
    FSampleNumber -= samples;
    FDataSize = uint32_t(newData);
    FFileSize = uint32_t(newLength);
    return true;
}

void TWAVfile::FindSilence(bool fromBeginning, bool fromEnd)
{
    QFile file(FFileName);
    if (!OpenRegularFile(file))
        return;
    const qint64 size = file.size();
    if (fromBeginning) {
        FAmountTrimBegin = 0;
        bool done = false;
        for (qint64 pos = FHeaderSize; !done && pos + 4 <= size; pos += kScanBlock) {
            const QByteArray block = ReadAt(file, pos, std::min(kScanBlock, size - pos) & ~qint64(3));
            if (block.isEmpty())
                break;
            for (qsizetype i = 0; i + 4 <= block.size(); i += 4) {
                if (Bytes::LE32(block.constData() + i) != 0) {
                    done = true;
                    break;
                }
                ++FAmountTrimBegin;
            }
        }
    }
    if (fromEnd) {
        FAmountTrimEnd = 0;
        bool done = false;
        for (qint64 end = size; !done && end >= 4; end -= kScanBlock) {
            const qint64 length = std::min(kScanBlock, end) & ~qint64(3);
            const QByteArray block = ReadAt(file, end - length, length);
            if (block.size() != length || length == 0)
                break;
            for (qsizetype i = block.size() - 4; i >= 0; i -= 4) {
                if (Bytes::LE32(block.constData() + i) != 0) {
                    done = true;
                    break;
                }
                ++FAmountTrimEnd;
            }
        }
    }
}
