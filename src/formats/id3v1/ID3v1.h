// The 128-byte ID3v1/ID3v1.1 tag at the end of a file and the Lyrics3 v2.00 block that may stand before it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;
class TFileEdit;

// The ID3v1 genre list with the Winamp extensions: 148 names, index 0 to 147.
int ID3v1GenreCount();
QString ID3v1GenreName(int index);
// Index of the name ignoring case, 255 when it is not in the list.
uint8_t ID3v1GenreIndex(const QString& name);

class TID3v1 {
public:
    TID3v1() { ResetData(); }

    void ResetData();
    // False only when the file cannot be opened or read.
    bool ReadFromFile(const QString& fileName);
    // The same on a file the caller has open.
    bool ReadFromFile(QIODevice& file);
    // Replaces both tags at the end of the file by the current fields. A failure leaves the file as it was.
    bool SaveToFile(const QString& fileName);
    // The same as part of an edit the caller opened and commits.
    bool SaveInto(TFileEdit& edit);
    // Removes both tags, or with Lyr2Only only the Lyrics3 block.
    bool RemoveFromFile(const QString& fileName, bool bLyr2Only);
    // Removes both tags as part of an edit the caller opened and commits.
    bool RemoveInto(TFileEdit& edit);

    bool Exists() const { return FExists; }
    bool ExistsLyrics2() const { return FExists2; }
    uint8_t VersionID() const { return FVersionID; }
    uint8_t Track() const { return FTrack; }
    QString TrackString() const { return FTrack ? QString::number(FTrack) : QString(); }
    QString Title() const { return FTitle2.isEmpty() ? FTitle : FTitle2; }
    QString Artist() const { return FArtist2.isEmpty() ? FArtist : FArtist2; }
    QString Album() const { return FAlbum2.isEmpty() ? FAlbum : FAlbum2; }
    QString Year() const { return FYear; }
    QString Comment() const { return FComment2.isEmpty() ? FComment : FComment2; }
    uint8_t GenreID() const { return FGenreID; }
    QString Genre() const { return FGenreID < ID3v1GenreCount() ? ID3v1GenreName(FGenreID) : QString(); }
    QString Image() const { return FIMG; }
    bool HasLyrics() const { return !Lyrics.trimmed().isEmpty(); }
    int Lyrics2Size() const { return FExists2 ? FLyrics2Size + 15 : 0; }
    int TagSize() const { return Lyrics2Size() + (FExists ? 128 : 0); }

    void SetTitle(const QString& text) { SetLong(text, FTitle, FTitle2); }
    void SetArtist(const QString& text) { SetLong(text, FArtist, FArtist2); }
    void SetAlbum(const QString& text) { SetLong(text, FAlbum, FAlbum2); }
    void SetComment(const QString& text) { SetLong(text, FComment, FComment2); }
    void SetYear(const QString& text);
    void SetTrack(uint8_t track) { FTrack = track; }
    void SetGenreID(uint8_t id) { FGenreID = id; }
    void SetGenre(const QString& name) { FGenreID = ID3v1GenreIndex(name); }
    void SetImage(const QString& link) { FIMG = link; }

    // The code page new text is written in; 0: the one of the settings (or the one a TTagTextScope forces).
    // Text read undecided goes back as the bytes it came from.
    int CodePage() const { return FCodePage; }
    void SetCodePage(int codePage) { FCodePage = codePage; }

    QString Writer;   // the Lyrics3 author field
    QString Lyrics;   // lines separated by CR LF

    // The bytes both tags take at the end of a file with these fields (Lyrics3 block, then ID3v1).
    QByteArray BuildTail(bool withLyrics3 = true) const;

private:
    static void SetLong(const QString& text, QString& shortField, QString& longField);
    bool ReplaceTail(TFileEdit& edit, bool keepOnlyID3v1, bool removeAll);

    bool FExists = false;
    uint8_t FVersionID = 1;
    QString FTitle, FArtist, FAlbum;
    QString FYear;
    QString FComment;
    uint8_t FTrack = 0;
    uint8_t FGenreID = 255;
    bool FExists2 = false;
    int FLyrics2Size = 0;
    QString FArtist2, FAlbum2, FTitle2, FComment2;
    QString FIMG;
    int FCodePage = 0;
};
