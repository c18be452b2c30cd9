#include "formats/flac/OggPages.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/Crc32.h"
#include "formats/toolkit/FileReader.h"
#include "platform/FileEdit.h"

#include <cstring>

int TOggHeader::BodySize() const
{
    int n = 0;
    for (int i = 0; i < Segments; ++i)
        n += LacingValues[i];
    return n;
}

bool TOggHeader::Parse(const char* data, qsizetype size)
{
    if (size < 27 || std::memcmp(data, "OggS", 4) != 0 || data[4] != 0)
        return false;
    StreamVersion = uint8_t(data[4]);
    TypeFlag = uint8_t(data[5]);
    AbsolutePosition = Bytes::LE64(data + 6);
    Serial = Bytes::LE32(data + 14);
    PageNumber = Bytes::LE32(data + 18);
    Checksum = Bytes::LE32(data + 22);
    Segments = uint8_t(data[26]);
    if (size < 27 + Segments)
        return false;
    std::memcpy(LacingValues, data + 27, Segments);
    return true;
}

QByteArray TOggHeader::Serialize() const
{
    QByteArray b("OggS", 4);
    b.append(char(StreamVersion));
    b.append(char(TypeFlag));
    Bytes::AppendLE64(b, AbsolutePosition);
    Bytes::AppendLE32(b, Serial);
    Bytes::AppendLE32(b, PageNumber);
    Bytes::AppendLE32(b, Checksum);
    b.append(char(Segments));
    b.append(reinterpret_cast<const char*>(LacingValues), Segments);
    return b;
}

void SetOggPageChecksum(char* page, qsizetype size)
{
    Bytes::PutLE32(page + 22, 0);
    Bytes::PutLE32(page + 22, Crc32Ogg(page, size));
}

bool OggPageChecksumValid(const char* page, qsizetype size)
{
    if (size < 27)
        return false;
    static const char zeros[4] = {};
    uint32_t c = Crc32Ogg(page, 22);
    c = Crc32Ogg(zeros, 4, c);
    c = Crc32Ogg(page + 26, size - 26, c);
    return c == Bytes::LE32(page + 22);
}

namespace {

// Lacing values of one packet: 255 per full segment, then the remainder (0 when it divides evenly).
void AppendPacketLacing(QList<uint8_t>& lacing, qint64 size)
{
    for (qint64 i = 0; i < size / 255; ++i)
        lacing.append(255);
    lacing.append(uint8_t(size % 255));
}

struct TPageCut {
    qsizetype First;   // into the lacing values of all packets
    qsizetype Count;
    bool Continued;   // the page starts inside a packet
};

QList<TPageCut> CutPages(const QList<qint64>& sizes, const QList<bool>& attached, int maxSegments,
                         QList<uint8_t>& allLacing)
{
    QList<TPageCut> pages;
    allLacing.clear();
    for (qsizetype p = 0; p < sizes.size(); ++p) {
        QList<uint8_t> lacing;
        AppendPacketLacing(lacing, sizes[p]);
        const bool join = p > 0 && attached.value(p) && !pages.isEmpty();
        qsizetype i = 0;
        if (join) {
            TPageCut& last = pages.last();
            const qsizetype take = qMin<qsizetype>(255 - last.Count, lacing.size());
            last.Count += take;
            allLacing.append(lacing.mid(0, take));
            i = take;
        }
        while (i < lacing.size()) {
            const qsizetype take = qMin<qsizetype>(join ? 255 : maxSegments, lacing.size() - i);
            pages.append({allLacing.size(), take, i > 0});
            allLacing.append(lacing.mid(i, take));
            i += take;
        }
    }
    return pages;
}

}   // namespace

qint64 WrappedPacketsSize(const QList<qint64>& sizes, const QList<bool>& attached, int* pageCount, int maxSegments)
{
    // The page cut of WrapPackets, counted rather than built: writers try many paddings in a row.
    qint64 pages = 0, lacing = 0, bytes = 0, lastCount = 0;
    for (qsizetype p = 0; p < sizes.size(); ++p) {
        const qint64 count = sizes[p] / 255 + 1;
        lacing += count;
        bytes += sizes[p];
        const bool join = p > 0 && attached.value(p) && pages > 0;
        qint64 done = 0;
        if (join) {
            done = qMin<qint64>(255 - lastCount, count);
            lastCount += done;
        }
        const qint64 per = join ? 255 : maxSegments;
        if (done < count) {
            const qint64 more = (count - done + per - 1) / per;
            pages += more;
            lastCount = count - done - (more - 1) * per;
        }
    }
    if (pageCount)
        *pageCount = int(pages);
    return 27 * pages + lacing + bytes;
}

QByteArray WrapPackets(const TOggHeader& pageTemplate, const QList<TOggPacket>& packets, uint32_t firstPageNumber,
                       int* pageCount, int maxSegments)
{
    QList<qint64> sizes;
    QList<bool> attached;
    QByteArray data;
    for (const TOggPacket& p : packets) {
        sizes.append(p.Data.size());
        attached.append(p.Attached);
        data.append(p.Data);
    }
    QList<uint8_t> lacing;
    const QList<TPageCut> pages = CutPages(sizes, attached, maxSegments, lacing);
    QByteArray out;
    qsizetype dataPos = 0;
    uint32_t number = firstPageNumber;
    for (const TPageCut& c : pages) {
        TOggHeader h = pageTemplate;
        h.TypeFlag = c.Continued ? 1 : 0;
        h.AbsolutePosition = 0;
        h.PageNumber = number++;
        h.Checksum = 0;
        h.Segments = uint8_t(c.Count);
        for (qsizetype i = 0; i < c.Count; ++i)
            h.LacingValues[i] = lacing[c.First + i];
        const qsizetype start = out.size();
        out.append(h.Serialize());
        const int body = h.BodySize();
        out.append(data.constData() + dataPos, body);
        dataPos += body;
        SetOggPageChecksum(out.data() + start, out.size() - start);
    }
    if (pageCount)
        *pageCount = int(pages.size());
    return out;
}

int TOGGStream::CreateTagStream(const QByteArray& packet, QByteArray& output, uint32_t firstPageNumber) const
{
    int pages = 0;
    output.append(WrapPackets(FTemplate, {{packet, false}}, firstPageNumber, &pages));
    return pages;
}

qint64 TOGGStream::CalculateWrappedStreamSize(qint64 inputDataSize)
{
    const qint64 lacing = inputDataSize / 255 + 1;
    return 27 * ((lacing + 16) / 17) + lacing + inputDataSize;
}

TOggPageReader::TOggPageReader(QIODevice& file, qint64 offset, qint64 end)
    : FFile(file), FPos(offset), FEnd(end < 0 ? file.size() : qMin(end, file.size()))
{
}

bool TOggPageReader::Fill(qint64 need)
{
    if (FPos >= FBufferStart && FBufferStart + FBuffer.size() - FPos >= need)
        return true;
    if (FPos < 0 || FPos + need > FEnd)
        return false;
    // Small first reads keep a metadata lookup cheap; a long walk soon reads in large steps.
    const qint64 want = qMax<qint64>(need, qMin<qint64>(FChunk, FEnd - FPos));
    FChunk = qMin<qint64>(FChunk * 2, 1 << 20);
    if (!FFile.seek(FPos))
        return false;
    FBuffer = FFile.read(want);
    FBufferStart = FPos;
    return FBuffer.size() >= need;
}

bool TOggPageReader::Next(TOggHeader& header, QByteArray* body)
{
    if (!Fill(27))
        return false;
    const char* p = FBuffer.constData() + (FPos - FBufferStart);
    if (std::memcmp(p, "OggS", 4) != 0)
        return false;
    const int headerSize = 27 + uint8_t(p[26]);
    if (!Fill(headerSize))
        return false;
    p = FBuffer.constData() + (FPos - FBufferStart);
    if (!header.Parse(p, headerSize))
        return false;
    const int size = header.PageSize();
    if (!Fill(size))
        return false;
    p = FBuffer.constData() + (FPos - FBufferStart);
    FPage = QByteArray(p, size);
    if (body)
        *body = FPage.mid(headerSize);
    FPageOffset = FPos;
    FPos += size;
    return true;
}

bool RenumberPages(QIODevice& file, qint64 offset, uint32_t serial, uint32_t firstNumber,
                   const std::function<bool(qint64, const QByteArray&, bool)>& sink)
{
    TOggPageReader reader(file, offset);
    TOggHeader h;
    uint32_t number = firstNumber;
    while (reader.Next(h)) {
        QByteArray page = reader.Page();
        bool changed = false;
        if (h.Serial == serial) {
            if (h.PageNumber != number) {
                Bytes::PutLE32(page.data() + 18, number);
                SetOggPageChecksum(page.data(), page.size());
                changed = true;
            }
            ++number;
        }
        if (!sink(reader.PageOffset(), page, changed))
            return false;
    }
    // Trailing bytes that are no page (a damaged tail, an appended tag) are kept as they are.
    qint64 pos = reader.Position();
    while (pos < file.size()) {
        if (!file.seek(pos))
            return false;
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty() || !sink(pos, chunk, false))
            return false;
        pos += chunk.size();
    }
    return true;
}

bool AppendRenumberedPages(TFileEdit& edit, qint64 offset, uint32_t serial, uint32_t firstNumber)
{
    qint64 runStart = offset;
    qint64 runLength = 0;
    const auto flush = [&] {
        const bool ok = runLength == 0 || edit.AppendCopy(runStart, runLength);
        runLength = 0;
        return ok;
    };
    const bool ok = RenumberPages(edit.Content(), offset, serial, firstNumber,
                                  [&](qint64 at, const QByteArray& bytes, bool changed) {
                                      if (!changed && runLength > 0 && runStart + runLength == at) {
                                          runLength += bytes.size();
                                          return true;
                                      }
                                      if (!flush())
                                          return false;
                                      if (changed)
                                          return edit.Append(bytes);
                                      runStart = at;
                                      runLength = bytes.size();
                                      return true;
                                  });
    return ok && flush();
}

bool PagesNumberedFrom(QIODevice& file, qint64 offset, uint32_t firstNumber)
{
    const QByteArray head = ReadAt(file, offset, 27 + 255);
    TOggHeader page;
    return !page.Parse(head.constData(), head.size()) || page.PageNumber == firstNumber;
}
