// The ID3v2 tag (versions 2.2 to 2.4) of MP3 and Monkey's Audio files and of the ID3 chunk of RIFF/WAVE,
// RF64 and AIFF/AIFC files: frames in memory, their contents, and putting the tag back into the file.
#pragma once

#include "formats/toolkit/ReadDepth.h"
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

class QFile;
struct TID3Container;

using TFrameID = std::array<char, 4>;
using TLanguageID = std::array<char, 3>;
using TID3v2SampleCache = QByteArray;

// A frame ID given as "TIT2", a QString, a QByteArray or a TFrameID; at most four bytes, missing ones zero.
struct TFrameIDArg {
    TFrameID ID{};
    TFrameIDArg(const TFrameID& id) : ID(id) {}
    TFrameIDArg(const char* id);
    TFrameIDArg(const QByteArray& id);
    TFrameIDArg(const QString& id);
};

TFrameID MakeFrameID(const QByteArray& id);
QByteArray FrameIDText(const TFrameID& id);
TLanguageID MakeLanguageID(const char* code);
// Every byte (three for ID3v2.2) a digit or an upper-case ASCII letter.
bool ValidFrameID(const TFrameID& id, int majorVersion = 3);

enum TID3v2ExtendedHeader4TagSizeRestriction {
    NoMoreThan128FramesAnd1MBTotalTagSize,
    NoMoreThan64FramesAnd128KBTotalTagSize,
    NoMoreThan32FramesAnd40KBTotalTagSize,
    NoMoreThan32FramesAnd4KBTotalTagSize,
};
enum TID3v2ExtendedHeader4TextEncodingRestriction { NoTextEncodingRestrictions, OnlyEncodedWithISO88591OrUTF8 };
enum TID3v2ExtendedHeader4TextFieldsSizeRestriction {
    NoTextFieldsSizeRestrictions,
    NoStringIsLongerThan1024Characters,
    NoStringIsLongerThan128Characters,
    NoStringIsLongerThan30Characters,
};
enum TID3v2ExtendedHeader4ImageEncodingRestriction { NoImageEncodingRestrictions, ImagesAreEncodedOnlyWithPNGOrJPEG };
enum TID3v2ExtendedHeader4ImageSizeRestriction {
    NoImageSizeRestrictions,
    AllImagesAre256x256PixelsOrSmaller,
    AllImagesAre64x64PixelsOrSmaller,
    AllImagesAreExactly64x64PixelsUnlessRequiredOtherwise,
};

struct TID3v2ExtendedHeader3 {
    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    QByteArray Data;   // padding size and the optional CRC
    uint16_t Flags = 0;
    bool CRCPresent = false;
};

struct TID3v2ExtendedHeader4 {
    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    uint8_t FlagBytes = 0;
    uint8_t Flags = 0;
    int ExtendedFlagsDataSize = 0;
    QByteArray ExtendedFlagsData;
    bool TagIsAnUpdate = false;
    bool CRCPresent = false;
    bool TagRestrictions = false;
    TID3v2ExtendedHeader4TagSizeRestriction TagRestrictionsData = NoMoreThan128FramesAnd1MBTotalTagSize;
    TID3v2ExtendedHeader4TextEncodingRestriction TextEncodingRestrictions = NoTextEncodingRestrictions;
    TID3v2ExtendedHeader4TextFieldsSizeRestriction TextFieldsSizeRestriction = NoTextFieldsSizeRestrictions;
    TID3v2ExtendedHeader4ImageEncodingRestriction ImageEncodingRestriction = NoImageEncodingRestrictions;
    TID3v2ExtendedHeader4ImageSizeRestriction ImageSizeRestriction = NoImageSizeRestrictions;
};

class TID3v2Frame {
public:
    TID3v2Frame() = default;
    explicit TID3v2Frame(const TFrameID& id) : ID(id) {}

    void Clear();
    void DecodeFlags3();
    void EncodeFlags3();
    void DecodeFlags4();
    void EncodeFlags4();
    bool Compress();
    bool DeCompress();
    bool RemoveUnsynchronisation();
    bool ApplyUnsynchronisation();
    void Assign(const TID3v2Frame& other) { *this = other; }

    TFrameID ID{};
    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    QByteArray Stream;
    uint16_t Flags = 0;
    bool TagAlterPreservation = false;
    bool FileAlterPreservation = false;
    bool ReadOnly = false;
    bool Compressed = false;
    bool Encrypted = false;
    bool GroupingIdentity = false;
    bool Unsynchronised = false;
    bool DataLengthIndicator = false;
    uint8_t GroupIdentifier = 0;
    uint8_t EncryptionMethod = 0;
    uint32_t DataLengthIndicatorValue = 0;
};

// Unsynchronisation of a byte block: removing drops each $00 after $FF; applying inserts one after an $FF
// that is followed by $00 or by a byte of $20 or more.
QByteArray RemoveUnsynchronisationBytes(const QByteArray& data);
QByteArray ApplyUnsynchronisationBytes(const QByteArray& data);

class TFileEdit;

class TID3v2Tag {
public:
    TID3v2Tag() { Clear(); }

    void Clear();
    // 0 read, 1 no tag, 4 cannot open, 8 unsupported version, 65535 read error.
    int LoadFromFile(const QString& fileName);
    // Reads from the device's current position: an "ID3" header there, or the ID3 chunk of a RIFF/WAVE,
    // RF64 or AIFF/AIFC container starting there.
    int LoadFromStream(QIODevice& tagStream, TPictureData pictures = TPictureData::Load);
    // Writes the tag at the device's position; status as SaveToFile.
    int SaveToStream(QIODevice& tagStream, uint32_t paddingSizeToWrite);
    // 0 written, 2 no frames, 3 all frames empty, 4 cannot open for writing (read-only, or held by another
    // writer), 5 damaged file, 6 write error, 7 too large, 8 version not 3 or 4. The file is changed in
    // place only when the tag fits into the old tag's space; otherwise it is replaced whole.
    int SaveToFile(const QString& fileName);
    // The same as part of an edit the caller opened and commits: the layout is read from it and the tag written
    // into it.
    int SaveInto(TFileEdit& edit);
    // Takes the tag out of the file in an edit the caller opened and commits: the leading tag (its footer with
    // it), or the ID3 chunk of a container, whose size shrinks with it. Done when there is none.
    int RemoveInto(TFileEdit& edit);
    // The whole serialised tag with the given padding (empty for a version other than 3 or 4).
    QByteArray Serialise(uint32_t paddingSizeToWrite);

    int AddFrame(const TFrameIDArg& frameID);
    int InsertFrame(const TFrameIDArg& frameID, int position);
    bool DeleteFrame(int frameIndex);
    bool DeleteFrame(const TFrameIDArg& frameID);
    void DeleteAllFrames() { FFrames.clear(); }
    int FrameExists(const TFrameIDArg& frameID) const;
    int FrameTypeCount(const TFrameIDArg& frameID) const;
    void Assign(const TID3v2Tag& other);
    bool RemoveUnsynchronisationOnAllFrames();
    bool ApplyUnsynchronisationOnAllFrames();
    // Inflates every compressed frame that is not encrypted; false when one fails (it stays as it was).
    bool DeCompressAllFrames();

    int FrameCount() const { return int(FFrames.size()); }
    TID3v2Frame& Frame(int index) { return FFrames[size_t(index)]; }
    const TID3v2Frame& Frame(int index) const { return FFrames[size_t(index)]; }
    std::vector<TID3v2Frame>& Frames() { return FFrames; }

    int CalculateTotalFramesSize() const;
    uint32_t FullFrameSize(int frameIndex) const;
    int CalculateTagSize(int paddingSize) const;
    uint32_t CalculateTagCRC32() const;

    // --- Frame contents. Index forms do nothing for an index outside the list or a frame with empty data;
    // ID forms read the first frame with the ID, and write it or a new one.
    QString GetUnicodeText(int frameIndex, bool returnNativeText = false) const;
    QString GetUnicodeText(const TFrameIDArg& frameID, bool returnNativeText = false) const;
    bool GetUnicodeTextMultiple(int frameIndex, QStringList& list) const;
    bool GetUnicodeTextMultiple(const TFrameIDArg& frameID, QStringList& list) const;
    // A text frame's values one by one (a value may hold a line break); none for an empty frame.
    QStringList GetUnicodeTextValues(int frameIndex) const;
    QString GetUnicodeContent(int frameIndex, TLanguageID& languageID, QString& description) const;
    QString GetUnicodeContent(const TFrameIDArg& frameID, TLanguageID& languageID, QString& description) const;
    QString GetUnicodeComment(int frameIndex, TLanguageID& languageID, QString& description) const;
    QString GetUnicodeComment(const TFrameIDArg& frameID, TLanguageID& languageID, QString& description) const;
    QString GetUnicodeLyrics(int frameIndex, TLanguageID& languageID, QString& description) const;
    QString GetUnicodeLyrics(const TFrameIDArg& frameID, TLanguageID& languageID, QString& description) const;
    bool GetUnicodeCoverPictureStream(int frameIndex, QByteArray& picture, QByteArray& mimeType, QString& description,
                                      int& coverType) const;
    bool GetUnicodeCoverPictureInfo(int frameIndex, QByteArray& mimeType, QString& description, int& coverType) const;
    QByteArray GetURL(int frameIndex) const;
    QByteArray GetURL(const TFrameIDArg& frameID) const;
    QByteArray GetUnicodeUserDefinedURLLink(int frameIndex, QString& description) const;
    QByteArray GetUnicodeUserDefinedURLLink(const TFrameIDArg& frameID, QString& description) const;
    QString GetUnicodeUserDefinedTextInformation(int frameIndex, QString& description) const;
    bool GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, QString& description, QStringList& list) const;
    QStringList GetUnicodeUserDefinedTextValues(int frameIndex, QString& description) const;
    QDateTime GetTime(int frameIndex) const;
    QDateTime GetTime(const TFrameIDArg& frameID) const;
    uint32_t GetPlayCount(int frameIndex) const;
    uint32_t GetPlayCount(const TFrameIDArg& frameID) const;
    bool GetPopularimeter(int frameIndex, QByteArray& email, uint8_t& rating, uint32_t& playCounter) const;
    QByteArray GetUFID(int frameIndex, QByteArray& ownerIdentifier) const;
    bool GetUnicodeListFrame(int frameIndex, QStringList& list) const;
    bool GetUnicodeListFrame(const TFrameIDArg& frameID, QStringList& list) const;
    double GetSEBR(int frameIndex) const;
    QByteArray GetSEBRString(int frameIndex) const;
    int64_t GetSEFC(int frameIndex) const;
    bool GetAlbumColors(int frameIndex, uint32_t& titleColor, uint32_t& textColor) const;
    TID3v2SampleCache GetSampleCache(int frameIndex, bool forceDecompression, uint8_t& version, uint32_t& channels);

    bool SetUnicodeText(int frameIndex, const QString& text);
    bool SetUnicodeText(const TFrameIDArg& frameID, const QString& text);
    bool SetUnicodeTextMultiple(int frameIndex, const QStringList& list);
    bool SetUnicodeTextMultiple(const TFrameIDArg& frameID, const QStringList& list);
    bool SetText(int frameIndex, const QString& text);
    bool SetText(const TFrameIDArg& frameID, const QString& text);
    bool SetUTF8Text(int frameIndex, const QString& text);
    bool SetUTF8Text(const TFrameIDArg& frameID, const QString& text);
    bool SetRawText(int frameIndex, const QByteArray& text);
    bool SetRawText(const TFrameIDArg& frameID, const QByteArray& text);
    bool SetUnicodeContent(int frameIndex, const QString& content, const TLanguageID& languageID,
                           const QString& description);
    bool SetUnicodeContent(const TFrameIDArg& frameID, const QString& content, const TLanguageID& languageID,
                           const QString& description);
    bool SetUnicodeComment(int frameIndex, const QString& comment, const TLanguageID& languageID,
                           const QString& description);
    bool SetUnicodeComment(const TFrameIDArg& frameID, const QString& comment, const TLanguageID& languageID,
                           const QString& description);
    bool SetUnicodeLyrics(int frameIndex, const QString& lyrics, const TLanguageID& languageID,
                          const QString& description);
    bool SetUnicodeLyrics(const TFrameIDArg& frameID, const QString& lyrics, const TLanguageID& languageID,
                          const QString& description);
    bool SetContent(int frameIndex, const QString& content, const TLanguageID& languageID, const QString& description);
    bool SetUTF8Content(int frameIndex, const QString& content, const TLanguageID& languageID,
                        const QString& description);
    bool SetUnicodeCoverPictureFromStream(int frameIndex, const QString& description, const QByteArray& picture,
                                          const QByteArray& mimeType, int coverType);
    bool SetURL(int frameIndex, const QByteArray& url);
    bool SetURL(const TFrameIDArg& frameID, const QByteArray& url);
    bool SetUnicodeUserDefinedURLLink(int frameIndex, const QByteArray& url, const QString& description);
    bool SetUnicodeUserDefinedURLLink(const TFrameIDArg& frameID, const QByteArray& url, const QString& description);
    bool SetUserDefinedURLLink(int frameIndex, const QByteArray& url, const QString& description);
    bool SetUTF8UserDefinedURLLink(int frameIndex, const QByteArray& url, const QString& description);
    bool SetUnicodeUserDefinedTextInformation(int frameIndex, const QString& description, const QString& text);
    bool SetUnicodeTXXX(int frameIndex, const QString& description, const QString& text)
    {
        return SetUnicodeUserDefinedTextInformation(frameIndex, description, text);
    }
    bool SetUnicodeUserDefinedTextInformationMultiple(int frameIndex, const QString& description,
                                                      const QStringList& list);
    bool SetUserDefinedTextInformation(int frameIndex, const QString& description, const QString& text);
    bool SetUTF8UserDefinedTextInformation(int frameIndex, const QString& description, const QString& text);
    // Entries are "name=value".
    bool SetUnicodeListFrame(int frameIndex, const QStringList& list);
    bool SetUnicodeListFrame(const TFrameIDArg& frameID, const QStringList& list);
    bool SetTime(int frameIndex, const QDateTime& time);
    bool SetTime(const TFrameIDArg& frameID, const QDateTime& time);
    bool SetTLEN(int frameIndex, uint32_t milliseconds);
    bool SetTLEN(const TFrameIDArg& frameID, uint32_t milliseconds);
    bool SetPlayCount(int frameIndex, uint32_t count);
    bool SetPlayCount(const TFrameIDArg& frameID, uint32_t count);
    bool SetPopularimeter(int frameIndex, const QByteArray& email, uint8_t rating, uint32_t playCounter);
    bool SetUFID(int frameIndex, const QByteArray& ownerIdentifier, const QByteArray& identifier);
    bool SetSEBR(int frameIndex, const QByteArray& bitRateText);
    bool SetSEFC(int frameIndex, int64_t count);
    bool SetAlbumColors(int frameIndex, uint32_t titleColor, uint32_t textColor);
    bool SetSampleCache(int frameIndex, const TID3v2SampleCache& samples, uint8_t version, uint32_t channels);

    int FindUnicodeCommentByDescription(const QString& description, TLanguageID& languageID, QString& comment) const;
    bool SetUnicodeCommentByDescription(const QString& description, const TLanguageID& languageID,
                                        const QString& comment);
    int FindUnicodeUserDefinedURLLinkByDescription(const QString& description, QByteArray& url) const;
    bool SetUnicodeUserDefinedURLLinkByDescription(const QString& description, const QByteArray& url);
    int FindTXXXByDescription(const QString& description, QString& text) const;
    int FindTXXXByDescriptionMultiple(const QString& description, QStringList& list) const;
    bool SetUnicodeTXXXByDescription(const QString& description, const QString& text);
    bool SetUnicodeTXXXByDescriptionMultiple(const QString& description, const QStringList& list);
    int FindCustomFrame(const TFrameIDArg& frameID, const QString& description) const;
    int FindPopularimeter(const QByteArray& email, uint8_t& rating, uint32_t& playCounter) const;
    bool SetPopularimeterByEmail(const QByteArray& email, uint8_t rating, uint32_t playCounter);
    int FindUFIDByOwnerIdentifier(const QByteArray& ownerIdentifier, QByteArray& identifier) const;
    bool SetUFIDByOwnerIdentifier(const QByteArray& ownerIdentifier, const QByteArray& identifier);

    // --- State.
    uint32_t CodedSize = 0;
    QString FileName;
    bool Loaded = false;
    bool PicturesSkipped = false;   // read with TPictureData::Skip and a picture was left out: not savable
    // False when the frame walk stopped on bytes that are neither frames nor padding, so that frames after them
    // may be lost: such a tag is never saved. StoppedAt is the offset in the tag where it stopped.
    bool ReadWhole = true;
    qint64 StoppedAt = 0;
    uint8_t MajorVersion = 3;
    uint8_t MinorVersion = 0;
    uint8_t Flags = 0;
    bool Unsynchronised = false;
    bool Compressed = false;
    bool ExtendedHeader = false;
    bool Experimental = false;
    bool FooterPresent = false;
    uint32_t Size = 0;
    TID3v2ExtendedHeader3 ExtendedHeader3;
    TID3v2ExtendedHeader4 ExtendedHeader4;
    uint32_t PaddingSize = 0;
    // The least padding a rewrite of the file leaves; it grows with the audio and with the edit (Padding.h).
    uint32_t PaddingToWrite = 4096;

private:
    bool ValidIndex(int i) const { return i >= 0 && i < FrameCount() && !FFrames[size_t(i)].Stream.isEmpty(); }
    bool InList(int i) const { return i >= 0 && i < FrameCount(); }
    int IndexForWrite(const TFrameIDArg& frameID);
    // A setter's new data for a frame in the list (false for any other index); the data is plain, so the
    // format flags go.
    bool WriteData(int frameIndex, const QByteArray& data);
    QByteArray SerialiseFrames() const;
    void AppendFrames(QByteArray& out) const;
    int ReadTag(QIODevice& stream, qint64 start, TPictureData pictures);
    int CheckSavable();
    int SaveToContainer(TFileEdit& edit, const TID3Container& where);

    std::vector<TID3v2Frame> FFrames;
};
