// Ogg pages (RFC 3533): parsing headers, cutting packets into pages, and copying pages with new numbers
// and checksums. Shared by the Ogg FLAC writer and the Vorbis/Opus comment writer.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

#include <cstdint>
#include <functional>

class TFileEdit;

// One page header as stored: 27 bytes and Segments lacing values.
struct TOggHeader {
    uint8_t StreamVersion = 0;
    uint8_t TypeFlag = 0;            // 1 continued packet, 2 first page, 4 last page
    uint64_t AbsolutePosition = 0;   // granule position
    uint32_t Serial = 0;
    uint32_t PageNumber = 0;
    uint32_t Checksum = 0;
    uint8_t Segments = 0;
    uint8_t LacingValues[255] = {};

    int HeaderSize() const { return 27 + Segments; }
    int BodySize() const;
    int PageSize() const { return HeaderSize() + BodySize(); }
    // Reads a header from Data; false unless "OggS", version 0 and all lacing values are there.
    bool Parse(const char* data, qsizetype size);
    QByteArray Serialize() const;
};

constexpr int kOggMaxPageBody = 17 * 255;   // 4,335: the largest body our writer puts in a header page
constexpr int kOggMaxPageSize = 27 + 255 + 255 * 255;

// Recomputes the checksum of a whole page and stores it at header offset 22.
void SetOggPageChecksum(char* page, qsizetype size);
bool OggPageChecksumValid(const char* page, qsizetype size);

// Pages for a sequence of packets: each packet starts on a new page; a page carries at most
// MaxSegments lacing values. An Attached packet continues on the last page of the previous one (up to
// 255 lacing values), as the Vorbis setup packet follows the comment packet. Pages copy Serial and
// StreamVersion from Template, get granule 0 and numbers from FirstPageNumber.
struct TOggPacket {
    QByteArray Data;
    bool Attached = false;
};
QByteArray WrapPackets(const TOggHeader& pageTemplate, const QList<TOggPacket>& packets, uint32_t firstPageNumber,
                       int* pageCount = nullptr, int maxSegments = 17);
// Size of the pages WrapPackets makes, without building them.
qint64 WrappedPacketsSize(const QList<qint64>& sizes, const QList<bool>& attached, int* pageCount = nullptr,
                          int maxSegments = 17);

// A reader of consecutive pages, buffered so that walking a whole file stays cheap.
class TOggPageReader {
public:
    TOggPageReader(QIODevice& file, qint64 offset, qint64 end = -1);
    // The next page; false at the end, on a read error, or where no valid page header starts.
    bool Next(TOggHeader& header, QByteArray* body = nullptr);
    // The whole page last returned by Next, header included.
    const QByteArray& Page() const { return FPage; }
    qint64 Position() const { return FPos; }            // offset after the last page returned
    qint64 PageOffset() const { return FPageOffset; }   // offset of the last page returned

private:
    bool Fill(qint64 need);

    QIODevice& FFile;
    qint64 FPos;
    qint64 FEnd;
    qint64 FPageOffset = -1;
    QByteArray FBuffer;
    qint64 FBufferStart = 0;
    qint64 FChunk = 16LL * 1024;
    QByteArray FPage;
};

// Walks the pages from Offset to the end. Pages of Serial get consecutive numbers from FirstNumber and
// fresh checksums; pages of other streams pass unchanged. Where no valid page starts, the rest is passed
// on as it stands. Sink receives each piece with its offset; a false from it stops the walk.
bool RenumberPages(QIODevice& file, qint64 offset, uint32_t serial, uint32_t firstNumber,
                   const std::function<bool(qint64 offset, const QByteArray& bytes, bool changed)>& sink);

// Appends to the new content Edit is writing the pages of its content from Offset to the end, numbered as
// RenumberPages numbers them. Runs of pages that keep their bytes are copied as ranges of the file.
bool AppendRenumberedPages(TFileEdit& edit, qint64 offset, uint32_t serial, uint32_t firstNumber);

// Whether the pages from Offset already carry the numbers a writer would give them: true when the first page
// there has FirstNumber, or no page starts there at all.
bool PagesNumberedFrom(QIODevice& file, qint64 offset, uint32_t firstNumber);

// The page writer of a header stream: the first page of the source gives serial and version.
class TOGGStream {
public:
    TOGGStream() = default;
    explicit TOGGStream(const TOggHeader& firstPage) : FTemplate(firstPage) {}
    const TOggHeader& Template() const { return FTemplate; }
    // Appends the pages of one packet, numbered from FirstPageNumber; returns the number of pages.
    int CreateTagStream(const QByteArray& packet, QByteArray& output, uint32_t firstPageNumber = 1) const;
    static qint64 CalculateWrappedStreamSize(qint64 inputDataSize);

private:
    TOggHeader FTemplate;
};
