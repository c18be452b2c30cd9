// lyrevane-oggcheck: run by the tagger before it writes an Ogg Vorbis or Opus file. Prints nothing when the
// file is a well-formed stream it can rewrite, and one line saying why otherwise. Never changes the file.
// Usage: lyrevane-oggcheck -w FILE [-t "NAME=VALUE"]...
#include "formats/flac/OggPages.h"
#include "platform/FileEdit.h"

#include <QFile>
#include <QHash>
#include <QString>

#include <cstdio>

namespace {

int Report(const QString& file, const QString& reason)
{
    std::fprintf(stdout, "%s: %s\n", QFile::encodeName(file).constData(), reason.toUtf8().constData());
    std::fflush(stdout);
    return 1;
}

// Bytes a tagger may leave after the last page; anything else there means damage.
bool KnownTrailer(const QByteArray& b)
{
    return b.startsWith("TAG") || b.startsWith("APETAGEX") || b.startsWith("LYRICSBEGIN") || b.startsWith("ID3");
}

int Check(const QString& path)
{
    // A pipe named like a song would block an ordinary open.
    QFile file(path);
    QString error;
    if (!OpenRegularFile(file, &error))
        return Report(path, QStringLiteral("cannot open: %1").arg(error));
    qint64 start = 0;
    const QByteArray head = file.read(10);
    if (head.size() == 10 && head.startsWith("ID3"))
        start = 10 + (qint64(head[6] & 0x7F) << 21 | qint64(head[7] & 0x7F) << 14 | qint64(head[8] & 0x7F) << 7 |
                      qint64(head[9] & 0x7F));
    TOggPageReader reader(file, start);
    TOggHeader page;
    QByteArray body;
    QHash<uint32_t, uint32_t> nextNumber;
    uint32_t serial = 0;
    QList<QByteArray> packets;   // the starts of the first three packets of the first stream
    QByteArray current;
    int pages = 0;
    while (reader.Next(page, &body)) {
        const QByteArray& whole = reader.Page();
        if (!OggPageChecksumValid(whole.constData(), whole.size()))
            return Report(path, QStringLiteral("page at offset %1 has a bad checksum").arg(reader.PageOffset()));
        if (pages == 0) {
            serial = page.Serial;
            if (!(page.TypeFlag & 2))
                return Report(path, QStringLiteral("the first page does not begin a stream"));
        }
        const auto it = nextNumber.constFind(page.Serial);
        if (it != nextNumber.constEnd() && *it != page.PageNumber)
            return Report(path, QStringLiteral("page at offset %1 is out of sequence (number %2, expected %3)")
                                    .arg(reader.PageOffset())
                                    .arg(page.PageNumber)
                                    .arg(*it));
        nextNumber[page.Serial] = page.PageNumber + 1;
        if (page.Serial == serial && packets.size() < 3) {
            qsizetype offset = 0;
            for (int i = 0; i < page.Segments && packets.size() < 3; ++i) {
                // The first bytes of each packet tell its kind.
                if (current.size() < 16)
                    current.append(body.constData() + offset,
                                   qMin<qsizetype>(page.LacingValues[i], 16 - current.size()));
                offset += page.LacingValues[i];
                if (page.LacingValues[i] < 255) {
                    packets.append(current);
                    current.clear();
                }
            }
        }
        ++pages;
    }
    if (pages == 0)
        return Report(path, QStringLiteral("not an Ogg stream"));
    if (reader.Position() < file.size()) {
        file.seek(reader.Position());
        if (!KnownTrailer(file.read(16)))
            return Report(path, QStringLiteral("damaged or truncated page at offset %1").arg(reader.Position()));
    }
    const bool vorbis = !packets.isEmpty() && packets[0].startsWith("\x01vorbis");
    const bool opus = !packets.isEmpty() && packets[0].startsWith("OpusHead");
    if (!vorbis && !opus)
        return Report(path, QStringLiteral("neither an Ogg Vorbis nor an Ogg Opus stream"));
    if (packets.size() < (vorbis ? 3 : 2))
        return Report(path, QStringLiteral("the header packets are incomplete"));
    if (vorbis && (!packets[1].startsWith("\x03vorbis") || !packets[2].startsWith("\x05vorbis")))
        return Report(path, QStringLiteral("the Vorbis comment or setup header is missing"));
    if (opus && !packets[1].startsWith("OpusTags"))
        return Report(path, QStringLiteral("the Opus comment header is missing"));
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    QString file;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--version") {
            std::printf("lyrevane-oggcheck %s\n", LYREVANE_VERSION);
            return 0;
        }
        if (arg == "-w" && i + 1 < argc)
            file = QFile::decodeName(argv[++i]);
        else if (arg == "-t" && i + 1 < argc)
            ++i;   // fields are written by the tagger itself
        else
            return Report(QStringLiteral("lyrevane-oggcheck"), QStringLiteral("usage: -w FILE [-t NAME=VALUE]"));
    }
    if (file.isEmpty())
        return Report(QStringLiteral("lyrevane-oggcheck"), QStringLiteral("usage: -w FILE [-t NAME=VALUE]"));
    return Check(file);
}
