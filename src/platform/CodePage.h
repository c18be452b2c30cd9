// The 8-bit code page of tag texts (ID3v1, Lyrics3, 8-bit ID3v2 frames, old cue sheets): Windows-1251 for
// Cyrillic locales, Windows-1252 otherwise, or whatever "Main"/"CodePage" names ("auto": detected per song).
#pragma once

#include <QByteArray>
#include <QString>

// Code pages by their Windows numbers; the few without a "CP" name in iconv have their own.
constexpr int kCodePageKoi8R = 20866;
constexpr int kCodePageLatin1 = 28591;
constexpr int kCodePageUtf8 = 65001;

// Chooses the code page by a name such as "1251", "cp1251", "windows-1251", "koi8-r" or "auto". False, and
// nothing changed, when iconv does not know the name. "auto" keeps the locale's code page for every 8-bit
// text but the tags, whose code page is then detected.
bool SetAnsiCodePage(const QString& name);
// The number of the code page in use (1251, 1252, ...); with "auto", the locale's.
int AnsiCodePage();
bool AnsiCodePageIsAuto();
// True once a code page was chosen by name (the setting), false while the locale's default stands.
bool AnsiCodePageIsChosen();
// The code page a locale name ("ru_RU.UTF-8", "uk", "en_US") defaults to.
int DefaultAnsiCodePageForLocale(const QString& localeName);
// The number of a name as SetAnsiCodePage takes it ("utf-8" too); 0 when unknown or "auto".
int CodePageFromName(const QString& name);
// The short name users type: "1251", "koi8-r", "866", "1252", "iso-8859-1", "utf-8".
QString CodePageName(int codePage);

QString AnsiToUnicode(const char* data, qsizetype size);
QString AnsiToUnicode(const QByteArray& bytes);
// Characters the code page lacks become "?".
QByteArray UnicodeToAnsi(const QString& text);
// True when every character of Text has a byte in the code page.
bool IsAnsiRepresentable(const QString& text);

// The same in a given code page (0: the one in use). UTF-8 decodes as UTF-8, an incomplete last sequence
// dropped.
QString DecodeCodePage(const char* data, qsizetype size, int codePage);
inline QString DecodeCodePage(const QByteArray& bytes, int codePage)
{
    return DecodeCodePage(bytes.constData(), bytes.size(), codePage);
}
QByteArray EncodeCodePage(const QString& text, int codePage);
bool IsRepresentableIn(const QString& text, int codePage);
// Preferred when it holds every character of Text, else the one in use, else 1251, else 1252; else Preferred.
int CodePageHolding(const QString& text, int preferred);

// Tag text. With "auto" and a TTagTextScope alive on the thread, the bytes above 0x7F of 8-bit tag text are
// kept undecided, as private-use characters, until the texts of the whole song are judged together; without
// a scope each text is judged alone. A scope may force a code page instead.
QString TagAnsiToUnicode(const char* data, qsizetype size);
inline QString TagAnsiToUnicode(const QByteArray& bytes) { return TagAnsiToUnicode(bytes.constData(), bytes.size()); }
// Undecided characters go back to their own bytes, the rest into CodePage (0: the forced one, else the one in
// use).
QByteArray TagUnicodeToAnsi(const QString& text, int codePage = 0);
bool HasUndecidedBytes(const QString& text);
// The bytes a text read undecided came from (other characters through Latin-1, "?" beyond it).
QByteArray UndecidedBytes(const QString& text);
// Text with its undecided bytes read in CodePage: the whole text decoded from UndecidedBytes.
QString DecideText(const QString& text, int codePage);

// Forced by a scope: 8-bit tag text stays undecided whatever the setting, for whoever judges it afterwards.
constexpr int kTagTextUndecided = -1;

class TTagTextScope {
public:
    // ForcedCodePage 0: undecided text under "auto"; otherwise tag text is read in that code page (or left
    // undecided: kTagTextUndecided). A scope inside another keeps the outer one's forced code page.
    explicit TTagTextScope(int forcedCodePage = 0);
    ~TTagTextScope();
    TTagTextScope(const TTagTextScope&) = delete;
    TTagTextScope& operator=(const TTagTextScope&) = delete;
    // True when text was left undecided while this scope lived.
    bool SawUndecided() const;

private:
    int FOldForced;
    bool FOldDefer;
    bool FOldSaw;
};
// The code page a TTagTextScope forces on this thread, or 0.
int ForcedTagCodePage();
