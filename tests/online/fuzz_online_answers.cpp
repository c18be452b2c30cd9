// Answers of the fingerprint, cover, lyrics and update services come from the network: any bytes must parse
// to a result or a refusal, never a crash, and what is taken from them keeps its promises (recordings have an
// id, a title and an artist; only web addresses become pictures or thumbnails to fetch). The first byte picks
// the parser: the seeds in fuzz/corpus/fuzz_online_answers are real answers behind that byte.
#include "online/AcoustID.h"
#include "online/AmazonImage.h"
#include "online/CoverSearch.h"
#include "online/LyricsSearch.h"
#include "online/MBRecording.h"
#include "online/UpdateCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define Check(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the parser, the rest is the answer.
    const QByteArray answer(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 8) {
    case 0: {
        QVector<TAcoustIDTrack> tracks;
        if (TAcoustID::ParseAnswer(answer, tracks, nullptr))
            for (const TAcoustIDTrack& t : tracks)
                Check(!t.MBID.isEmpty() && !t.Title.isEmpty() && !t.Artist.isEmpty());
        break;
    }
    case 1: {
        TRecordingSong song;
        ParseRecording(answer, QStringLiteral("rel"), song, nullptr);
        break;
    }
    case 2: {
        QVector<TCoverHit> hits;
        if (TCoverArtArchive::ParseImages(answer, hits, nullptr))
            for (const TCoverHit& h : hits)
                Check(IsWebAddress(h.ImageURL) && IsWebAddress(h.ThumbURL));
        break;
    }
    case 3: {
        QVector<TCoverHit> hits;
        if (ParseDiscogsImages(answer, hits, nullptr))
            for (const TCoverHit& h : hits)
                Check(IsWebAddress(h.ImageURL) && IsWebAddress(h.ThumbURL));
        break;
    }
    case 4: {
        TAmazonImage amazon(QStringLiteral("http://127.0.0.1"), QStringLiteral("k"), QStringLiteral("s"),
                            QStringLiteral("t"));
        if (!amazon.ParseAnswer(answer, nullptr))
            Check(amazon.ImageCount() == 0);
        for (const TCoverHit& h : amazon.Hits())
            Check(IsWebAddress(h.ImageURL) && IsWebAddress(h.ThumbURL));
        break;
    }
    case 5: {
        TUpdateAnswer update;
        if (ParseUpdateAnswer(answer, update))
            Check(update.Version >= 0 && !FormatVersion(update.Version).isEmpty());
        break;
    }
    case 6: {
        TLyricsSearch sites;
        if (sites.LoadFromJson(answer))
            for (int i = 0; i < sites.ServiceCount(); ++i) {
                Check(!sites.Service[i].Name.isEmpty());
                sites.GetIcon(i);
            }
        break;
    }
    default: {
        const TFingerprint f = ParseFpcalcOutput(QString::fromUtf8(answer), data[0] >> 4);
        Check(!f.Ok || (!f.Print.isEmpty() && f.Duration > 0));
        break;
    }
    }
    return 0;
}
