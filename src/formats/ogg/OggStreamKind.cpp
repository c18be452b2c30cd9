#include "formats/ogg/OggStreamKind.h"

#include "formats/flac/OggPages.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"

TOggStreamKind SniffOggStream(QIODevice& device)
{
    qint64 start = 0;
    const QByteArray id3 = ReadAt(device, 0, 10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        const qint64 skip = qint64(Bytes::SynchSafe32(id3.constData() + 6)) + 10;
        if (skip <= device.size())
            start = skip;
    }
    const QByteArray head = ReadAt(device, start, 27 + 255 + 16);
    if (head.startsWith("fLaC"))
        return TOggStreamKind::Flac;
    TOggHeader page;
    if (!page.Parse(head.constData(), head.size()))
        return TOggStreamKind::Unknown;
    const QByteArray packet = head.mid(page.HeaderSize());
    if (packet.startsWith("\x7F"
                          "FLAC"))
        return TOggStreamKind::Flac;
    if (packet.startsWith("\x01vorbis"))
        return TOggStreamKind::Vorbis;
    if (packet.startsWith("OpusHead"))
        return TOggStreamKind::Opus;
    return TOggStreamKind::Unknown;
}
