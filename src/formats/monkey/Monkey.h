// Stream properties of Monkey's Audio files (old and new headers) and the tags such a file carries.
#pragma once

#include "formats/apev2/APEv2Tag.h"
#include "formats/id3v1/ID3v1.h"
#include "formats/id3v2/ID3v2Tag.h"

#include <QIODevice>
#include <QString>

#include <cstdint>

class TMonkey {
public:
    // The value of Valid: a readable header with bits, rate, samples and channels all above zero.
    bool LoadFromFile(const QString& fileName);
    // The same from a file the caller has open (a writer's edit), named FileName.
    bool LoadFromDevice(QIODevice& file, const QString& fileName);
    void ResetData();

    bool Valid() const { return FValid; }
    int Version() const { return FVersion; }
    const QString& VersionStr() const { return FVersionStr; }
    int Channels() const { return FChannels; }
    int SampleRate() const { return FSampleRate; }
    int Bits() const { return FBits; }
    uint32_t PeakLevel() const { return FPeakLevel; }
    double PeakLevelRatio() const { return FPeakLevelRatio; }
    int64_t TotalSamples() const { return FTotalSamples; }
    int Bitrate() const { return FBitrate; }        // kbit/s
    double Duration() const { return FDuration; }   // seconds
    int CompressionMode() const { return FCompressionMode; }
    const QString& CompressionModeStr() const { return FCompressionModeStr; }
    int FormatFlags() const { return FFormatFlags; }
    bool HasPeakLevel() const { return FHasPeakLevel; }
    bool HasSeekElements() const { return FHasSeekElements; }
    bool WavNotStored() const { return FWavNotStored; }
    int64_t FileSize() const { return FFileSize; }
    // Percent of the uncompressed size (with a 44-byte WAV header); 0 when not valid.
    double Ratio() const;
    // Where the stream header starts: after an ID3v2 tag, else 0.
    int64_t StreamStart() const { return FStreamStart; }
    bool HasID3v1() const { return FHasID3v1; }
    // What reading the APE tag gave (TTagStatus): a tag not read whole must not be saved.
    int APETagStatus() const { return FAPEStatus; }

    TAPEv2Tag& APEtag() { return FAPEtag; }
    const TAPEv2Tag& APEtag() const { return FAPEtag; }
    TID3v1& ID3v1() { return FID3v1; }
    TID3v2Tag& ID3v2() { return FID3v2; }

private:
    bool FValid = false;
    int FVersion = 0;
    QString FVersionStr;
    int FChannels = 0;
    int FSampleRate = 0;
    int FBits = 0;
    uint32_t FPeakLevel = 0;
    double FPeakLevelRatio = 0;
    int64_t FTotalSamples = 0;
    int FBitrate = 0;
    double FDuration = 0;
    int FCompressionMode = 0;
    QString FCompressionModeStr;
    int FFormatFlags = 0;
    bool FHasPeakLevel = false;
    bool FHasSeekElements = false;
    bool FWavNotStored = false;
    int64_t FFileSize = 0;
    int64_t FStreamStart = 0;
    bool FHasID3v1 = false;
    int FAPEStatus = 1;
    TAPEv2Tag FAPEtag;
    TID3v1 FID3v1;
    TID3v2Tag FID3v2;
};

// The name of a compression level: "Fast" for 1000 ... "BrainDead" for 6000, else the number.
QString MonkeyCompressionName(int mode);
