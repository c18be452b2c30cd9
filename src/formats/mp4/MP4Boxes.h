// Walking ISO base media boxes ("atoms") over a file or a block of memory, with every size checked against
// the enclosing box so that damaged files end the walk instead of sending it astray.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>

// Where boxes are read from: an open file or bytes in memory.
class TMP4Source {
public:
    virtual ~TMP4Source() = default;
    virtual qint64 Size() const = 0;
    // Exactly Size bytes at Offset, or false.
    virtual bool Read(qint64 offset, char* buffer, qint64 size) = 0;
    // Size bytes at Offset; empty when they are not all there.
    QByteArray ReadBytes(qint64 offset, qint64 size);
    // A range that will be read soon (see AdviseWillRead).
    virtual void WillRead(qint64 offset, qint64 size) { (void)offset, (void)size; }
};

// Reads an open file (or any device with positioned reads, such as the content of a file edit) through one
// window of its bytes: a walk over neighbouring box headers costs one system call instead of a seek and a read
// per header.
class TMP4FileSource : public TMP4Source {
public:
    explicit TMP4FileSource(QIODevice& file);
    qint64 Size() const override { return FSize; }
    bool Read(qint64 offset, char* buffer, qint64 size) override;
    void WillRead(qint64 offset, qint64 size) override;

private:
    bool ReadDirect(qint64 offset, char* buffer, qint64 size);

    struct TWindow {
        QByteArray Bytes;
        qint64 Offset = 0;
    };

    QIODevice& FFile;
    int FHandle = -1;   // read with pread when the device is a plain file
    qint64 FSize;
    // A few windows, the least recently filled replaced first: the tag walk and the property walk each go
    // from the file's start to its movie box and on into the items.
    TWindow FWindows[3];
};

class TMP4MemorySource : public TMP4Source {
public:
    explicit TMP4MemorySource(const QByteArray& bytes) : FBytes(bytes) {}
    qint64 Size() const override { return FBytes.size(); }
    bool Read(qint64 offset, char* buffer, qint64 size) override;

private:
    const QByteArray& FBytes;
};

struct TMP4Box {
    QByteArray Type;      // four bytes
    qint64 Offset = 0;    // of the header
    qint64 Size = 0;      // header included
    int HeaderSize = 8;   // 16 with a 64-bit size
    bool ToEnd = false;   // stored size 0: the box ran to the end of its parent

    qint64 Body() const { return Offset + HeaderSize; }
    qint64 End() const { return Offset + Size; }
    qint64 BodySize() const { return Size - HeaderSize; }
    bool Is(const char* type) const { return Type == QByteArray::fromRawData(type, 4); }
};

// The box at Offset inside a parent that ends at Limit. False when fewer than 8 bytes remain, or the size
// is smaller than the header or runs past Limit. Size 1 means a 64-bit size follows; size 0 ("to the end of
// the file") is only valid at the top level, elsewhere it is damage.
bool ReadBox(TMP4Source& source, qint64 offset, qint64 limit, TMP4Box& box, bool topLevel = false);

// The first child of type Type between From and Limit; false when there is none before the walk ends.
bool FindBox(TMP4Source& source, qint64 from, qint64 limit, const char* type, TMP4Box& box, bool topLevel = false);

// A box header for building: 32-bit size, or size 1 and a 64-bit size when Wide (Size counts the header).
QByteArray BoxHeader(const QByteArray& type, qint64 size, bool wide = false);

// Where the children of a "meta" box start: after its version/flags in the iTunes form, right at the body in
// QuickTime's form (which starts with its "hdlr" child).
qint64 MetaChildren(TMP4Source& source, const TMP4Box& meta);
