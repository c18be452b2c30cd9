// WMA (ASF) properties and tags: the reader that walks the header objects, the attribute editor over our
// own header writer, synchronised lyrics and pictures, and the messages of this module.
#pragma once

#include "formats/wma/AsfHeader.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFileEdit;

// An attribute of stream 0 that is not one of the twelve texts, with its value as text (AsfValueText).
struct TWMAText {
    QString Name;
    QString Value;
};

struct TTagsData {
    QString Title, Author, Album, Track, Year, Genre, CopyRight, Comments, Composer, Encoder, Url, Lyrics;
    uint16_t NumPictures = 0;
    uint16_t NumSyncLyrics = 0;
    // Read only: the other text, Boolean and number attributes, those of the Extended Content Description
    // first, then those of the Metadata and Metadata Library objects, each in file order.
    std::vector<TWMAText> Others;
};

struct TWMAProperty {
    bool Valid = false;
    int64_t Filesize = 0;
    int64_t HeaderSize = 0;
    uint16_t CodecID = 0;
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint32_t Bitrate = 0;   // bits per second
    uint16_t BitsPerSample = 0;
    bool Seekable = false;
    int64_t Duration = 0;   // milliseconds
    bool VBR = false;
    QString Version;
    TTagsData Tag;
};

// ---- Messages ----

extern const char* const WMAMessages[25];

enum class TWMAMessageKind { Information, Error };
// Caption "Confirm" for information, "Error" for errors. The user interface shows them; without a handler
// they go to standard error.
using TWMAMessageHandler = std::function<void(TWMAMessageKind kind, const QString& caption, const QString& text)>;
void SetWMAMessageHandler(TWMAMessageHandler handler);
// Text #13 (the file could not be opened) with the file name, and the reason when given.
void RaiseWMAOpenFailure(const QString& fileName, const QString& reason = QString());
// Text #Index, followed by " (Extra)." when Extra is given.
void ShowWMAMessage(int index, const QString& extra = QString());
// The text chosen by a result code followed by "($CODE)."
void ShowWMAError(uint32_t resultCode);
QString WMAErrorText(uint32_t resultCode);
// The text of the last message raised or of the last failed open, for the write error of the song model.
QString WMALastError();
void SetWMALastError(const QString& text);

// ---- Reading ----

// A header larger than this is refused unread: real ones, even with a few large pictures, stay far below it,
// and a damaged size field must not cost that much memory.
constexpr qint64 kMaxAsfHeaderSize = 64LL * 1024 * 1024;

// The whole Header Object at the start of Device and the check that the Data Object follows it. False, with
// the reason in Error ("the file is empty", "not a WMA file: no ASF header", a header past the size limit or
// the end of the file, no Data Object after it).
bool ReadAsfHeader(QIODevice& device, QByteArray& header, QString* error = nullptr);

bool ReadWMAProperty(const QString& fileName, TWMAProperty& property);
// The same walk over any device holding a whole file (a file, a buffer, the content of a file edit); false
// with the reason in Error.
bool ReadWMAPropertyFromDevice(QIODevice& device, TWMAProperty& property, QString* error = nullptr);

// ---- Writing ----

// Opens Edit for a change of a WMA file; false, with the message raised (the file does not exist, is
// read-only, or cannot be opened or locked), otherwise.
bool OpenWMAEdit(TFileEdit& edit);

// One use of the attribute editor: the header as one locked edit of the file reads it, changed in memory and
// written once by Flush: in place when the new header has the old one's size, else as a new file whose Data
// Object and everything after it are copied from the same open file.
class TWMAEditor {
public:
    TWMAEditor();
    ~TWMAEditor();
    TWMAEditor(const TWMAEditor&) = delete;
    TWMAEditor& operator=(const TWMAEditor&) = delete;

    // For a change: opens FileName as an edit of its own, which Flush commits. False, with the message raised,
    // when the file cannot be opened or is not an ASF file we can rewrite.
    bool Open(const QString& fileName);
    // For a change inside the caller's edit: Flush writes into it, the caller commits.
    bool Open(TFileEdit& edit);
    // For reading only (lyrics, pictures): no lock, nothing to flush.
    bool OpenForReading(const QString& fileName);
    TAsfHeader& Header() { return FHeader; }
    // Writes the changes (nothing when there are none); shows the error box and gives false on failure.
    bool Flush();

private:
    bool ReadHeader(QIODevice& device);

    std::unique_ptr<TFileEdit> FOwnEdit;
    TFileEdit* FEdit = nullptr;
    QString FFileName;
    TAsfHeader FHeader;
};

// Sets one text attribute: trimmed; an empty value deletes it; no call when it is absent and empty. A text of
// the Content Description ("Title", "Author", "Copyright", "Description") that changes takes the attribute of
// the same name in the Extended Content Description along (changed or removed), which other writers keep as
// a copy and other players read.
uint32_t SetWMATextAttribute(TAsfHeader& header, const QString& name, const QString& text);
// The twelve texts in the order of the editor; the result of the first call that failed, or arOk.
uint32_t SetWMATexts(TAsfHeader& header, const TTagsData& tags);
// The attributes of that name on stream 0 get exactly Values, one each, in order: existing ones are changed
// where they are and keep their type when the text is a value of it (a number stays a number), those left
// over are deleted, further ones are added (as NewType when the name is new, in the Metadata Library when the
// name gets several values). An attribute whose text does not change is not touched. Empty Values delete
// them all; the result of the first call that failed, or arOk.
uint32_t SetWMAValues(TAsfHeader& header, const QString& name, const QStringList& values, uint16_t newType = adtString);
// The same inside the caller's edit, with More changing further attributes before the header is written.
bool WriteWMATagsInto(TFileEdit& edit, const TTagsData& tags, const std::function<uint32_t(TAsfHeader&)>& more);
bool WriteWMATags(const QString& fileName, const TTagsData& tags);
// The same inside the caller's edit (which the caller commits).
bool WriteWMATagsInto(TFileEdit& edit, const TTagsData& tags);

// ---- Synchronised lyrics and pictures ----

struct TWMASyncLyrics {
    uint8_t TimeStampFormat = 2;
    uint8_t ContentType = 1;
    QString Descriptor;
    QByteArray Data;
};
bool ParseSyncLyricsValue(const QByteArray& value, TWMASyncLyrics& lyrics);
QByteArray BuildSyncLyricsValue(const TWMASyncLyrics& lyrics);
// Counts only entries in milliseconds, of lyrics, with more than 5 bytes of data.
bool IsValidSyncLyrics(const TAsfAttribute& attribute, TWMASyncLyrics* lyrics = nullptr);
QString SyncLyricsToText(const QByteArray& data);
QByteArray TextToSyncLyrics(const QString& text);

struct TWMAPicture {
    uint8_t Type = 3;
    QString MIME;
    QString Description;
    QByteArray Data;
};
bool ParsePictureValue(const QByteArray& value, TWMAPicture& picture);
QByteArray BuildPictureValue(const TWMAPicture& picture);
