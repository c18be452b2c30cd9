// Reading the Monkey's Audio header: the old layout before 3.98, the descriptor and header from 3.98 on.
#include "formats/monkey/Monkey.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// Bytes of an ID3v2 tag at the start of the file (header, body and footer), or 0.
int64_t Id3v2Size(QIODevice& file)
{
    char h[10];
    if (!ReadExactly(file, 0, h, 10) || h[0] != 'I' || h[1] != 'D' || h[2] != '3')
        return 0;
    if (uint8_t(h[3]) == 0xFF || uint8_t(h[4]) == 0xFF)
        return 0;
    for (int i = 6; i < 10; ++i)
        if (uint8_t(h[i]) & 0x80)
            return 0;
    const bool footer = (uint8_t(h[5]) & 0x10) != 0;
    return 10 + int64_t(Bytes::SynchSafe32(h + 6)) + (footer ? 10 : 0);
}

}   // namespace

QString MonkeyCompressionName(int mode)
{
    static const char* const names[] = {"Unknown", "Fast", "Normal", "High", "Extra High", "Insane", "BrainDead"};
    if (mode >= 0 && mode <= 6000 && mode % 1000 == 0)
        return QString::fromLatin1(names[mode / 1000]);
    return QString::number(mode);
}

void TMonkey::ResetData()
{
    FValid = false;
    FVersion = 0;
    FVersionStr.clear();
    FChannels = FSampleRate = FBits = 0;
    FPeakLevel = 0;
    FPeakLevelRatio = 0;
    FTotalSamples = 0;
    FBitrate = 0;
    FDuration = 0;
    FCompressionMode = 0;
    FCompressionModeStr.clear();
    FFormatFlags = 0;
    FHasPeakLevel = FHasSeekElements = FWavNotStored = false;
    FFileSize = 0;
    FStreamStart = 0;
    FHasID3v1 = false;
    FAPEStatus = 1;
    FAPEtag.Clear();
    FID3v1.ResetData();
    FID3v2.Clear();
}

bool TMonkey::LoadFromFile(const QString& fileName)
{
    ResetData();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    return LoadFromDevice(file, fileName);
}

bool TMonkey::LoadFromDevice(QIODevice& file, const QString& fileName)
{
    ResetData();
    FFileSize = file.size();
    FAPEStatus = FAPEtag.LoadFromStream(file);
    if (FAPEStatus == tsDone || FAPEStatus == tsUnsupportedVersion)
        FAPEtag.FileName = fileName;
    FID3v1.ReadFromFile(file);
    if (file.seek(0)) {
        const int v2 = FID3v2.LoadFromStream(file);
        if (v2 == tsDone || v2 == tsUnsupportedVersion)
            FID3v2.FileName = fileName;
    }
    // A "TAG" inside an APE tag that ends the file (a value, or the "APETAGEX" of a tag 131 bytes long) is
    // no ID3v1 tag.
    FHasID3v1 = FFileSize >= 128 && ReadAt(file, FFileSize - 128, 3) == "TAG" &&
                ReadAt(file, FFileSize - 32, 8) != "APETAGEX" &&
                (FFileSize < 131 || ReadAt(file, FFileSize - 131, 8) != "APETAGEX");
    FStreamStart = Id3v2Size(file);
    int64_t tagBytes = (FHasID3v1 ? 128 : 0) + FStreamStart;
    if (FAPEtag.Loaded)
        tagBytes += int64_t(FAPEtag.Size) + ((FAPEtag.Flags & 0x80000000u) ? 32 : 0);

    char id[6];
    if (!ReadExactly(file, FStreamStart, id, 6) || QByteArray(id, 4) != "MAC ")
        return false;
    FVersion = Bytes::LE16(id + 4);
    FVersionStr = QString::asprintf("%.2f", FVersion / 1000.0);

    int64_t totalFrames = 0;
    int64_t finalFrameBlocks = 0;
    int64_t blocksPerFrame = 0;
    if (FVersion < 3980) {
        char h[30];
        if (!ReadExactly(file, FStreamStart + 6, h, 30))
            return false;
        FCompressionMode = Bytes::LE16(h);
        FFormatFlags = Bytes::LE16(h + 2);
        FChannels = Bytes::LE16(h + 4);
        FSampleRate = int(Bytes::LE32(h + 6));
        totalFrames = Bytes::LE32(h + 18);
        finalFrameBlocks = Bytes::LE32(h + 22);
        FBits = (FFormatFlags & 1) ? 8 : (FFormatFlags & 8) ? 24 : 16;
        FHasPeakLevel = FFormatFlags & 4;
        FHasSeekElements = FFormatFlags & 16;
        FWavNotStored = FFormatFlags & 32;
        if (FHasPeakLevel) {
            FPeakLevel = Bytes::LE32(h + 26);
            FPeakLevelRatio = FPeakLevel / std::pow(2.0, FBits) / 2 * 100;
        }
        if (FVersion >= 3950)
            blocksPerFrame = 294912;
        else if (FVersion >= 3900 || (FVersion >= 3800 && FCompressionMode == 4000))
            blocksPerFrame = 73728;
        else
            blocksPerFrame = 9216;
    } else {
        char d[46];
        if (!ReadExactly(file, FStreamStart + 6, d, 46))
            return false;
        const uint32_t descriptorBytes = Bytes::LE32(d + 2);
        const uint32_t headerBytes = Bytes::LE32(d + 6);
        int64_t headerAt = FStreamStart + 52;
        if (descriptorBytes > 52)
            headerAt += descriptorBytes - 52;
        const int want = int(std::min<uint32_t>(headerBytes, 24));
        char h[24] = {};
        if (!ReadExactly(file, headerAt, h, want))
            return false;
        FCompressionMode = Bytes::LE16(h);
        FFormatFlags = Bytes::LE16(h + 2);
        blocksPerFrame = Bytes::LE32(h + 4);
        finalFrameBlocks = Bytes::LE32(h + 8);
        totalFrames = Bytes::LE32(h + 12);
        FBits = Bytes::LE16(h + 16);
        FChannels = Bytes::LE16(h + 18);
        FSampleRate = int(Bytes::LE32(h + 20));
    }
    if (totalFrames > 0)
        FTotalSamples = int64_t(uint64_t(totalFrames - 1) * uint64_t(blocksPerFrame) + uint64_t(finalFrameBlocks));
    FCompressionModeStr = MonkeyCompressionName(FCompressionMode);
    if (FSampleRate > 0)
        FDuration = double(FTotalSamples) / FSampleRate;
    if (FDuration > 0) {
        const double kbps = double(FFileSize - tagBytes) * 8 / 1000 / FDuration;
        FBitrate = kbps > 0 && kbps < 2e9 ? int(std::lround(kbps)) : 0;
    }
    FValid = FBits > 0 && FSampleRate > 0 && FTotalSamples > 0 && FChannels > 0;
    return FValid;
}

double TMonkey::Ratio() const
{
    if (!FValid)
        return 0;
    const double raw = double(FTotalSamples) * FChannels * FBits / 8 + 44;
    return double(FFileSize) / raw * 100;
}
