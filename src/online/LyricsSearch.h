// Lyrics from ordinary web sites described in "lyrics.js": per site an address template in the pattern
// language, and the DIV of its page that holds the lyrics. The page is parsed, never run.
#pragma once

#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct TLyricsService {
    QString Name;
    QString URL;           // address template: "<artist>" and "<title>" are the song's, encoded for an address
    QString LyricsBlock;   // "class=NAME" or "id=NAME"
    QString Image;         // Base64 of an icon
};

// The address of a site's template for a song: artist and title trimmed and percent-encoded (UTF-8), so
// that "&", "?", "#", "/" and letters outside ASCII cannot change what the address means.
QString LyricsAddress(const QString& urlTemplate, const QString& artist, const QString& title);

class TLyricsSearch {
public:
    // Empties the list; false when the file is missing or is not such a JSON object (Error says why).
    bool LoadFromFile(const QString& fileName, QString* error = nullptr);
    bool LoadFromJson(const QByteArray& bytes, QString* error = nullptr);
    int ServiceCount() const { return int(Service.size()); }
    // The icon file's bytes of site Index; empty outside the list.
    QByteArray GetIcon(int index) const;

    // True when site ServiceIndex gave a non-empty block; otherwise LyricsErrorMsg says why ("Пустый
    // текст", "Эта песня не найдена" for a redirect, "Не найдено" for 404, else what the request met,
    // naming the site's host: "127.0.0.1:80 отклонил соединение", "HTTP 500 ... (сервер ...)"...).
    bool LyricsLookup(int serviceIndex, const QString& artist, const QString& title);

    QVector<TLyricsService> Service;
    QString Lyrics;
    QString LyricsURL;
    QString LyricsErrorMsg;
    TWebOptions Options;   // one request a second to each site
    TStopFlag Stopped;

    TLyricsSearch() { Options.MinIntervalMs = 1000; }
};
