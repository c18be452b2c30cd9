// One table of 128 characters per code page, built once through iconv: conversions are then plain lookups.
#include "platform/CodePage.h"

#include "platform/CodePageDetect.h"

#include <QHash>
#include <QLocale>

#include <array>
#include <atomic>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct TCodePageTable {
    int Number = 0;
    std::array<char16_t, 128> High{};   // bytes 0x80..0xFF
    QHash<char16_t, char> Reverse;
};

QByteArray IconvName(int number)
{
    switch (number) {
    case kCodePageKoi8R: return "KOI8-R";
    case kCodePageLatin1: return "ISO-8859-1";
    default: return "CP" + QByteArray::number(number);
    }
}

bool BuildTable(int number, TCodePageTable& table)
{
    if (number <= 0 || number == kCodePageUtf8)
        return false;
    iconv_t cd = iconv_open("UTF-16LE", IconvName(number).constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    table.Number = number;
    table.Reverse.clear();
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Bytes the code page leaves undefined map to the C1 control of the same number, so every byte
        // survives a round trip.
        char16_t ch = static_cast<char16_t>(b);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && outLeft == 6)
            ch = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        table.High[b - 0x80] = ch;
        if (!table.Reverse.contains(ch))
            table.Reverse.insert(ch, static_cast<char>(b));
    }
    iconv_close(cd);
    return true;
}

std::mutex gLock;
TCodePageTable gTable;
bool gReady = false;
std::atomic<bool> gAuto{false};
std::atomic<bool> gChosen{false};

const TCodePageTable& Table()
{
    std::lock_guard<std::mutex> guard(gLock);
    if (!gReady) {
        const int wanted = DefaultAnsiCodePageForLocale(QLocale::system().name());
        if (!BuildTable(wanted, gTable))
            BuildTable(1252, gTable);
        gReady = true;
    }
    return gTable;
}

// Tables of other code pages, built on first use and kept for the life of the process.
const TCodePageTable* TableFor(int number)
{
    if (number == 0)
        return &Table();
    static std::mutex lock;
    static std::map<int, std::unique_ptr<TCodePageTable>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(number);
    if (it == tables.end()) {
        auto table = std::make_unique<TCodePageTable>();
        if (!BuildTable(number, *table))
            table.reset();
        it = tables.emplace(number, std::move(table)).first;
    }
    return it->second.get();
}

QString Decode(const TCodePageTable& table, const char* data, qsizetype size)
{
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out[i] = b < 0x80 ? QChar(b) : QChar(table.High[b - 0x80]);
    }
    return result;
}

QByteArray Encode(const TCodePageTable& table, const QString& text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        out[i] = ch < 0x80 ? static_cast<char>(ch) : table.Reverse.value(ch, '?');
    }
    return result;
}

// Length of Data without an incomplete UTF-8 sequence at its end (a field cut to its size).
qsizetype CompleteUtf8Length(const char* data, qsizetype size)
{
    qsizetype i = size;
    int back = 0;
    while (i > 0 && back < 3 && (uchar(data[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0)
        return size;
    const uchar lead = uchar(data[i - 1]);
    const int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    return need > back ? i - 1 : size;
}

constexpr char16_t kUndecidedBase = 0xF700;   // + byte: U+F780..U+F7FF

bool IsUndecided(char16_t c) { return c >= kUndecidedBase + 0x80 && c <= kUndecidedBase + 0xFF; }

struct TTagState {
    int Forced = 0;
    bool Defer = false;
    bool Saw = false;
};
thread_local TTagState gTag;

}   // namespace

int DefaultAnsiCodePageForLocale(const QString& localeName)
{
    static const char* const cyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "tt", "ba", "mn"};
    const QString lang = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0).toLower();
    for (const char* code : cyrillic)
        if (lang == QLatin1String(code))
            return 1251;
    return 1252;
}

int CodePageFromName(const QString& name)
{
    QString key = name.trimmed().toLower();
    key.remove(QLatin1Char('_'));
    static const std::pair<const char*, int> named[] = {
        {"koi8-r", kCodePageKoi8R},     {"koi8r", kCodePageKoi8R},   {"iso-8859-1", kCodePageLatin1},
        {"iso8859-1", kCodePageLatin1}, {"latin1", kCodePageLatin1}, {"latin-1", kCodePageLatin1},
        {"utf-8", kCodePageUtf8},       {"utf8", kCodePageUtf8},     {"dos", 866},
    };
    for (const auto& [n, number] : named)
        if (key == QLatin1String(n))
            return number;
    for (const char* prefix : {"windows-", "cp", "ibm"})
        if (key.startsWith(QLatin1String(prefix)))
            key = key.mid(int(qstrlen(prefix)));
    bool ok = false;
    const int number = key.toInt(&ok);
    return ok && number > 0 ? number : 0;
}

QString CodePageName(int codePage)
{
    switch (codePage) {
    case kCodePageKoi8R: return QStringLiteral("koi8-r");
    case kCodePageLatin1: return QStringLiteral("iso-8859-1");
    case kCodePageUtf8: return QStringLiteral("utf-8");
    default: return QString::number(codePage);
    }
}

bool SetAnsiCodePage(const QString& name)
{
    if (name.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        const int number = DefaultAnsiCodePageForLocale(QLocale::system().name());
        TCodePageTable table;
        if (!BuildTable(number, table))
            BuildTable(1252, table);
        std::lock_guard<std::mutex> guard(gLock);
        gTable = std::move(table);
        gReady = true;
        gAuto = true;
        gChosen = true;
        return true;
    }
    const int number = CodePageFromName(name);
    if (number <= 0)
        return false;
    TCodePageTable table;
    if (!BuildTable(number, table))
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    gTable = std::move(table);
    gReady = true;
    gAuto = false;
    gChosen = true;
    return true;
}

int AnsiCodePage() { return Table().Number; }

bool AnsiCodePageIsAuto() { return gAuto; }

bool AnsiCodePageIsChosen() { return gChosen; }

QString AnsiToUnicode(const char* data, qsizetype size) { return Decode(Table(), data, size); }

QString AnsiToUnicode(const QByteArray& bytes) { return AnsiToUnicode(bytes.constData(), bytes.size()); }

QByteArray UnicodeToAnsi(const QString& text) { return Encode(Table(), text); }

bool IsAnsiRepresentable(const QString& text) { return IsRepresentableIn(text, 0); }

QString DecodeCodePage(const char* data, qsizetype size, int codePage)
{
    if (codePage == kCodePageUtf8)
        return QString::fromUtf8(data, CompleteUtf8Length(data, size));
    const TCodePageTable* table = TableFor(codePage);
    return Decode(table ? *table : Table(), data, size);
}

QByteArray EncodeCodePage(const QString& text, int codePage)
{
    if (codePage == kCodePageUtf8)
        return text.toUtf8();
    const TCodePageTable* table = TableFor(codePage);
    return Encode(table ? *table : Table(), text);
}

bool IsRepresentableIn(const QString& text, int codePage)
{
    if (codePage == kCodePageUtf8)
        return true;
    const TCodePageTable* table = TableFor(codePage);
    if (!table)
        return false;
    for (QChar c : text)
        if (c.unicode() >= 0x80 && !table->Reverse.contains(c.unicode()))
            return false;
    return true;
}

int CodePageHolding(const QString& text, int preferred)
{
    for (const int cp : {preferred, AnsiCodePage(), 1251, 1252})
        if (cp > 0 && cp != kCodePageUtf8 && IsRepresentableIn(text, cp))
            return cp;
    return preferred;
}

QString TagAnsiToUnicode(const char* data, qsizetype size)
{
    if (gTag.Forced > 0)
        return DecodeCodePage(data, size, gTag.Forced);
    if (!gAuto && gTag.Forced != kTagTextUndecided)
        return AnsiToUnicode(data, size);
    qsizetype i = 0;
    while (i < size && uchar(data[i]) < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(data, size);
    if (!gTag.Defer && gTag.Forced != kTagTextUndecided)
        return DecodeCodePage(data, size, DetectCodePage(QByteArray::fromRawData(data, size)));
    gTag.Saw = true;
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype k = 0; k < size; ++k) {
        const uchar b = uchar(data[k]);
        out[k] = b < 0x80 ? QChar(b) : QChar(char16_t(kUndecidedBase + b));
    }
    return result;
}

QByteArray TagUnicodeToAnsi(const QString& text, int codePage)
{
    if (!codePage && gTag.Forced > 0)
        codePage = gTag.Forced;
    if (!HasUndecidedBytes(text))
        return EncodeCodePage(text, codePage);
    // Undecided bytes and decided text may meet in one field only when a reader joined them; each part keeps
    // its own bytes.
    QByteArray out;
    QString run;
    for (QChar c : text) {
        if (IsUndecided(c.unicode())) {
            out += EncodeCodePage(run, codePage);
            run.clear();
            out += char(c.unicode() - kUndecidedBase);
        } else {
            run += c;
        }
    }
    return out + EncodeCodePage(run, codePage);
}

bool HasUndecidedBytes(const QString& text)
{
    for (QChar c : text)
        if (IsUndecided(c.unicode()))
            return true;
    return false;
}

QByteArray UndecidedBytes(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        out[i] = IsUndecided(c) ? char(c - kUndecidedBase) : c < 0x100 ? char(c) : '?';
    }
    return out;
}

QString DecideText(const QString& text, int codePage)
{
    return HasUndecidedBytes(text) ? DecodeCodePage(UndecidedBytes(text), codePage) : text;
}

TTagTextScope::TTagTextScope(int forcedCodePage) : FOldForced(gTag.Forced), FOldDefer(gTag.Defer), FOldSaw(gTag.Saw)
{
    if (forcedCodePage)
        gTag.Forced = forcedCodePage;
    gTag.Defer = true;
    gTag.Saw = false;
}

TTagTextScope::~TTagTextScope()
{
    const bool saw = gTag.Saw;
    gTag.Forced = FOldForced;
    gTag.Defer = FOldDefer;
    gTag.Saw = FOldSaw || saw;
}

bool TTagTextScope::SawUndecided() const { return gTag.Saw; }

int ForcedTagCodePage() { return gTag.Forced; }
