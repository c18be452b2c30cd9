#include "formats/flac/VorbisComments.h"

#include "formats/toolkit/ByteOrder.h"

TVorbisCommentBlock ParseVorbisComments(const QByteArray& bytes, qint64 offset)
{
    TVorbisCommentBlock block;
    const char* p = bytes.constData();
    const qint64 size = bytes.size();
    qint64 pos = offset;
    if (pos < 0 || size - pos < 4)
        return block;
    const qint64 vendorLength = Bytes::LE32(p + pos);
    pos += 4;
    if (vendorLength > size - pos)
        return block;
    block.HasVendor = true;
    block.Vendor = bytes.mid(pos, vendorLength);
    pos += vendorLength;
    if (size - pos < 4)
        return block;
    block.HasCount = true;
    block.Count = Bytes::LE32(p + pos);
    pos += 4;
    for (uint32_t i = 0; i < block.Count && size - pos >= 4; ++i) {
        const qint64 length = Bytes::LE32(p + pos);
        pos += 4;
        if (length > size - pos)
            break;
        const qsizetype eq = QByteArrayView(p + pos, length).indexOf('=');
        if (eq >= 0)
            block.Fields.emplace_back(bytes.mid(pos, eq).toUpper(), bytes.mid(pos + eq + 1, length - eq - 1));
        pos += length;
    }
    return block;
}
