// Properties of AIFF and AIFF-C files (the big-endian "FORM" container) and the file's ID3v2 tag ("ID3 "
// chunk).
#pragma once

#include "formats/id3v2/ID3v2Tag.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>

class TAIFFfile {
public:
    // True when the file could be opened and its first 12 bytes read, even if they are no AIFF header.
    bool ReadFromFile(const QString& fileName, TPictureData pictures = TPictureData::Load);
    // The same from a device the caller has open (a writer's edit), named FileName.
    bool ReadFromDevice(QIODevice& file, const QString& fileName, TPictureData pictures = TPictureData::Load);

    // A "FORM" of type "AIFF" or "AIFC" with a "COMM" chunk naming at least one channel.
    bool Valid() const { return FValid; }
    bool IsAIFC() const { return FAIFC; }
    // AIFF-C only: the four-character compression type ("NONE", "sowt", "fl32"...) and its stored name;
    // both empty for plain AIFF.
    const QByteArray& CompressionType() const { return FCompressionType; }
    const QString& CompressionName() const { return FCompressionName; }
    // "AIFF PCM", "AIFF-C PCM little-endian", "AIFF-C 32-bit float"...; empty when not valid.
    QString Format() const;
    uint16_t ChannelNumber() const { return FChannelNumber; }
    QString ChannelMode() const;
    // Rounded to whole hertz; 0 when the stored rate is no usable number.
    uint32_t SampleRate() const { return FSampleRate; }
    double ExactSampleRate() const { return FExactSampleRate; }
    uint16_t BitsPerSample() const { return FBitsPerSample; }
    // Sample frames; for packet codecs (IMA ADPCM, MACE, GSM) the stored packet count times the frames of a packet.
    uint64_t SampleNumber() const { return FSampleNumber; }
    double Duration() const;   // seconds
    double Bitrate() const;    // kbit/s of the stored audio
    // The first byte of the sound data and how many of its bytes the file holds.
    qint64 AudioOffset() const { return FAudioOffset; }
    qint64 AudioSize() const { return FAudioSize; }
    qint64 FileSize() const { return FFileSize; }
    const QString& FileName() const { return FFileName; }
    TID3v2Tag& ID3v2() { return FID3v2; }

private:
    void Reset();

    bool FValid = false;
    bool FAIFC = false;
    QByteArray FCompressionType;
    QString FCompressionName;
    uint16_t FChannelNumber = 0;
    uint32_t FSampleRate = 0;
    double FExactSampleRate = 0;
    uint16_t FBitsPerSample = 0;
    uint64_t FSampleNumber = 0;
    qint64 FAudioOffset = 0;
    qint64 FAudioSize = 0;
    qint64 FFileSize = 0;
    QString FFileName;
    TID3v2Tag FID3v2;
};
