// The 8-bit code page of tag texts (ID3v1, Lyrics3, 8-bit ID3v2 frames, old cue sheets): Windows-1251 for
// Cyrillic locales, Windows-1252 otherwise, or whatever "Main"/"CodePage" names.
#pragma once

#include <QByteArray>
#include <QString>

// Chooses the code page by a name such as "1251", "cp1251" or "windows-1251". False, and nothing
// changed, when iconv does not know the name.
bool SetAnsiCodePage(const QString& name);
// The number of the code page in use (1251, 1252, ...).
int AnsiCodePage();
// The code page a locale name ("ru_RU.UTF-8", "uk", "en_US") defaults to.
int DefaultAnsiCodePageForLocale(const QString& localeName);

QString AnsiToUnicode(const char* data, qsizetype size);
QString AnsiToUnicode(const QByteArray& bytes);
// Characters the code page lacks become "?".
QByteArray UnicodeToAnsi(const QString& text);
// True when every character of Text has a byte in the code page.
bool IsAnsiRepresentable(const QString& text);
