// Filling a lyrics site's address template; kept apart because the pattern engine has its own URL encoder.
#include "online/LyricsSearch.h"

#include "metadata/Song.h"
#include "patterns/PatternEngine.h"

#include <QRegularExpression>

QString LyricsAddress(const QString& urlTemplate, const QString& artist, const QString& title)
{
    TSong song;
    song.Artist = artist.trimmed();
    song.Title = title.trimmed();
    // Each token is expanded on the plain texts (so its modifiers see letters and blanks) and then encoded;
    // a token that asks for URL encoding itself is not encoded twice.
    static const QRegularExpression token(QStringLiteral("<[^<>]*>"));
    static const QRegularExpression urlModifier(QStringLiteral("\\burl\\b"), QRegularExpression::CaseInsensitiveOption);
    QString address;
    qsizetype at = 0;
    auto matches = token.globalMatch(urlTemplate);
    while (matches.hasNext()) {
        const auto m = matches.next();
        address += urlTemplate.mid(at, m.capturedStart() - at);
        const QString value = ExpandPattern(m.captured(0), song);
        address += urlModifier.match(m.captured(0)).hasMatch() ? value : UrlEncode(value);
        at = m.capturedEnd();
    }
    return address + urlTemplate.mid(at);
}
