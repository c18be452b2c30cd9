#include "online/FreeDB.h"

#include "online/OnlineSettings.h"
#include "platform/CodePage.h"
#include "platform/CodePageDetect.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

TCddbTocEntry TCddbTocEntry::FromFrames(qint64 frames)
{
    TCddbTocEntry e;
    e.Minutes = int(frames / 4500);
    e.Seconds = int((frames / 75) % 60);
    e.Frames = int(frames % 75);
    return e;
}

namespace {

int DigitSum(int x)
{
    int sum = 0;
    for (; x > 0; x /= 10)
        sum += x % 10;
    return sum;
}

int WholeSeconds(const TCddbTocEntry& e) { return e.Minutes * 60 + e.Seconds; }

}   // namespace

quint32 CddbDiscId(const TCddbToc& toc, int n)
{
    if (n <= 0 || n > kCddbMaxTracks)
        return 0;
    quint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += quint32(DigitSum(WholeSeconds(toc[size_t(i)])));
    const int total = WholeSeconds(toc[size_t(n)]) - WholeSeconds(toc[0]);
    return ((sum % 255) << 24) | (quint32(total) << 8) | quint32(n);
}

QString CddbQueryArgument(const TCddbToc& toc, int n)
{
    if (n <= 0 || n > kCddbMaxTracks)
        return QString();
    QString text = QStringLiteral("%1 %2 ").arg(CddbDiscId(toc, n), 8, 16, QLatin1Char('0')).arg(n);
    for (int i = 0; i < n; ++i)
        text += QString::number(toc[size_t(i)].TotalFrames()) + QLatin1Char(' ');
    return text + QString::number(WholeSeconds(toc[size_t(n)]));
}

int FillCddbTocFromDurations(TCddbToc& toc, const QVector<double>& seconds)
{
    toc.fill(TCddbTocEntry());
    const int n = int(std::min<qsizetype>(seconds.size(), kCddbMaxTracks));
    qint64 frames = 150;
    toc[0] = TCddbTocEntry::FromFrames(frames);
    double total = 0;
    for (int k = 1; k <= n; ++k) {
        total += std::max(0.0, seconds[k - 1]);
        toc[size_t(k)] = TCddbTocEntry::FromFrames(150 + std::llround(total * 75));
    }
    return n;
}

int FillCddbTocFromFrames(TCddbToc& toc, const QVector<qint64>& trackStarts, qint64 leadOut)
{
    toc.fill(TCddbTocEntry());
    const int n = int(std::min<qsizetype>(trackStarts.size(), kCddbMaxTracks));
    for (int k = 0; k < n; ++k)
        toc[size_t(k)] = TCddbTocEntry::FromFrames(trackStarts[k]);
    toc[size_t(n)] = TCddbTocEntry::FromFrames(leadOut);
    return n;
}

TFreeDB::TFreeDB(const QString& server, const QString& email) : Server(server), FEmail(email.trimmed())
{
    Options.UserAgent = OnlineUserAgent(FEmail);
    Options.MinIntervalMs = 1000;
}

QString TFreeDB::HelloValue() const
{
    // user+host+client+version; the e-mail's parts are the user and the host.
    const qsizetype at = FEmail.indexOf(QLatin1Char('@'));
    const QString user = at < 0 ? FEmail : FEmail.left(at);
    const QString host = at < 0 ? QStringLiteral("localhost") : FEmail.mid(at + 1);
    return UrlEncode(user) + QLatin1Char('+') + UrlEncode(host) + QLatin1Char('+') + QLatin1String(kOnlineAppName) +
           QLatin1Char('+') + QLatin1String(kOnlineAppVersion);
}

QString TFreeDB::QueryURL(const QString& queryArgument) const
{
    QStringList words = queryArgument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& w : words)
        w = UrlEncode(w);
    return Server + QStringLiteral("?cmd=cddb+query+") + words.join(QLatin1Char('+')) + QStringLiteral("&hello=") +
           HelloValue() + QStringLiteral("&proto=6");
}

QString TFreeDB::ReadURL(const QString& category, const QString& discId) const
{
    return Server + QStringLiteral("?cmd=cddb+read+") + UrlEncode(category) + QLatin1Char('+') + UrlEncode(discId) +
           QStringLiteral("&hello=") + HelloValue() + QStringLiteral("&proto=6");
}

QStringList TFreeDB::SplitLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TFreeDB::ParseQueryReply(const QStringList& lines)
{
    QStringList albums;
    if (lines.isEmpty())
        return albums;
    // A disc is read by its category and disc id: a line without both names none.
    const auto add = [&albums](const QString& line) {
        const QString album = line.trimmed();
        const QStringList parts = album.split(QLatin1Char(' '));
        if (!parts.value(0).isEmpty() && !parts.value(1).isEmpty())
            albums << album;
    };
    const QString status = lines.first().left(3);
    if (status == QLatin1String("200")) {
        add(lines.first().mid(4));
    } else if (status == QLatin1String("210") || status == QLatin1String("211")) {
        for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith(QLatin1Char('.')); ++i)
            add(lines[i]);
    }
    return albums;
}

int TFreeDB::RecordCodePage()
{
    if (AnsiCodePageIsAuto())
        return kCddbDetect;
    return AnsiCodePageIsChosen() ? AnsiCodePage() : 0;
}

QString TFreeDB::DecodeRecordText(const QByteArray& bytes, int codePage)
{
    const QList<QByteArray> lines = bytes.split('\n');
    QVector<bool> utf8(lines.size());
    QStringList decoded;
    TCodePageEvidence evidence;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        decoded << decoder.decode(lines[i]);
        utf8[i] = !decoder.hasError();
        if (!utf8[i])
            evidence.AddText(lines[i]);
    }
    int eightBit = codePage;
    if (codePage == kCddbDetect) {
        const int detected = ChooseCodePage(evidence);
        eightBit = detected > 0 && detected != kCodePageUtf8 ? detected : 0;
    }
    // Windows-1252 reads every ISO-8859-1 letter the same and gives the quotes Windows submitters typed.
    if (eightBit <= 0 || eightBit == kCodePageLatin1)
        eightBit = 1252;
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += utf8[i] ? decoded[i] : DecodeCodePage(lines[i], eightBit);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

bool TFreeDB::Fetch(const QString& url, QString* error)
{
    LogStr.clear();
    const TWebReply reply = WebGet(url, Options, Stopped);
    if (!reply.Ok()) {
        if (error)
            *error = reply.ErrorText;
        return false;
    }
    LogStr = SplitLines(DecodeRecordText(reply.Body, RecordCodePage()));
    return true;
}

bool TFreeDB::LookUpAlbums(const QString& queryArgument, QString* error)
{
    Albums.clear();
    if (queryArgument.trimmed().isEmpty())
        return true;
    if (!Fetch(QueryURL(queryArgument), error))
        return false;
    const QString status = LogStr.isEmpty() ? QString() : LogStr.first().left(3);
    if (status == QLatin1String("202"))
        return true;
    if (status != QLatin1String("200") && status != QLatin1String("210") && status != QLatin1String("211")) {
        if (error)
            *error = LogStr.isEmpty() ? QStringLiteral("пустой ответ сервера") : ShortServerText(LogStr.first());
        return false;
    }
    Albums = ParseQueryReply(LogStr);
    return true;
}

bool TFreeDB::LookUpAlbum(int index, QString* error)
{
    if (index < 0 || index >= Albums.size()) {
        if (error)
            *error = QStringLiteral("нет такого диска");
        return false;
    }
    const QStringList parts = Albums[index].split(QLatin1Char(' '));
    return ReadDisc(parts.value(0), parts.value(1), error);
}

bool TFreeDB::ReadDisc(const QString& category, const QString& discId, QString* error)
{
    if (!Fetch(ReadURL(category, discId), error))
        return false;
    if (LogStr.isEmpty() || !LogStr.first().startsWith(QLatin1String("210"))) {
        if (error)
            *error = LogStr.isEmpty() ? QStringLiteral("пустой ответ сервера") : ShortServerText(LogStr.first());
        return false;
    }
    ParseRecord(LogStr.mid(1));
    return true;
}

bool TFreeDB::LookUpAllAlbums(QVector<TAlbumRelease>& releases, QStringList* failed, QString* error)
{
    QString firstError;
    int read = 0;
    for (int i = 0; i < Albums.size(); ++i) {
        const QStringList parts = Albums[i].split(QLatin1Char(' '));
        QString why;
        if (LookUpAlbum(i, &why)) {
            releases << Release(parts.value(0), parts.value(1));
            ++read;
            continue;
        }
        if (IsCancelledError(why)) {
            if (error)
                *error = why;
            return false;
        }
        if (firstError.isEmpty())
            firstError = why;
        if (failed)
            *failed << parts.value(0) + QLatin1Char('/') + parts.value(1) + QStringLiteral(": ") + why;
    }
    if (read == 0 && !Albums.isEmpty()) {
        if (error)
            *error = firstError;
        return false;
    }
    return true;
}

void TFreeDB::ParseRecord(const QStringList& lines)
{
    // A long value continues on further lines of the same key; they are joined before splitting.
    QString dtitle;
    QString dyear;
    QString dgenre;
    QMap<int, QString> titles;
    static const QRegularExpression trackKey(QStringLiteral("^TTITLE(\\d+)$"));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('.')))
            break;
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("DTITLE"))
            dtitle += value;
        else if (key == QLatin1String("DYEAR"))
            dyear += value;
        else if (key == QLatin1String("DGENRE"))
            dgenre += value;
        else if (const auto m = trackKey.match(key); m.hasMatch() && m.captured(1).toInt() < kCddbMaxTracks)
            titles[m.captured(1).toInt()] += value;
    }
    const qsizetype slash = dtitle.indexOf(QLatin1String(" / "));
    DiscArtist = slash < 0 ? QString() : dtitle.left(slash).trimmed();
    Album = (slash < 0 ? dtitle : dtitle.mid(slash + 3)).trimmed();
    Year = dyear.trimmed();
    Genre = dgenre.trimmed();
    Artist.clear();
    Title.clear();
    const int count = titles.isEmpty() ? 0 : titles.lastKey() + 1;
    for (int t = 0; t < count; ++t) {
        const QString value = titles.value(t);
        const qsizetype s = value.indexOf(QLatin1String(" / "));
        Artist << (s < 0 ? DiscArtist : value.left(s).trimmed());
        Title << (s < 0 ? value : value.mid(s + 3)).trimmed();
    }
}

TAlbumRelease TFreeDB::Release(const QString& category, const QString& discId) const
{
    TAlbumRelease r;
    r.Service = QStringLiteral("CDDB");
    r.ID = category + QLatin1Char('/') + discId;
    r.Artist = DiscArtist;
    r.Title = Album;
    r.Date = Year;
    r.Genre = Genre;
    TAlbumMedium medium;
    for (qsizetype i = 0; i < Title.size(); ++i) {
        TAlbumTrack t;
        t.Index = int(i) + 1;
        t.Number = QString::number(i + 1);
        t.Title = Title[i];
        t.Artist = Artist.value(i);
        // A record is one disc: its titles are all its tracks, but which disc of how many it is, it never says.
        t.TrackTotal = int(Title.size());
        medium.Tracks.append(t);
    }
    r.Media.append(medium);
    return r;
}
