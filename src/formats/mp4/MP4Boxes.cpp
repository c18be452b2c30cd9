#include "formats/mp4/MP4Boxes.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"

#include <QFileDevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

QByteArray TMP4Source::ReadBytes(qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0 || size > Size() - offset)
        return {};
    QByteArray bytes(size, Qt::Uninitialized);
    if (!Read(offset, bytes.data(), size))
        return {};
    return bytes;
}

namespace {
constexpr qint64 kWindowSize = 8LL * 1024;   // a few headers; larger bodies are read straight into place
}

TMP4FileSource::TMP4FileSource(QIODevice& file) : FFile(file), FSize(file.size())
{
    // A TFileSource reads with pread itself, and holds back its read-ahead hints until a read would wait.
    if (const auto* plain = qobject_cast<QFileDevice*>(&file))
        FHandle = plain->handle();
}

bool TMP4FileSource::ReadDirect(qint64 offset, char* buffer, qint64 size)
{
    const int fd = FHandle;
    if (fd < 0)
        return ReadExactly(FFile, offset, buffer, size);
    while (size > 0) {
        const ssize_t got = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        offset += got;
        size -= got;
    }
    return true;
}

void TMP4FileSource::WillRead(qint64 offset, qint64 size) { AdviseWillRead(FFile, offset, size); }

bool TMP4FileSource::Read(qint64 offset, char* buffer, qint64 size)
{
    if (offset < 0 || size < 0 || size > FSize - offset)
        return false;
    if (size == 0)
        return true;
    for (const TWindow& w : FWindows) {
        const qint64 inWindow = offset - w.Offset;
        if (inWindow >= 0 && inWindow + size <= w.Bytes.size()) {
            std::memcpy(buffer, w.Bytes.constData() + inWindow, size_t(size));
            return true;
        }
    }
    if (size > kWindowSize / 2)
        return ReadDirect(offset, buffer, size);
    std::rotate(std::begin(FWindows), std::end(FWindows) - 1, std::end(FWindows));   // the newest first
    TWindow& w = FWindows[0];
    const qint64 length = qMin(kWindowSize, FSize - offset);
    w.Bytes.resize(length);
    if (!ReadDirect(offset, w.Bytes.data(), length)) {
        w.Bytes.clear();
        return false;
    }
    w.Offset = offset;
    std::memcpy(buffer, w.Bytes.constData(), size_t(size));
    return true;
}

bool TMP4MemorySource::Read(qint64 offset, char* buffer, qint64 size)
{
    if (offset < 0 || size < 0 || size > FBytes.size() - offset)
        return false;
    if (size > 0)
        std::memcpy(buffer, FBytes.constData() + offset, size_t(size));
    return true;
}

bool ReadBox(TMP4Source& source, qint64 offset, qint64 limit, TMP4Box& box, bool topLevel)
{
    if (offset < 0 || limit > source.Size() || limit - offset < 8)
        return false;
    char head[16];
    if (!source.Read(offset, head, 8))
        return false;
    box.Type = QByteArray(head + 4, 4);
    box.Offset = offset;
    box.ToEnd = false;
    const uint32_t size32 = Bytes::BE32(head);
    if (size32 == 1) {
        if (limit - offset < 16 || !source.Read(offset + 8, head + 8, 8))
            return false;
        const uint64_t size64 = Bytes::BE64(head + 8);
        box.HeaderSize = 16;
        if (size64 < 16 || size64 > uint64_t(limit - offset))
            return false;
        box.Size = qint64(size64);
        return true;
    }
    box.HeaderSize = 8;
    if (size32 == 0) {
        if (!topLevel)
            return false;
        box.ToEnd = true;
        box.Size = limit - offset;
        return true;
    }
    if (size32 < 8 || qint64(size32) > limit - offset)
        return false;
    box.Size = qint64(size32);
    return true;
}

bool FindBox(TMP4Source& source, qint64 from, qint64 limit, const char* type, TMP4Box& box, bool topLevel)
{
    TMP4Box child;
    for (qint64 at = from; ReadBox(source, at, limit, child, topLevel); at = child.End()) {
        if (child.Is(type)) {
            box = child;
            return true;
        }
    }
    return false;
}

QByteArray BoxHeader(const QByteArray& type, qint64 size, bool wide)
{
    QByteArray header;
    if (wide) {
        Bytes::AppendBE32(header, 1);
        header.append(type.left(4));
        Bytes::AppendBE64(header, uint64_t(size));
    } else {
        Bytes::AppendBE32(header, uint32_t(size));
        header.append(type.left(4));
    }
    return header;
}

qint64 MetaChildren(TMP4Source& source, const TMP4Box& meta)
{
    char head[8];
    if (meta.BodySize() >= 8 && source.Read(meta.Body(), head, 8) && QByteArray::fromRawData(head + 4, 4) == "hdlr")
        return meta.Body();
    return meta.Body() + 4;
}
