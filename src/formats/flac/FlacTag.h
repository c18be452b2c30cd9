// FLAC metadata of native FLAC and Ogg FLAC files: STREAMINFO properties, Vorbis comments, PICTURE blocks,
// and every other block kept byte for byte. Writing fits the padding in place or rebuilds atomically.
#pragma once

#include "formats/toolkit/ReadDepth.h"
#include "formats/flac/FlacPicture.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TFileEdit;

enum TFlacStreamType { fstUnknown, fstNativeFlac, fstOggFlac };
enum TVorbisCommentFormat { vcfUnknown, vcfText, vcfBinary };

class TFlacTag;

class TVorbisComment {
public:
    QByteArray Name;   // as stored: names match ignoring case
    TVorbisCommentFormat Format = vcfUnknown;
    QByteArray Stream;   // value bytes, UTF-8
    int Index = 0;
    TFlacTag* Parent = nullptr;

    QString GetAsText() const;
    // An empty text deletes this comment from its tag, and this object with it.
    void SetAsText(const QString& text);
    void SetAsList(const QStringList& list);
    bool GetAsList(QStringList& list) const;
    void Delete();
    void Clear();
    void Assign(const TVorbisComment& other);
    int CalculateTotalFrameSize() const { return int(Name.size() + Stream.size() + 1); }
};

struct TMetaData {
    QByteArray MetaDataBlockHeader;   // the 4 header bytes as read
    QByteArray Data;
    int BlockType = 0;
};

class TFlacTag {
public:
    TFlacTag();
    TFlacTag(const TFlacTag&) = delete;
    TFlacTag& operator=(const TFlacTag&) = delete;

    void Clear();
    int LoadFromFile(const QString& fileName, TPictureData pictures = TPictureData::Load);
    // The same reading over any seekable device (the fuzzer uses a buffer).
    int LoadFromStream(QIODevice& stream, TPictureData pictures = TPictureData::Load);
    // Reading the content of a file opened elsewhere (an edit's), under its name.
    int LoadFromDevice(QIODevice& device, const QString& fileName, TPictureData pictures = TPictureData::Load);
    // Opens the file for one edit, saves into it and commits.
    int SaveToFile(const QString& fileName);
    // Writes the tag into the file of Edit, whose content gives the layout; the caller commits. Nothing is
    // changed when it returns another status than tsDone.
    int SaveInto(TFileEdit& edit);
    // Why the last save failed, for LastWriteError.
    const QString& LastError() const { return FLastError; }

    int Count() const { return int(Tags.size()); }
    TVorbisComment* Tag(int index) { return Tags[size_t(index)].get(); }
    TVorbisComment* AddTag(const QByteArray& name);
    TVorbisComment* AddTextTag(const QByteArray& name, const QString& text);
    // A text comment at Index (0 ... Count()), before the one that stood there.
    TVorbisComment* InsertTextTag(int index, const QByteArray& name, const QString& text);
    // Index of the first comment of Name, ignoring case, or -1.
    int FrameExists(const QByteArray& name) const;
    QString ReadFrameByNameAsText(const QByteArray& name) const;
    bool ReadFrameByNameAsList(const QByteArray& name, QStringList& list) const;
    void SetTextFrameText(const QByteArray& name, const QString& text);
    void SetListFrameText(const QByteArray& name, const QStringList& list);
    bool DeleteFrame(int frameIndex);
    bool DeleteFrameByName(const QByteArray& name);
    void DeleteAllFrames();

    int CoverArtCount() const { return int(MetaBlocksCoverArts.size()); }
    // A new PICTURE block holding BlockLength bytes of Stream (empty when Stream is null).
    int AddMetaDataCoverArt(const QByteArray* stream, qint64 blockLength);
    bool GetCoverArt(int index, QByteArray& pictureStream, TFlacTagCoverArtInfo& info) const;
    bool GetCoverArtInfo(int index, TFlacTagCoverArtInfo& info) const;
    bool SetCoverArt(int index, const QByteArray& pictureStream, const TFlacTagCoverArtInfo& info);
    bool DeleteCoverArt(int index);
    void AddMetaDataOther(const QByteArray& header, const QByteArray& body, int blockType);

    qint64 CalculateVorbisCommentsSize() const;
    qint64 CalculateMetaBlocksSize(bool includePadding) const;
    qint64 CalculateTagSize(bool includePadding) const;
    void Assign(const TFlacTag& other);

    int Channels() const { return FChannels; }
    int SampleRate() const { return FSampleRate; }
    int BitsPerSample() const { return FBitsPerSample; }
    qint64 FileLength() const { return FFileLength; }
    qint64 Samples() const { return FSamples; }
    bool Valid() const;
    double Duration() const;
    double Ratio() const;
    int Bitrate() const;
    QString ChannelMode() const;
    bool Exists() const { return FExists; }
    qint64 AudioOffset() const { return FAudioOffset; }
    qint64 VCOffset() const { return FVCOffset; }

    QString FileName;
    std::vector<std::unique_ptr<TVorbisComment>> Tags;
    QByteArray VendorString;
    bool Loaded = false;
    bool PicturesSkipped = false;   // read with TPictureData::Skip and a picture block was left out: not savable
    // The comment list was damaged (a length past the end of its block, a count that cannot fit) and the
    // comments after the damage were lost: not savable either.
    bool CommentsDamaged = false;
    qint64 CommentsStoppedAt = 0;   // where in the comment block reading stopped
    QList<TMetaData> MetaBlocksCoverArts;
    QList<TMetaData> aMetaBlockOther;
    bool bTAG_PreserveDate = false;
    int PaddingSizeToWrite = 4092;   // the least padding of a rebuild (Padding.h)
    bool ForceReWrite = false;
    TFlacStreamType StreamType = fstUnknown;

    // Layout as last read.
    QByteArray FHeader;         // "fLaC", the STREAMINFO header and body
    QByteArray OggFlacHeader;   // the first Ogg packet (51 bytes)
    QByteArray FOggFirstPage;   // the whole first Ogg page
    int FPaddingIndex = 0;      // 1-based, counting the blocks after STREAMINFO
    bool FPaddingLast = false;
    bool FPaddingFragments = false;
    int FVorbisIndex = 0;
    qint64 FPadding = 0;
    qint64 FVCOffset = 0;
    qint64 FAudioOffset = 0;
    qint64 FID3v2Size = 0;
    qint64 FMetaStart = 0;   // after STREAMINFO (native) or after the first page (Ogg FLAC)
    uint32_t FOggSerial = 0;
    bool FOggOdd = false;   // pages that mix metadata with other data: read, never rewritten
    int FChannels = 0;
    int FSampleRate = 0;
    int FBitsPerSample = 0;
    qint64 FFileLength = 0;
    qint64 FSamples = 0;
    qint64 FTagSize = 0;
    qint64 FMetaBlocksSize = 0;
    bool FExists = false;

private:
    int ReadLayout(QIODevice& file, bool forWriting, TPictureData pictures = TPictureData::Load);
    void ReadComments(const QByteArray& body);
    void Renumber();
    QByteArray BuildCommentBody() const;
    int SaveNative(TFileEdit& edit);
    int SaveOgg(TFileEdit& edit);
    int Fail(int status, const QString& text);

    QString FLastError;
};
