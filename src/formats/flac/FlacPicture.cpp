#include "formats/flac/FlacPicture.h"

#include "formats/toolkit/ByteOrder.h"

QByteArray BuildFlacPicture(const TFlacTagCoverArtInfo& info, const QByteArray& pictureData)
{
    const QByteArray mime = info.MIMEType.toLower();
    const QByteArray description = info.Description.toUtf8();
    QByteArray b;
    b.reserve(32 + mime.size() + description.size() + pictureData.size());
    Bytes::AppendBE32(b, info.PictureType);
    Bytes::AppendBE32(b, uint32_t(mime.size()));
    b.append(mime);
    Bytes::AppendBE32(b, uint32_t(description.size()));
    b.append(description);
    Bytes::AppendBE32(b, info.Width);
    Bytes::AppendBE32(b, info.Height);
    Bytes::AppendBE32(b, info.ColorDepth);
    Bytes::AppendBE32(b, info.NoOfColors);
    Bytes::AppendBE32(b, uint32_t(pictureData.size()));
    b.append(pictureData);
    return b;
}

bool ParseFlacPicture(const QByteArray& body, TFlacTagCoverArtInfo& info, QByteArray* pictureData)
{
    const char* p = body.constData();
    const qint64 size = body.size();
    qint64 pos = 0;
    auto u32 = [&](uint32_t& v) {
        if (size - pos < 4)
            return false;
        v = Bytes::BE32(p + pos);
        pos += 4;
        return true;
    };
    uint32_t length = 0;
    if (!u32(info.PictureType) || !u32(length) || size - pos < qint64(length))
        return false;
    info.MIMEType = body.mid(pos, length);
    pos += length;
    if (!u32(length) || size - pos < qint64(length))
        return false;
    info.Description = QString::fromUtf8(body.mid(pos, length));
    pos += length;
    if (!u32(info.Width) || !u32(info.Height) || !u32(info.ColorDepth) || !u32(info.NoOfColors) ||
        !u32(info.SizeOfPictureData) || size - pos < qint64(info.SizeOfPictureData))
        return false;
    if (pictureData)
        *pictureData = body.mid(pos, info.SizeOfPictureData);
    return true;
}
