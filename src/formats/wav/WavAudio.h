// Properties of uncompressed RIFF WAVE files, trimming samples from either end, finding silence, and the
// file's ID3v2 tag ("id3 " chunk).
#pragma once

#include "formats/id3v2/ID3v2Tag.h"

#include <QIODevice>
#include <QString>

#include <cstdint>

class TWAVfile {
public:
    // True when the file could be opened and its first bytes read, even if they are no valid header.
    bool ReadFromFile(const QString& fileName, TPictureData pictures = TPictureData::Load);
    // The same from a file the caller has open (a writer's edit), named FileName.
    bool ReadFromDevice(QIODevice& file, const QString& fileName, TPictureData pictures = TPictureData::Load);
    // Drop the first or last Samples sample frames of the file last read. Refused (false, file untouched)
    // for a number beyond the samples there are or a header we cannot change safely.
    bool TrimFromBeginning(uint32_t samples);
    bool TrimFromEnd(uint32_t samples);
    // Counts zero 32-bit words after the header and before the end into AmountTrimBegin / AmountTrimEnd.
    void FindSilence(bool fromBeginning, bool fromEnd);

    bool Valid() const { return FValid; }
    uint32_t FormatSize() const { return FFormatSize; }
    uint16_t FormatID() const { return FFormatID; }
    QString Format() const;
    uint8_t ChannelNumber() const { return FChannelNumber; }
    QString ChannelMode() const;
    uint32_t SampleRate() const { return FSampleRate; }
    uint32_t BytesPerSecond() const { return FBytesPerSecond; }
    uint16_t BlockAlign() const { return FBlockAlign; }
    uint8_t BitsPerSample() const { return FBitsPerSample; }
    uint32_t HeaderSize() const { return FHeaderSize; }
    uint32_t FileSize() const { return FFileSize; }
    double Duration() const;   // seconds
    uint32_t SampleNumber() const { return FSampleNumber; }
    double Ratio() const;   // percent
    uint32_t AmountTrimBegin() const { return FAmountTrimBegin; }
    uint32_t AmountTrimEnd() const { return FAmountTrimEnd; }
    double Bitrate() const { return FBitrate; }   // kbit/s
    const QString& FileName() const { return FFileName; }
    TID3v2Tag& ID3v2() { return FID3v2; }

private:
    void Reset();

    bool FValid = false;
    uint32_t FFormatSize = 0;
    uint16_t FFormatID = 0;
    uint8_t FChannelNumber = 0;
    uint32_t FSampleRate = 0;
    uint32_t FBytesPerSecond = 0;
    uint16_t FBlockAlign = 0;
    uint8_t FBitsPerSample = 0;
    uint32_t FSampleNumber = 0;
    uint32_t FHeaderSize = 0;
    uint32_t FFileSize = 0;
    uint32_t FDataSize = 0;
    QString FFileName;
    uint32_t FAmountTrimBegin = 0;
    uint32_t FAmountTrimEnd = 0;
    double FBitrate = 0;
    TID3v2Tag FID3v2;
};

// The name of a WAVE format tag: "Windows PCM" for 1 ..., empty for unknown ones.
QString WavFormatName(uint16_t formatTag);
