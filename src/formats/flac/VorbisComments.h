// The Vorbis comment layout that FLAC and Ogg share: a vendor string, a count, then "NAME=value" fields.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

struct TVorbisCommentBlock {
    bool HasVendor = false;   // the vendor string fitted in the block
    QByteArray Vendor;
    bool HasCount = false;   // the field count was there
    uint32_t Count = 0;      // as stored
    // Names as stored (their case is kept for a save; compare them ignoring case); fields without "=" are
    // left out.
    std::vector<std::pair<QByteArray, QByteArray>> Fields;
    // Every field the count announces was there. False when a length runs past the end or the count
    // cannot fit in the bytes left: what follows the damage is lost, so the fields read are not the tag.
    bool Complete = false;
    qint64 StoppedAt = 0;   // where reading stopped, from the start of the bytes
};

// The value of a list field: each "name=value" item as the name and the value, UTF-8, each ending in NUL (an
// item without "=" is a name with an empty value). Reading pairs the strings back, an odd last one dropped.
QByteArray VorbisListValue(const QStringList& items);
QStringList VorbisListItems(const QByteArray& value);

// Why a comment list read as not Complete is not saved: it stopped at byte StoppedAt of its Holder (a block,
// a packet), and saving would lose every Item after that.
QString DamagedCommentsText(qint64 stoppedAt, const char* holder, const char* item);

// Reads the block starting at Offset; stops where a length runs past the end, leaving Complete false.
TVorbisCommentBlock ParseVorbisComments(const QByteArray& bytes, qint64 offset);
