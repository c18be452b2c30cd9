#include "formats/flac/VorbisComments.h"

#include "formats/toolkit/ByteOrder.h"

TVorbisCommentBlock ParseVorbisComments(const QByteArray& bytes, qint64 offset)
{
    TVorbisCommentBlock block;
    const char* p = bytes.constData();
    const qint64 size = bytes.size();
    qint64 pos = offset;
    block.StoppedAt = pos;
    if (pos < 0 || size - pos < 4)
        return block;
    const qint64 vendorLength = Bytes::LE32(p + pos);
    pos += 4;
    if (vendorLength > size - pos)
        return block;
    block.HasVendor = true;
    block.Vendor = bytes.mid(pos, vendorLength);
    pos += vendorLength;
    block.StoppedAt = pos;
    if (size - pos < 4)
        return block;
    block.HasCount = true;
    block.Count = Bytes::LE32(p + pos);
    pos += 4;
    block.StoppedAt = pos;
    // Each field takes at least its 4-byte length: a count beyond that is damage, and is never walked.
    if (qint64(block.Count) > (size - pos) / 4)
        return block;
    for (uint32_t i = 0; i < block.Count; ++i) {
        const qint64 length = Bytes::LE32(p + pos);
        if (length > size - pos - 4)
            return block;
        pos += 4;
        const qsizetype eq = QByteArrayView(p + pos, length).indexOf('=');
        if (eq >= 0)
            block.Fields.emplace_back(bytes.mid(pos, eq).toUpper(), bytes.mid(pos + eq + 1, length - eq - 1));
        pos += length;
        block.StoppedAt = pos;
        if (i + 1 < block.Count && size - pos < 4)
            return block;
    }
    block.Complete = true;
    return block;
}
