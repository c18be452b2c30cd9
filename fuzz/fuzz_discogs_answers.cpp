// Discogs answers come from the network as JSON: the same bytes read as a release search, a release and its
// images must give releases that can be looked up and tagged from, pictures at web addresses, or a refusal.
#include "ReleaseChecks.h"
#include "online/CoverSearch.h"
#include "online/Discogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    QVector<TAlbumRelease> releases;
    if (TDiscogs::ParseSearch(json, releases, nullptr))
        for (const TAlbumRelease& r : releases) {
            Check(!r.ID.isEmpty());
            Check(r.Url.isEmpty() || IsWebAddress(r.Url));
            CheckRelease(r);
        }
    TAlbumRelease release;
    if (TDiscogs::ParseRelease(json, release, nullptr)) {
        Check(release.Url.isEmpty() || IsWebAddress(release.Url));
        CheckRelease(release);
    }
    QVector<TCoverHit> hits;
    if (ParseDiscogsImages(json, hits, nullptr))
        for (const TCoverHit& h : hits)
            Check(IsWebAddress(h.ImageURL) && IsWebAddress(h.ThumbURL));
    return 0;
}
