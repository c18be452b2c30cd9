// The FLAC picture structure: the body of a PICTURE block, and Base64-encoded inside Vorbis/Opus comments.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TFlacTagCoverArtInfo {
    uint32_t PictureType = 3;   // front cover
    QByteArray MIMEType;
    QString Description;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ColorDepth = 0;
    uint32_t NoOfColors = 0;
    uint32_t SizeOfPictureData = 0;
};

// Numbers big-endian; the MIME type is stored in lower case, the description in UTF-8.
QByteArray BuildFlacPicture(const TFlacTagCoverArtInfo& info, const QByteArray& pictureData);
// False when the structure is truncated or its lengths run past its end.
bool ParseFlacPicture(const QByteArray& body, TFlacTagCoverArtInfo& info, QByteArray* pictureData);
