// Comment headers of Ogg Vorbis and Ogg Opus files: reading, the stream properties, pictures as
// "METADATA_BLOCK_PICTURE" fields, and writing the comment pages in place or through an atomic rewrite.
#pragma once

#include "formats/flac/FlacPicture.h"
#include "formats/flac/OggPages.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class TFileEdit;

enum TOggFormat { ofUnknown, ofVorbis, ofOpus };
enum TOpusTagFrameFormat { otffUnknown, otffText, otffCoverArt, otffBinary };

class TOpusTagFrame {
public:
    QByteArray Name;   // as stored: names match ignoring case
    TOpusTagFrameFormat Format = otffUnknown;
    QByteArray Stream;   // value bytes, UTF-8 for text
    int Index = 0;

    QString GetAsText() const;
    void SetAsText(const QString& text);
    QStringList GetAsList() const;
    void SetAsList(const QStringList& list);
    bool IsCoverArt() const { return Format == otffCoverArt; }
    void Clear();
    void Assign(const TOpusTagFrame& other) { *this = other; }
    int CalculateTotalFrameSize() const { return int(Name.size() + Stream.size() + 1); }
};

struct TOpusHeader {
    uint8_t BitstreamVersion = 0;
    uint8_t ChannelCount = 0;
    uint16_t PreSkip = 0;
    uint32_t SampleRate = 0;
    int16_t OutputGain = 0;
    uint8_t MappingFamily = 0;
};

struct TVorbisHeader {
    uint32_t BitstreamVersion = 0;
    uint8_t ChannelMode = 0;
    uint32_t SampleRate = 0;
    int32_t BitRateMaximal = 0;
    int32_t BitRateNominal = 0;
    int32_t BitRateMinimal = 0;
    uint8_t BlockSize = 0;
    uint8_t StopFlag = 0;
};

struct TFileInfo {
    TOggHeader FPage, SPage, LPage;
    TOpusHeader OpusParameters;
    TVorbisHeader VorbisParameters;
    qint64 FileSize = 0;
    qint64 ID3v2Size = 0;
    qint64 SPagePos = 0;    // start of the comment pages
    qint64 TagEndPos = 0;   // after the last page holding comment (and Vorbis setup) data
    int TagCount = 0;
    qint64 DataPageNumberStartsFrom = 0;
    bool Unusual = false;   // header pages shared with audio or another stream: read, never rewritten
};

class TOpusTag {
public:
    TOpusTag();

    void Clear();
    int Count() const { return int(Frames.size()); }
    void Assign(const TOpusTag& other) { *this = other; }

    int LoadFromFile(const QString& fileName);
    int LoadFromStream(QIODevice& tagStream);
    // Reading the content of a file opened elsewhere (an edit's), under its name.
    int LoadFromDevice(QIODevice& device, const QString& fileName);
    // Opens the file for one edit, saves into it and commits.
    int SaveToFile(const QString& fileName);
    // Runs the check program on the file Edit holds, then writes the comment pages into it; the caller
    // commits. Nothing is changed when it returns another status than tsDone.
    int SaveInto(TFileEdit& edit);
    // The writing step of SaveInto alone, without the check program.
    int WriteInto(TFileEdit& edit);
    // Why the last save failed, for LastWriteError.
    const QString& LastError() const { return FLastError; }

    // The returned item stays valid until the list of frames changes.
    TOpusTagFrame* AddFrame(const QByteArray& name);
    bool DeleteFrame(int frameIndex);
    bool DeleteFrameByName(const QByteArray& name);
    void DeleteAllFrames() { Frames.clear(); }
    // Index of the first field of Name, ignoring case, or -1.
    int FrameExists(const QByteArray& name) const;
    int FrameTypeCount(const QByteArray& name) const;
    void RemoveEmptyFrames();
    QString ReadFrameByNameAsText(const QByteArray& name) const;
    bool ReadFrameByNameAsList(const QByteArray& name, QStringList& list) const;
    void SetTextFrameText(const QByteArray& name, const QString& text);
    void SetListFrameText(const QByteArray& name, const QStringList& list);
    TOpusTagFrame* AddTextFrame(const QByteArray& name, const QString& text);
    // A text field at Index (0 ... Count()), before the one that stood there.
    TOpusTagFrame* InsertTextFrame(int index, const QByteArray& name, const QString& text);
    TOpusTagFrame* AddBinaryFrame(const QByteArray& name, const QByteArray& binary);
    bool SetBinaryFrame(int frameIndex, const QByteArray& binary);
    bool ReadBinaryFrame(int frameIndex, QByteArray& binary) const;

    bool AddPictureFrame(const QByteArray& picture, uint32_t pictureType, const QByteArray& mimeType,
                         const QString& description, uint32_t width, uint32_t height, uint32_t colorDepth,
                         uint32_t noOfColors);
    bool SetPictureFrame(int index, const QByteArray& picture, uint32_t pictureType, const QByteArray& mimeType,
                         const QString& description, uint32_t width, uint32_t height, uint32_t colorDepth,
                         uint32_t noOfColors);
    bool GetPictureFromFrame(int index, QByteArray& picture, TFlacTagCoverArtInfo& info) const;

    qint64 CalculateTotalFramesSize() const;
    qint64 CalculateTagSize(bool includePadding) const;
    QByteArray BuildTag(qint64 paddingSize) const;
    // Fits the Opus comment pages to TagSize bytes with a "PADDING" field where WritePadding allows;
    // true on an exact fit.
    bool AdjustPadding(qint64 tagSize);

    qint64 FID3v2Size = 0;
    qint64 FSamples = 0;
    qint64 FFileSize = 0;
    int FChannelModeID = 0;
    int FSampleRate = 0;
    int FBitRateNominal = 0;
    double FDuration = 0;
    int FBitRate = 0;
    QString FChannelMode;
    QString FileName;
    bool Loaded = false;
    // The comment list was damaged (a length past the end of its packet, a count that cannot fit) and the
    // fields after the damage were lost: the tag is not savable.
    bool CommentsDamaged = false;
    qint64 CommentsStoppedAt = 0;   // where in the comment packet reading stopped
    QList<TOpusTagFrame> Frames;
    TFileInfo Info;
    QString VendorString;
    QByteArray FirstOGGPage;
    bool WritePadding = false;
    qint64 PaddingSize = 2048;
    TOggFormat Format = ofUnknown;
    QByteArray VorbisData;   // the whole setup packet of a Vorbis stream
    // The check program saving runs first; beside the application unless a caller points elsewhere.
    QString HelperPath;

private:
    int GetInfo(QIODevice& stream);
    void ReadStreamProperties(QIODevice& stream);
    void Renumber();
    int CheckSavable(const TFileEdit& edit);
    int Fail(int status, const QString& text);

    QString FLastError;
};

// The file name of the check program that ships beside the application.
QString OggCheckProgramName();
