// The APE tag at the end of a file (read in versions 1.000 and 2.000, written as 2.000 with header and footer,
// directly before an ID3v1 tag when there is one): its items of text and binary values, cover pictures, lists.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

enum TAPEv2FrameFormat { ffUnknown, ffText, ffBinary };
enum TAPEv2PictureFormat { pfUnknown, pfJPEG, pfPNG, pfBMP, pfGIF };

class TAPEv2Frame {
public:
    QString Name;
    TAPEv2FrameFormat Format = ffUnknown;   // ffUnknown: a locator item, kept as read
    QByteArray Stream;
    uint16_t Flags = 0;   // the item flags as read (read-only bit, kind); written back with the item

    // Text items only; empty for any other kind.
    QString GetAsText() const;
    void SetAsText(const QString& text);
    // Pairs of zero-terminated UTF-8 strings, shown as "name=value".
    bool GetAsList(QStringList& list) const;
    void SetAsList(const QStringList& list);
    bool IsCoverArt() const;
    void Clear();
    void Assign(const TAPEv2Frame& other);
};

class TFileEdit;

class TAPEv2Tag {
public:
    QString FileName;
    bool Loaded = false;
    uint32_t Version = 0;
    uint32_t Flags = 0;
    uint32_t Size = 0;   // items plus footer, as stored
    std::vector<std::unique_ptr<TAPEv2Frame>> Frames;

    TAPEv2Tag() = default;
    TAPEv2Tag(const TAPEv2Tag&) = delete;
    TAPEv2Tag& operator=(const TAPEv2Tag&) = delete;

    void Clear();
    void DeleteAllFrames();
    void Assign(const TAPEv2Tag& other);

    int LoadFromFile(const QString& fileName);
    // Finds and reads the tag at the end of Stream (a whole file or its copy in memory).
    int LoadFromStream(QIODevice& stream);
    int SaveToFile(const QString& fileName);
    // The same as part of an edit the caller opened and commits.
    int SaveInto(TFileEdit& edit);

    int FrameCount() const { return int(Frames.size()); }
    TAPEv2Frame* AddFrame(const QString& name);
    bool DeleteFrame(int frameIndex);
    bool DeleteFrameByName(const QString& name);
    // Index of the first item whose key equals Name ignoring case, or -1.
    int FrameExists(const QString& name) const;
    int FrameTypeCount(const QString& name) const;
    void RemoveEmptyFrames();

    TAPEv2Frame* AddTextFrame(const QString& name, const QString& text);
    TAPEv2Frame* AddBinaryFrame(const QString& name, const QByteArray& data);
    bool SetTextFrameText(const QString& name, const QString& text);
    bool SetListFrameText(const QString& name, const QStringList& list);
    QString ReadFrameByNameAsText(const QString& name) const;
    bool ReadFrameByNameAsList(const QString& name, QStringList& list) const;

    qint64 CalculateTotalFramesSize() const;
    qint64 CalculateTagSize() const { return CalculateTotalFramesSize() + 32; }

    // A binary item holding the UTF-8 description, a zero byte and the picture bytes.
    bool AddPictureFrame(const QString& name, const QByteArray& picture, const QString& description);
    bool SetPictureFrame(int index, const QByteArray& picture, const QString& description);
    bool GetPictureFromFrame(int index, QByteArray& picture, TAPEv2PictureFormat& format, QString& description) const;

    // Bytes of the whole tag as SaveToFile writes it: header, items, footer.
    QByteArray Render() const;
};

// Where the picture bytes of a cover item begin (after the description), or -1 with no known signature.
qsizetype FindPictureSignature(const QByteArray& value, TAPEv2PictureFormat* format = nullptr);
