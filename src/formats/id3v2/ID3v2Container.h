// Where the ID3 chunk sits in a RIFF/WAVE, RF64 or AIFF/AIFC file ("id3 " in the first two, "ID3 " in AIFF).
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>

enum class TID3ContainerKind { Plain, Riff, Rf64, Aiff };

struct TID3Container {
    TID3ContainerKind Kind = TID3ContainerKind::Plain;
    bool FormOk = false;       // "WAVE", "AIFF" or "AIFC" after the size
    qint64 Start = 0;          // position of "RIFF" / "RF64" / "FORM"
    uint32_t Size32 = 0;       // the container's size field
    uint64_t Size64 = 0;       // RF64: the RIFF size of "ds64" (used when Size32 is $FFFFFFFF)
    qint64 DataEnd = 0;        // end of the container's data, at most the end of the stream
    qint64 ChunksEnd = 0;      // end of the last chunk found, wherever the container's size says it ends: some
                               // writers leave that size short of the chunks after the audio
    qint64 ChunkPos = -1;      // the ID3 chunk's header, -1 when there is none
    uint32_t ChunkSize = 0;    // its data size
    QByteArray ChunkName;      // "id3 " or "ID3 ", as the file spells it
    bool WalkBroken = false;   // inside the container, a chunk without a name or claiming more bytes than the
                               // file has: nothing after it can be found
    QByteArray BrokenChunk;    // its name

    bool BigEndian() const { return Kind == TID3ContainerKind::Aiff; }
    bool UsesDs64Size() const { return Kind == TID3ContainerKind::Rf64 && Size32 == 0xFFFFFFFFu; }
};

// Recognises the container starting at Start and walks its chunks to the ID3 chunk. False when the bytes
// there are no container of these kinds (Kind is then Plain).
bool LocateID3Container(QIODevice& stream, qint64 start, TID3Container& where);
