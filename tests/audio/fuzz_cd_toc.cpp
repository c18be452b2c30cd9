// A disc's table of contents comes from the drive (or from a disc image anyone wrote), and the disc-id
// answer from a server: any of them must give tracks that can be read and ids of the right shape.
#include "audio/CDDiscId.h"
#include "audio/CDRip.h"
#include "online/MusicBrainz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "cd toc: %s\n", what);
        std::abort();
    }
}

qint32 Take32(const uint8_t*& data, size_t& size)
{
    quint32 value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
        value |= quint32(*data) << (8 * i);
    return qint32(value);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    TCDDiscToc toc;
    const int entries = data[0] % 110;
    ++data;
    --size;
    for (int i = 0; i < entries && size > 0; ++i) {
        const uint8_t kind = *data++;
        --size;
        // Small numbers most of the time, so that real-looking tables come up as often as hostile ones.
        const qint32 raw = Take32(data, size);
        const qint32 lsn = (kind & 0x80) ? raw : qint32(quint32(raw) % 400000);
        toc.Entries.push_back({(kind & 0x40) ? int(kind) : i + 1, lsn, (kind & 1) != 0});
    }
    const qint32 raw = Take32(data, size);
    toc.LeadOut = (raw & 1) ? raw : qint32(quint32(raw) % 400000);

    const QVector<TCDTrack> tracks = CDAudioTracks(toc);
    for (int i = 0; i < tracks.size(); ++i) {
        Require(tracks[i].BegSector <= tracks[i].EndSector, "a track ends before it begins");
        if (i > 0)
            Require(tracks[i - 1].EndSector < tracks[i].BegSector, "tracks overlap");
    }
    const QString mb = MusicBrainzDiscId(toc);
    Require(mb.isEmpty() == tracks.isEmpty(), "an id for a disc without audio, or none for one with it");
    Require(mb.isEmpty() || mb.size() == 28, "the id is not 28 characters");
    CDCddbDiscId(toc);
    CDCddbQuery(toc);

    QVector<TAlbumRelease> releases;
    QString error;
    TMusicBrainz::ParseDiscId(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), releases, &error);
    return 0;
}
