// Disc ids from a table of contents.
#include "audio/CDDiscId.h"

#include "audio/CDRip.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// Positions of a damaged table are kept within what a disc can hold, so the sums stay in range.
qint64 Frames(qint32 lsn) { return std::clamp<qint64>(qint64(lsn) + kCDLeadIn, 0, 100LL * 60 * 75); }

}   // namespace

int CDCddbToc(const TCDDiscToc& disc, TCddbToc& toc)
{
    QVector<qint64> starts;
    for (const TCDTocEntry& entry : disc.Entries)
        starts << Frames(entry.Lsn);
    return FillCddbTocFromFrames(toc, starts, Frames(disc.LeadOut));
}

quint32 CDCddbDiscId(const TCDDiscToc& disc)
{
    TCddbToc toc;
    const int n = CDCddbToc(disc, toc);
    return CddbDiscId(toc, n);
}

QString CDCddbQuery(const TCDDiscToc& disc)
{
    TCddbToc toc;
    const int n = CDCddbToc(disc, toc);
    return CddbQueryArgument(toc, n);
}

QString MusicBrainzDiscId(const TCDDiscToc& disc)
{
    const QVector<TCDTrack> tracks = CDAudioTracks(disc);
    if (tracks.isEmpty())
        return QString();
    // The audio tracks are the entries from the first audio one on, in order.
    int firstIndex = 0;
    while (firstIndex < disc.Entries.size() && disc.Entries[firstIndex].Data)
        ++firstIndex;
    const int first = disc.Entries[firstIndex].Number;
    const int last = disc.Entries[firstIndex + int(tracks.size()) - 1].Number;
    const qsizetype afterLast = firstIndex + tracks.size();
    // The audio session ends where its last track does: at the lead-out, or a session gap before the data.
    const qint64 leadOut = qint64(tracks.back().EndSector) + 1 + kCDLeadIn;
    QByteArray text = QByteArray::number(first, 16).toUpper().rightJustified(2, '0') +
                      QByteArray::number(last, 16).toUpper().rightJustified(2, '0');
    const auto offset = [](qint64 frames) {
        return QByteArray::number(quint32(frames), 16).toUpper().rightJustified(8, '0');
    };
    text += offset(leadOut);
    for (int t = 1; t <= 99; ++t) {
        qint64 frames = 0;
        for (qsizetype i = firstIndex; i < afterLast; ++i) {
            if (disc.Entries[i].Number == t)
                frames = qint64(disc.Entries[i].Lsn) + kCDLeadIn;
        }
        text += offset(frames);
    }
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}
