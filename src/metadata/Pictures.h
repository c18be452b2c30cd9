// Every picture a file's tags hold (covers, booklet, artist...), with its type and description, read and
// written in one edit of the file for each format that keeps pictures.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The picture types of ID3v2 APIC (also those of FLAC, Vorbis comments, APE and ASF).
enum TPictureType : int {
    ptOther = 0,
    ptFrontCover = 3,
    ptBackCover = 4,
    ptLastType = 20,
};

struct TTagPicture {
    int Type = ptFrontCover;
    QByteArray MimeType;   // "image/jpeg", "image/png"...
    QString Description;
    QByteArray Data;

    bool operator==(const TTagPicture& other) const = default;
};

// The Russian caption of a picture type ("Обложка (лицевая сторона)"); every type 0..20 has one, others "Другое".
QString PictureTypeCaption(int type);
QStringList PictureTypeCaptions();
// "image/jpeg", "image/png", "image/gif", "image/bmp" by the bytes' signature; empty when none matches.
QByteArray PictureMimeType(const QByteArray& data);

// True for a format that holds pictures.
bool HoldsPictures(const QString& fileName);
// The file's pictures in file order; false when the format holds none or the file could not be read.
// MP4 stores no type: its pictures read as front covers.
bool ReadPictures(const QString& fileName, std::vector<TTagPicture>& pictures);
// The file gets exactly Pictures, in one edit (started over when another program changed the file
// meanwhile): a picture equal to one the file holds keeps its bytes in the file where they are. Formats that
// cannot keep what is asked (APE holds one picture of each type; MP4 keeps no types or descriptions, so the
// front cover goes first) do what they can and say so by failing only where a picture would be lost.
// False with LastWriteError when the file could not be saved.
bool WritePictures(const QString& fileName, const std::vector<TTagPicture>& pictures);

// The same with the change made to the list read within the edit, under its lock; a list left as it was
// writes nothing.
bool EditPictures(const QString& fileName, const std::function<void(std::vector<TTagPicture>&)>& change);

// Which picture is the cover: the first front cover, else the first picture; -1 for none.
int FrontCoverIndex(const std::vector<TTagPicture>& pictures);
