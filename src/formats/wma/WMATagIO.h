// WMA (ASF) properties and tags: the reader that walks the header objects, the attribute editor over our
// own header writer, synchronised lyrics and pictures, and the messages of this module.
#pragma once

#include "formats/wma/AsfHeader.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct TTagsData {
    QString Title, Author, Album, Track, Year, Genre, CopyRight, Comments, Composer, Encoder, Url, Lyrics;
    uint16_t NumPictures = 0;
    uint16_t NumSyncLyrics = 0;
};

struct TWMAProperty {
    bool Valid = false;
    int64_t Filesize = 0;
    int64_t HeaderSize = 0;
    uint16_t CodecID = 0;
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint32_t Bitrate = 0;  // bits per second
    uint16_t BitsPerSample = 0;
    bool Seekable = false;
    int64_t Duration = 0;  // milliseconds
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
// Text #Index, followed by " (Extra)." when Extra is given.
void ShowWMAMessage(int index, const QString& extra = QString());
// The text chosen by a result code followed by "($CODE)."
void ShowWMAError(uint32_t resultCode);
QString WMAErrorText(uint32_t resultCode);
// The text of the last message raised or of the last failed open, for the write error of the song model.
QString WMALastError();
void SetWMALastError(const QString& text);

// ---- Reading ----

bool ReadWMAProperty(const QString& fileName, TWMAProperty& property);
// The same walk over any device holding a whole file (a file or a buffer).
bool ReadWMAPropertyFromDevice(QIODevice& device, TWMAProperty& property);

// ---- Writing ----

// One use of the attribute editor: holds the process-wide lock, reads the header, and on Flush writes the
// file anew through a temporary file (the Data Object and everything after it copied unchanged).
class TWMAEditor {
public:
    TWMAEditor();
    ~TWMAEditor();
    TWMAEditor(const TWMAEditor&) = delete;
    TWMAEditor& operator=(const TWMAEditor&) = delete;

    // False, with the open failure as the last error, when the file is not an ASF file we can rewrite.
    bool Open(const QString& fileName);
    TAsfHeader& Header() { return FHeader; }
    // Writes the changes; shows the error box and gives false on failure.
    bool Flush();

private:
    std::unique_lock<std::mutex> FLock;
    QString FFileName;
    TAsfHeader FHeader;
};

// Sets one text attribute: trimmed; an empty value deletes it; no call when it is absent and empty.
uint32_t SetWMATextAttribute(TAsfHeader& header, const QString& name, const QString& text);
bool WriteWMATags(const QString& fileName, const TTagsData& tags);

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
