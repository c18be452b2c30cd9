// Reading the genre references that ID3v2.2/2.3 taggers write into "TCON".
#include "formats/id3v2/ID3v2Genre.h"

#include "formats/id3v1/ID3v1.h"

#include <QStringList>

namespace {

// The name for a reference between the parentheses, or an empty string when it is none we know.
QString ReferenceName(const QString& inner)
{
    if (inner == QLatin1String("RX"))
        return QStringLiteral("Remix");
    if (inner == QLatin1String("CR"))
        return QStringLiteral("Cover");
    bool ok = false;
    const int n = inner.toInt(&ok);
    if (!ok || inner.isEmpty() || !inner.at(0).isDigit())
        return {};
    return n >= 0 && n < ID3v1GenreCount() ? ID3v1GenreName(n) : QString();
}

void ResolveValue(QString value, QStringList& out)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (ok && !value.isEmpty() && value.at(0).isDigit() && n >= 0 && n < ID3v1GenreCount()) {
        out << ID3v1GenreName(n);
        return;
    }
    QString last;
    while (value.startsWith(QLatin1Char('('))) {
        if (value.startsWith(QLatin1String("(("))) {
            value.remove(0, 1);   // "((" escapes a text that itself starts with "("
            break;
        }
        const qsizetype close = value.indexOf(QLatin1Char(')'));
        if (close < 0)
            break;
        const QString name = ReferenceName(value.mid(1, close - 1));
        if (name.isEmpty())
            break;
        out << name;
        last = name;
        value.remove(0, close + 1);
    }
    if (!value.isEmpty() && value != last)
        out << value;
}

}   // namespace

QString ResolveID3Genres(const QString& text)
{
    QStringList out;
    for (const QString& value : text.split(QStringLiteral("\r\n")))
        ResolveValue(value, out);
    return out.join(QStringLiteral("\r\n"));
}
