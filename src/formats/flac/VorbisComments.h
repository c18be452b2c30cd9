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
};

// Reads the block starting at Offset; stops quietly where a length runs past the end.
TVorbisCommentBlock ParseVorbisComments(const QByteArray& bytes, qint64 offset);
