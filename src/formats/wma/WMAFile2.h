// A WMA file as the song model sees it: properties and the twelve texts, synchronised lyrics and pictures.
#pragma once

#include "formats/wma/WMATagIO.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TFileEdit;

class TWMAFile2 {
public:
    // False, with no file remembered, when the file cannot be read as WMA.
    bool ReadFromFile(const QString& fileName);
    // The same from a device with positioned reads (the content of a file edit, read under its lock);
    // False with the reason in Error, and no message shown.
    bool ReadFromDevice(QIODevice& device, const QString& fileName, QString* error = nullptr);
    bool SaveTag(const QString& fileName);
    // On the remembered file; false without one.
    bool SaveTag();
    // The twelve texts into the caller's edit of a file (the caller commits), read from its content.
    bool SaveTagInto(TFileEdit& edit);
    // The same, with More changing further attributes of the header before it is written.
    bool SaveTagInto(TFileEdit& edit, const std::function<uint32_t(TAsfHeader&)>& more);

    // "*" as Descriptor accepts any and receives the one found.
    bool GetSyncLyrics(QString& descriptor, QString& syncLyrics);
    bool GetSyncLyricsByIndex(uint16_t lyricsIndex, QString& descriptor, QString& syncLyrics);
    // An empty value deletes the entry of that descriptor.
    bool SetSyncLyrics(const QString& descriptor, const QString& value);
    // "*" as Description accepts any and receives the one found.
    bool GetPicture(uint32_t picType, const QString& mime, QString& description, QByteArray& pictureData);
    bool GetPictureByIndex(uint16_t picIndex, uint32_t& picType, QString& mime, QString& description,
                           QByteArray& pictureData);
    // Empty data deletes the picture of that type, MIME and description.
    bool SetPicture(uint32_t picType, const QString& mime, const QString& description, const QByteArray& picData);
    // The front cover (type 3, "image/jpeg") of FileName as one locked edit with one write, the header read
    // under the lock: Jpeg replaces the first such picture, keeping its description, or is added with an
    // empty description; empty Jpeg removes every such picture. The file is remembered as by ReadFromFile.
    bool SetFrontCover(const QString& fileName, const QByteArray& jpeg);

    const QString& FileName() const { return FFileName; }
    bool Valid() const { return FIsValid; }
    int64_t FileSize() const { return FFileSize; }
    int64_t HeaderSize() const { return FHeaderSize; }
    int Channels() const { return FChannels; }
    uint32_t SampleRate() const { return FSampleRate; }
    int64_t Duration() const { return FDuration; }   // milliseconds
    bool VBR() const { return FVBR; }
    const QString& Version() const { return FVersion; }
    uint32_t BitRate() const { return FBitRate; }   // bits per second
    int BitsPerSample() const { return FBitsPerSample; }
    uint32_t NumSyncLyrics() const { return FNumSyncLyrics; }
    uint32_t NumPictures() const { return FNumPictures; }

    QString Title, Artist, Album, Track, Year, Genre, CopyRight, Comment, Composer, Encoder, Url, Lyrics;
    // The other text, Boolean and number attributes as read (TTagsData::Others); a save does not write them.
    std::vector<TWMAText> Others;

private:
    void Reset();
    void Take(const QString& fileName, const TWMAProperty& p);
    TTagsData Tags() const;
    // Opens the remembered file in the editor, for a change or for reading; false (with the error raised)
    // when that fails.
    bool OpenEditor(TWMAEditor& editor);
    bool OpenEditorForReading(TWMAEditor& editor);
    void Recount(const TAsfHeader& header);
    // Value (empty: none) as the attribute Found of that name (-1: a new one), the header written and the
    // counts taken again; false, with the error raised, when that fails.
    bool StoreEntry(TWMAEditor& editor, const QString& name, int found, const QByteArray& value);
    // Raises a failed change Result, or writes the header.
    bool FlushHeader(TWMAEditor& editor, uint32_t result);

    QString FFileName;
    bool FIsValid = false;
    int64_t FFileSize = 0;
    int64_t FHeaderSize = 0;
    int FChannels = 0;
    uint32_t FSampleRate = 0;
    uint32_t FBitRate = 0;
    int FBitsPerSample = 0;
    int64_t FDuration = 0;
    bool FVBR = false;
    QString FVersion;
    uint32_t FNumSyncLyrics = 0;
    uint32_t FNumPictures = 0;
};
