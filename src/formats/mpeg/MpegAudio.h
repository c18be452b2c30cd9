// Stream properties of an MP3 file (MPEG-1, 2 and 2.5, layers I to III): the first frame after the ID3v2
// tag, a Xing or VBRI header in it, the encoder's signature, and the values derived from them.
#pragma once

#include "formats/id3v1/ID3v1.h"
#include "formats/id3v2/ID3v2Tag.h"

#include <QIODevice>
#include <QString>

#include <cstdint>

struct FrameData {
    bool Found = false;
    qint64 Position = 0;
    uint16_t Size = 0;
    bool Xing = false;       // the six bytes after the header are all zero
    uint8_t Data[4] = {};    // the header as stored
    uint8_t VersionID = 1;   // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    uint8_t LayerID = 0;     // 1 layer III, 2 layer II, 3 layer I
    bool ProtectionBit = false;
    uint16_t BitRateID = 0;
    uint16_t SampleRateID = 3;
    bool PaddingBit = false;
    bool PrivateBit = false;
    uint8_t ModeID = 4;   // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint8_t ModeExtensionID = 4;
    bool CopyrightBit = false;
    bool OriginalBit = false;
    uint8_t EmphasisID = 2;
};

struct VBRData {
    bool Found = false;
    QByteArray ID;   // "Xing" or "VBRI"
    int Frames = 0;
    int Bytes = 0;
    uint8_t Scale = 0;
    QByteArray VendorID;
};

class TMpegAudio {
public:
    TMpegAudio() { ResetData(); }

    // False only when the file cannot be opened or read; True, with the properties reset, when it holds no
    // MPEG audio frame.
    bool ReadFromFile(const QString& fileName, TPictureData pictures = TPictureData::Load);
    // The same from a file the caller has open (a writer's edit), named FileName.
    bool ReadFromDevice(QIODevice& file, const QString& fileName, TPictureData pictures = TPictureData::Load);

    qint64 FileLength() const { return FFileLength; }
    const FrameData& Frame() const { return FFrame; }
    const VBRData& VBR() const { return FVBR; }
    TID3v1& ID3v1() { return FID3v1; }
    TID3v2Tag& ID3v2() { return FID3v2; }
    QString Version() const;
    QString Layer() const;
    uint16_t BitRate() const;
    uint16_t SampleRate() const;
    QString ChannelMode() const;
    QString Emphasis() const;
    int Frames() const;
    // Seconds of decoded sound: the LAME header's frame count less its encoder delay and padding when the
    // file has one, else from the frame count or the size.
    double Duration() const;
    // The samples a decoder gives after removing the encoder's delay and padding; -1 without a LAME header
    // (lame, or ffmpeg's "Lavf"/"Lavc") that says both.
    qint64 ExactSamples() const { return FExactSamples; }
    uint8_t EncoderID() const;
    QString Encoder() const;
    bool Valid() const;
    qint64 Samples() const;
    double Ratio() const;
    qint64 MPEGStart() const { return FMPEGStart; }
    qint64 MPEGEnd() const { return FMPEGEnd; }
    const QByteArray& VendorID() const { return FVendorID; }

    static constexpr int kBufferSize = 3458;

private:
    void ResetData();
    bool FindFrame(const uint8_t* buffer, qint64 bufferOffset);
    QByteArray FindVendorID(const uint8_t* buffer, int size) const;
    void ReadGapless(const uint8_t* header);
    int Coefficient() const;
    int FrameLength() const;
    uint16_t TableBitRate() const;

    qint64 FFileLength = 0;
    QByteArray FVendorID;
    VBRData FVBR;
    FrameData FFrame;
    qint64 FMPEGStart = 0;
    qint64 FMPEGEnd = 0;
    qint64 FExactSamples = -1;
    TID3v1 FID3v1;
    TID3v2Tag FID3v2;
};
