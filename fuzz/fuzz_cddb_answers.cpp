// CDDB answers come from the network as lines of text: read as a query answer they give discs that can be
// read (a category and a disc id each), read as a disc's record they give at most the tracks a CD holds, each
// with its title and artist.
#include "ReleaseChecks.h"
#include "online/FreeDB.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines =
        TFreeDB::SplitLines(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const QString& album : TFreeDB::ParseQueryReply(lines)) {
        const QStringList parts = album.split(QLatin1Char(' '));
        Check(!parts.value(0).isEmpty() && !parts.value(1).isEmpty());
    }
    // A read answer's first line is its status; the record follows.
    TFreeDB cddb(QStringLiteral("http://127.0.0.1/cddb.cgi"), QString());
    cddb.ParseRecord(lines.mid(1));
    Check(cddb.Title.size() <= kCddbMaxTracks && cddb.Artist.size() == cddb.Title.size());
    const TAlbumRelease release = cddb.Release(QStringLiteral("rock"), QStringLiteral("12345678"));
    Check(release.TrackCount() == cddb.Title.size());
    CheckRelease(release);
    return 0;
}
