// One table of 128 characters per code page, built once through iconv: conversions are then plain lookups.
#include "platform/CodePage.h"

#include <QHash>
#include <QLocale>

#include <array>
#include <iconv.h>
#include <mutex>

namespace {

struct TCodePageTable {
    int Number = 0;
    std::array<char16_t, 128> High{};   // bytes 0x80..0xFF
    QHash<char16_t, char> Reverse;
};

bool BuildTable(int number, TCodePageTable& table)
{
    const QByteArray name = "CP" + QByteArray::number(number);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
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

int ParseCodePageName(QString name)
{
    name = name.trimmed().toLower();
    for (const char* prefix : {"windows-", "cp", "ibm"})
        if (name.startsWith(QLatin1String(prefix)))
            name = name.mid(int(qstrlen(prefix)));
    bool ok = false;
    const int number = name.toInt(&ok);
    return ok ? number : 0;
}

}  // namespace

int DefaultAnsiCodePageForLocale(const QString& localeName)
{
    static const char* const cyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "tt", "ba", "mn"};
    const QString lang = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0).toLower();
    for (const char* code : cyrillic)
        if (lang == QLatin1String(code))
            return 1251;
    return 1252;
}

bool SetAnsiCodePage(const QString& name)
{
    const int number = ParseCodePageName(name);
    if (number <= 0)
        return false;
    TCodePageTable table;
    if (!BuildTable(number, table))
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    gTable = std::move(table);
    gReady = true;
    return true;
}

int AnsiCodePage() { return Table().Number; }

QString AnsiToUnicode(const char* data, qsizetype size)
{
    const TCodePageTable& table = Table();
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out[i] = b < 0x80 ? QChar(b) : QChar(table.High[b - 0x80]);
    }
    return result;
}

QString AnsiToUnicode(const QByteArray& bytes) { return AnsiToUnicode(bytes.constData(), bytes.size()); }

QByteArray UnicodeToAnsi(const QString& text)
{
    const TCodePageTable& table = Table();
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch < 0x80)
            out[i] = static_cast<char>(ch);
        else
            out[i] = table.Reverse.value(ch, '?');
    }
    return result;
}

bool IsAnsiRepresentable(const QString& text)
{
    const TCodePageTable& table = Table();
    for (QChar c : text)
        if (c.unicode() >= 0x80 && !table.Reverse.contains(c.unicode()))
            return false;
    return true;
}
