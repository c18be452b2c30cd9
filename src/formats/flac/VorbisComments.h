// The Vorbis comment layout that FLAC and Ogg share: a vendor string, a count, then "NAME=value" fields.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

struct TVorbisCommentBlock {
    bool HasVendor = false;   // the vendor string fitted in the block
    QByteArray Vendor;
    bool HasCount = false;    // the field count was there
    uint32_t Count = 0;       // as stored
    // Names in upper case; fields without "=" are left out.
    std::vector<std::pair<QByteArray, QByteArray>> Fields;
    // Every field the count announces was there. False when a length runs past the end or the count
    // cannot fit in the bytes left: what follows the damage is lost, so the fields read are not the tag.
    bool Complete = false;
    qint64 StoppedAt = 0;     // where reading stopped, from the start of the bytes
};

// Reads the block starting at Offset; stops where a length runs past the end, leaving Complete false.
TVorbisCommentBlock ParseVorbisComments(const QByteArray& bytes, qint64 offset);
