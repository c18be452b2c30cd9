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
            block.Fields.emplace_back(bytes.mid(pos, eq), bytes.mid(pos + eq + 1, length - eq - 1));
        pos += length;
        block.StoppedAt = pos;
        if (i + 1 < block.Count && size - pos < 4)
            return block;
    }
    block.Complete = true;
    return block;
}

QByteArray VorbisListValue(const QStringList& items)
{
    QByteArray value;
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        value.append((eq < 0 ? item : item.left(eq)).toUtf8());
        value.append('\0');
        value.append((eq < 0 ? QString() : item.mid(eq + 1)).toUtf8());
        value.append('\0');
    }
    return value;
}

QStringList VorbisListItems(const QByteArray& value)
{
    QStringList items;
    const QList<QByteArray> parts = value.split('\0');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        items << QString::fromUtf8(parts[i]) + QLatin1Char('=') + QString::fromUtf8(parts[i + 1]);
    return items;
}

QString DamagedCommentsText(qint64 stoppedAt, const char* holder, const char* item)
{
    return QStringLiteral("the comment list is damaged at byte %1 of its %2 and could not be read whole; saving it "
                          "would lose every %3 after the damage")
        .arg(stoppedAt)
        .arg(QLatin1String(holder), QLatin1String(item));
}
