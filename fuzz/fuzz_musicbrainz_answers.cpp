// MusicBrainz answers come from the network as XML: the same bytes read as a release search, a release with
// its media and a disc-id look-up must give releases that can be looked up and tagged from, or a refusal,
// never a crash. (Recordings are read by fuzz_online_answers.)
#include "ReleaseChecks.h"
#include "online/MusicBrainz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    QVector<TAlbumRelease> releases;
    if (TMusicBrainz::ParseSearch(xml, releases, nullptr))
        for (const TAlbumRelease& r : releases) {
            // A search result is looked up by its id.
            Check(!r.ID.isEmpty());
            CheckRelease(r);
        }
    TAlbumRelease release;
    if (TMusicBrainz::ParseRelease(xml, release, nullptr))
        CheckRelease(release);
    if (TMusicBrainz::ParseDiscId(xml, releases, nullptr))
        for (const TAlbumRelease& r : releases)
            CheckRelease(r);
    return 0;
}
