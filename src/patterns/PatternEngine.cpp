#include "patterns/PatternEngine.h"

#include "metadata/SongFields.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

std::uint32_t gCounter = 0;   // unsigned so that endless advancing wraps instead of overflowing

// A precision wider than any file name could hold only burns memory.
constexpr int kMaxNumberWidth = 255;
// Each "url" triples what it encodes; a chain of them must not grow a value without end.
constexpr qsizetype kMaxUrlInput = 65536;

bool IsSeparatorChar(QChar c) { return c == QLatin1Char('/') || c == PathSeparator(); }

QString UpperOf(const QString& text) { return QLocale().toUpper(text); }
QString LowerOf(const QString& text) { return QLocale().toLower(text); }

// Modifiers: pieces of the lower-cased, trimmed token text split at blanks, without empty pieces.
QStringList SplitModifiers(const QString& rest)
{
    QStringList result;
    for (const QString& piece : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString m = piece.trimmed();
        if (!m.isEmpty())
            result << m;
    }
    return result;
}

void SplitToken(const QString& tokenText, QString& name, QStringList& modifiers)
{
    const QString t = tokenText.toLower().trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    name = blank < 0 ? t : t.left(blank);
    modifiers = blank < 0 ? QStringList() : SplitModifiers(t.mid(blank + 1));
}

QString ApplyTextModifiers(QString value, const QStringList& modifiers)
{
    for (const QString& m : modifiers) {
        if (m == QLatin1String("spaceto_"))
            value.replace(QLatin1Char(' '), QLatin1Char('_'));
        else if (m == QLatin1String("spaceto-"))
            value.replace(QLatin1Char(' '), QLatin1Char('-'));
        else if (m == QLatin1String("-to_"))
            value.replace(QLatin1Char('-'), QLatin1Char('_'));
        else if (m == QLatin1String("reg1"))
            value = ChangeCase(value, cmLower);
        else if (m == QLatin1String("reg2"))
            value = ChangeCase(value, cmUpper);
        else if (m == QLatin1String("reg3"))
            value = ChangeCase(value, cmSentences);
        else if (m == QLatin1String("reg4"))
            value = ChangeCase(value, cmWords);
        else if (m == QLatin1String("first"))
            value = value.left(1);
        else if (m == QLatin1String("url") && value.size() <= kMaxUrlInput)
            value = UrlEncode(value);
        else if (m == QLatin1String("urlclear"))
            value = RemoveUrlChars(value);
        else if (m.startsWith(QLatin1String("del")))
            value = DeleteChars(m.mid(3), value);
    }
    return value;
}

// "%.Nd" of a whole number: at least N digits, zero-filled, the sign in front; precision 0 prints no 0.
QString FormatWithPrecision(qint64 number, int precision)
{
    if (precision == 0 && number == 0)
        return QString();
    const bool negative = number < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(number) : quint64(number);
    QString digits = QString::number(magnitude);
    if (digits.size() < precision)
        digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString FormatNumberValue(QString value, const QStringList& modifiers)
{
    for (const QString& m : modifiers) {
        if (!m.startsWith(QLatin1Char('|')))
            continue;
        bool ok = false;
        const int start = m.mid(1).toInt(&ok);
        const qint64 n = ok ? std::llabs(qint64(start)) : 1;
        if (n > 9999)
            break;
        value = QString::number(n + qint64(PatternCounter()));
    }
    for (const QString& m : modifiers) {
        if (!m.endsWith(QLatin1Char('d')))
            continue;
        const qsizetype slash = value.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            value.truncate(slash);
        bool isNumber = false;
        const qint64 number = value.toLongLong(&isNumber);
        if (!isNumber || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            continue;
        // Only digits before the "d" make a width; anything else leaves the value cut.
        const QString width = m.chopped(1);
        bool digitsOnly = true;
        for (QChar c : width)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digitsOnly)
            continue;
        const int precision = width.isEmpty()    ? 0
                              : width.size() > 4 ? kMaxNumberWidth
                                                 : qMin(width.toInt(), kMaxNumberWidth);
        value = FormatWithPrecision(number, precision);
    }
    return value;
}

QString FolderOf(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsSeparatorChar(path.at(i)))
            return path.left(i + 1);
    return QString();
}

QString DrivePart(const QString& path)
{
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return path.left(2);
    if (path.size() >= 2 && IsSeparatorChar(path.at(0)) && IsSeparatorChar(path.at(1))) {
        // A network path: the server and its share.
        int seen = 0;
        for (qsizetype i = 2; i < path.size(); ++i)
            if (IsSeparatorChar(path.at(i)) && ++seen == 2)
                return path.left(i);
        return path;
    }
    return QString();   // the root has no name on this system
}

QString FormatFileNameValue(const QString& fileName, const QStringList& modifiers)
{
    const QString folder = FolderOf(fileName);
    const QString nameWithExt = fileName.mid(folder.size());
    const qsizetype dot = nameWithExt.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : nameWithExt.mid(dot);
    QString value = nameWithExt.left(nameWithExt.size() - ext.size());
    for (const QString& m : modifiers) {
        if (m == QLatin1String("full"))
            value = fileName;
        else if (m == QLatin1String("path"))
            value = folder;
        else if (m == QLatin1String("drive"))
            value = DrivePart(fileName);
        else if (m == QLatin1String("+ext"))
            value = nameWithExt;
        else if (m == QLatin1String("ext"))
            value = ext;
        else if (m == QLatin1String("relative"))
            value = fileName.isEmpty() ? QString() : QDir::current().relativeFilePath(fileName);
    }
    return ApplyTextModifiers(value, modifiers);
}

QString FormatDurationValue(double duration, const QStringList& modifiers)
{
    qint64 seconds = 0;
    if (std::isfinite(duration))
        seconds = qint64(qBound(-9.0e15, duration, 9.0e15));
    if (modifiers.contains(QLatin1String("sec")))
        return QString::number(seconds);
    return FormatWithPrecision(seconds / 60, 2) + QLatin1Char(':') + FormatWithPrecision(seconds % 60, 2);
}

QString FormatSizeValue(qint64 bytes, const QStringList& modifiers)
{
    if (modifiers.contains(QLatin1String("bt")))
        return QString::number(bytes);
    double megabytes = double(bytes) / 1024 / 1024;
    const QLocale locale;
    QString text;
    if (std::fabs(megabytes) >= 10000) {
        // More digits before the point than the four significant ones shown: exponent notation.
        text = QString::number(megabytes, 'E', 3);
    } else {
        if (megabytes != 0) {
            const int digits = int(std::floor(std::log10(std::fabs(megabytes)))) + 1;
            const double scale = std::pow(10.0, 4 - digits);
            megabytes = std::round(megabytes * scale) / scale;
        }
        text = QString::number(megabytes, 'f', 2);
    }
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text;
}

// The token's value; Known (when given) is set false for a token the engine does not know, which stays as written.
QString EvaluateToken(const QString& tokenText, const TSong& song, bool* known = nullptr)
{
    if (known)
        *known = true;
    QString name;
    QStringList modifiers;
    SplitToken(tokenText, name, modifiers);
    if (name == QLatin1String("title"))
        return ApplyTextModifiers(song.Title, modifiers);
    if (name == QLatin1String("artist"))
        return ApplyTextModifiers(song.Artist, modifiers);
    if (name == QLatin1String("album"))
        return ApplyTextModifiers(song.Album, modifiers);
    if (name == QLatin1String("year"))
        return song.Year;
    if (name == QLatin1String("genre"))
        return ApplyTextModifiers(song.Genre, modifiers);
    if (name == QLatin1String("track"))
        return FormatNumberValue(song.Track, modifiers);
    if (name == QLatin1String("lyrics"))
        return ApplyTextModifiers(song.Lyrics, modifiers);
    if (name == QLatin1String("bitrate"))
        return song.Performance.BitRate;
    if (name == QLatin1String("filename"))
        return FormatFileNameValue(song.FileName, modifiers);
    if (name == QLatin1String("num"))
        return FormatNumberValue(QString::number(qint64(PatternCounter()) + 1), modifiers);
    if (name == QLatin1String("durat"))
        return FormatDurationValue(song.Performance.Duration, modifiers);
    if (name == QLatin1String("size"))
        return FormatSizeValue(song.Performance.FileSize, modifiers);
    // The rest of the record by common name: counts as "<track>" is, text with the text modifiers.
    if (const TSongFieldInfo* field = FindSongField(name); field && field->Member != &TSong::Lang)
        return field->Number ? FormatNumberValue(song.*field->Member, modifiers)
                             : ApplyTextModifiers(song.*field->Member, modifiers);
    if (known)
        *known = false;
    return QLatin1Char('<') + tokenText + QLatin1Char('>');
}

// The field index a mask token names, or -1; CaseMode gets the "regN" of its first modifier.
int ParseMaskToken(const QString& token, int& caseMode)
{
    caseMode = cmAsIs;
    const QString t = token.toLower().trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    QString name = blank < 0 ? t : t.left(blank);
    if (name == QLatin1String("band"))
        name = QStringLiteral("albumartist");
    const int field = int(ReverseFieldNames().indexOf(name));
    if (field < 0 || blank < 0)
        return field;
    const QStringList modifiers = SplitModifiers(t.mid(blank + 1));
    if (!modifiers.isEmpty()) {
        const QString& first = modifiers.first();
        if (first.size() == 4 && first.startsWith(QLatin1String("reg")) && first.at(3) >= QLatin1Char('1') &&
            first.at(3) <= QLatin1Char('4'))
            caseMode = first.at(3).unicode() - '0';
    }
    return field;
}

bool IsLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

}   // namespace

namespace {

// The six fields of old first, then the rest of the table in its order.
const std::vector<QString TSong::*>& ReverseFields()
{
    static const std::vector<QString TSong::*> fields = [] {
        std::vector<QString TSong::*> result = {&TSong::Track, &TSong::Title, &TSong::Artist,
                                                &TSong::Album, &TSong::Year,  &TSong::Genre};
        for (const TSongFieldInfo& f : SongFieldTable())
            if (std::find(result.begin(), result.end(), f.Member) == result.end())
                result.push_back(f.Member);
        return result;
    }();
    return fields;
}

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}   // namespace

const QStringList& ReverseFieldNames()
{
    static const QStringList names = [] {
        QStringList result;
        for (QString TSong::*member : ReverseFields())
            result << QString::fromLatin1(FindSongField(member)->Name);
        return result;
    }();
    return names;
}

QString TSong::*ReverseField(int index)
{
    const auto& fields = ReverseFields();
    return index >= 0 && size_t(index) < fields.size() ? fields[size_t(index)] : nullptr;
}

bool MaskNamesField(const QString& mask, const QString& field)
{
    if (field.isEmpty())
        return false;
    if (field == QLatin1String("albumartist") && MaskNamesField(mask, QStringLiteral("band")))
        return true;
    const QString m = mask.toLower();
    // The first occurrence that is a whole name: "artist" in "<albumartist>" is none.
    for (qsizetype at = m.indexOf(field); at >= 0; at = m.indexOf(field, at + 1)) {
        const qsizetype end = at + field.size();
        if ((at > 0 && IsNameChar(m.at(at - 1))) || (end < m.size() && IsNameChar(m.at(end))))
            continue;
        const qsizetype open = m.lastIndexOf(QLatin1Char('<'), at);
        const qsizetype close = m.indexOf(QLatin1Char('>'), end);
        return open >= 0 && m.lastIndexOf(QLatin1Char('>'), at) < open && close >= 0 &&
               (m.indexOf(QLatin1Char('<'), end) < 0 || m.indexOf(QLatin1Char('<'), end) > close);
    }
    return false;
}

std::vector<QString TSong::*> MaskFields(const QString& mask)
{
    std::vector<QString TSong::*> fields;
    for (int f = 0; f < ReverseFieldNames().size(); ++f)
        if (MaskNamesField(mask, ReverseFieldNames().at(f)))
            fields.push_back(ReverseField(f));
    return fields;
}

QString ExpandPattern(const QString& pattern, const TSong& song) { return ExpandPattern(pattern, song, nullptr); }

QString ExpandPattern(const QString& pattern, const TSong& song, QString (*escape)(const QString&))
{
    QString text = pattern;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        bool known = true;
        QString value = EvaluateToken(text.mid(open + 1, close - open - 1), song, &known);
        if (escape && known)
            value = escape(value);
        text.replace(open, close - open + 1, value);
        pos = open + value.size();   // an inserted value is never expanded again
    }
    return text;
}

QString ChangeCase(const QString& text, int mode)
{
    if (text.isEmpty())
        return text;
    switch (mode) {
    case cmLower: return LowerOf(text);
    case cmUpper: return UpperOf(text);
    case cmSentences:
    case cmWords: break;
    default: return text;
    }
    const QString lower = LowerOf(text);
    QString result;
    result.reserve(lower.size());
    // Copies one character (a surrogate pair counts as one) at I, upper-cased or as it is.
    const auto take = [&](qsizetype& i, bool upper) {
        const qsizetype n = lower.at(i).isHighSurrogate() && i + 1 < lower.size() ? 2 : 1;
        const QString piece = lower.mid(i, n);
        result += upper ? UpperOf(piece) : piece;
        i += n;
    };
    qsizetype i = 0;
    take(i, true);
    if (mode == cmSentences) {
        bool sentenceEnded = false;
        while (i < lower.size()) {
            const QChar c = lower.at(i);
            if (IsLineBreak(c) || c == QLatin1Char('!') || c == QLatin1Char('.')) {
                sentenceEnded = true;
                take(i, false);
            } else if (c != QLatin1Char(' ') && sentenceEnded) {
                sentenceEnded = false;
                take(i, true);
            } else {
                take(i, false);
            }
        }
        return result;
    }
    static const QString separators = QStringLiteral("\n\r !#%()+-.=[]_{}");
    // The second character is never changed, even after a separator in front.
    if (i < lower.size())
        take(i, false);
    while (i < lower.size())
        take(i, separators.contains(lower.at(i - 1)));
    return result;
}

QString DeleteChars(const QString& chars, const QString& text)
{
    QString result = text;
    for (QChar c : chars)
        result.remove(c);
    return result;
}

bool MaskHasField(const QString& mask, const QString& field)
{
    const QString m = mask.toLower();
    const qsizetype at = m.indexOf(field);
    if (at < 0 || field.isEmpty())
        return false;
    bool opened = false;
    for (qsizetype i = at - 1; i >= 0 && !opened; --i) {
        if (m.at(i) == QLatin1Char('>'))
            return false;
        opened = m.at(i) == QLatin1Char('<');
    }
    if (!opened)
        return false;
    for (qsizetype i = at + field.size(); i < m.size(); ++i) {
        if (m.at(i) == QLatin1Char('<'))
            return false;
        if (m.at(i) == QLatin1Char('>'))
            return true;
    }
    return false;
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!IsLineBreak(c))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

void ParseNameByMask(const QString& mask, const QString& text, TSong& song)
{
    if (mask.isEmpty() || text.isEmpty())
        return;
    QString literal;
    bool inToken = false;
    for (QChar c : mask) {
        if (c == QLatin1Char('<')) {
            inToken = true;
        } else if (c == QLatin1Char('>')) {
            inToken = false;
            literal += QLatin1Char('\n');
        } else if (!inToken) {
            literal += c;
        }
    }
    QString cut = text;
    for (const QString& run : SplitTextLines(literal)) {
        if (run.isEmpty())
            continue;
        const qsizetype at = cut.indexOf(run);
        if (at >= 0)
            cut.replace(at, run.size(), QStringLiteral("\n"));
    }
    QStringList pieces = SplitTextLines(cut);
    if (!pieces.isEmpty() && pieces.first().isEmpty())
        pieces.removeFirst();

    qsizetype next = 0;
    qsizetype pos = 0;
    while (next < pieces.size()) {
        const qsizetype open = mask.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        const qsizetype close = mask.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        pos = close + 1;
        int caseMode = cmAsIs;
        const int field = ParseMaskToken(mask.mid(open + 1, close - open - 1), caseMode);
        if (field >= 0)
            song.*ReverseField(field) = ChangeCase(pieces.at(next++), caseMode);
    }
}

QString AddTrackWidth(const QString& pattern, int width)
{
    const QString insert = QStringLiteral(" %1d").arg(width);
    QString text = pattern;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        pos = close + 1;
        if (text.mid(open + 1, close - open - 1).toLower().trimmed().contains(QLatin1String("track"))) {
            text.insert(close, insert);
            pos += insert.size();
        }
    }
    return text;
}

void ResetPatternCounter() { gCounter = 0; }

void AdvancePatternCounter() { ++gCounter; }

int PatternCounter() { return static_cast<int>(gCounter); }

QString UrlEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    for (const char ch : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_') {
            result += QLatin1Char(char(b));
        } else {
            result += QLatin1Char('%');
            result += QLatin1Char(hex[b >> 4]);
            result += QLatin1Char(hex[b & 15]);
        }
    }
    return result;
}

QString RemoveUrlChars(const QString& text) { return DeleteChars(QStringLiteral("!%'()*,-./?\\|"), text); }
