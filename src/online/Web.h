// The web plumbing every online lookup shares: one GET with connect and total time-outs that keeps the
// window painting and stops when asked, one request scheduler per host (spacing, 503/429 retries honouring
// Retry-After), the error code of a failed request, the charset rule, and the URL helpers.
#pragma once

#include "patterns/PatternEngine.h"   // UrlEncode of text

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The one integer every request reports: 0 success, an HTTP status (redirects are not followed, so a 301 is
// an error too), a socket error under its Winsock number, or one of the other codes here. Only the code is
// numeric: what the user reads is TWebReply::ErrorText.
using LookupErrorCode = int;
enum TLookupError : LookupErrorCode {
    leOk = 0,
    leCancelled = 995,   // the user stopped the request
    leConnectionReset = 10054,
    leTimedOut = 10060,
    leConnectionRefused = 10061,
    leHostNotFound = 11001,
    leOther = 10000,      // any other network or TLS failure
    leTooLarge = 10040,   // the answer ran past TWebOptions::MaxBodyBytes (WSAEMSGSIZE)
};

// What a text answer (JSON, XML, CDDB, a page) may weigh; pictures are allowed more.
inline constexpr qint64 kMaxAnswerBytes = qint64(8) * 1024 * 1024;
inline constexpr qint64 kMaxPictureBytes = qint64(48) * 1024 * 1024;

// Asked now and then while a request waits; true stops it.
using TStopFlag = std::function<bool()>;

struct TWebOptions {
    QByteArray UserAgent;           // OnlineUserAgent() when empty
    int ConnectTimeoutMs = 15000;   // until the request is on its way
    int TotalTimeoutMs = 60000;     // the whole exchange, retries not counted
    int MinIntervalMs = 0;          // between the starts of two requests to the same host (and port)
    int MaxRetries = 3;             // of 503 and 429 answers
    int RetryBaseMs = 1000;         // back-off without Retry-After: base, twice, four times...
    int MaxRetryWaitMs = 60000;     // a longer Retry-After is reported instead of waited for
    // A header telling how many requests the host still takes in its window; at 0 the host rests a window.
    QByteArray RemainingHeader;
    int RateWindowMs = 60000;
    QList<QPair<QByteArray, QByteArray>> Headers;
    // Reading stops past this many bytes of body (as declared or as received) with leTooLarge.
    qint64 MaxBodyBytes = kMaxAnswerBytes;
};

struct TWebReply {
    LookupErrorCode ErrorCode = leOk;
    int HttpStatus = 0;
    QByteArray Body;
    QString CharSet;                         // lower case: the page's meta tag, else the Content-Type header
    QString ErrorText;                       // why the request failed, for the user: Russian, naming the host
    QHash<QByteArray, QByteArray> Headers;   // names in lower case
    int Attempts = 0;
    bool Ok() const { return ErrorCode == leOk; }
    // The user stopped it: no failure to report.
    bool Cancelled() const { return ErrorCode == leCancelled; }
    // The body decoded by the charset rule.
    QString Text() const;
};

// One GET. The calling thread's events are processed while it waits (so a window keeps painting and its
// "Отмена" is seen), Stopped is asked every few milliseconds, and the host's scheduler decides when the
// request may start. Never throws.
TWebReply WebGet(const QString& url, const TWebOptions& options, const TStopFlag& stopped = {});

// The error text of a stopped request. Clients pass it on as it is, so that a window that only gets a
// client's error text can still tell a stop (no message box) from a failure.
QString CancelledText();
// True for CancelledText(), alone or after a client's "Name: " prefix.
bool IsCancelledError(const QString& error);

// Server text for a message: control characters become blanks and it is cut to MaxChars with "…", so that
// a server answering megabytes where a status line belongs cannot flood a message box or a terminal.
QString ShortServerText(const QString& text, int maxChars = 160);

// Waits Ms milliseconds processing events; false when Stopped ended the wait early.
bool WaitProcessingEvents(int ms, const TStopFlag& stopped = {});

// The scheduler key of an address: host and port ("musicbrainz.org:443").
QString HostKey(const QString& url);
// Forgets every host's timing (tests start each case afresh), in this process and in the shared file.
void ResetHostSchedulers();
// The spacing of requests to a host holds across processes: each start is recorded in
// "request-times" of the program's cache folder (under a lock), so that commands run one after another
// from a script keep the services' rates. Empty turns the file off (this process alone then).
QString HostTimesFile();
void SetHostTimesFile(const QString& path);
// While Ms >= 0, every request's MinIntervalMs is Ms instead (tests of windows and commands, whose clients
// keep the services' own rates); -1 restores them.
void SetRequestIntervalOverride(int ms);

// The charset rule: an empty body is empty text; a body beginning FF FE is UTF-16 LE; "utf-8" (or a UTF-8
// byte-order mark) is UTF-8; "iso-8859-1" is Latin-1; another charset the system knows (windows-1251,
// koi8-r...) is decoded as named; anything else in the 8-bit code page of the settings.
QString DecodeAnswerText(const QByteArray& body, const QString& charSet);
// The charset an answer declares: an HTML meta tag of the body first, else the Content-Type header; lower case.
QString AnswerCharSet(const QByteArray& body, const QByteArray& contentType);

// Letters, digits, "-", "." and "_" stay; every other byte becomes %XX (upper-case hex). Callers pass UTF-8.
QString UrlEncode(const QByteArray& bytes);

// An answer that must be one JSON object; false with Error ("ответ не читается как JSON (...)") otherwise.
bool ParseJsonObject(const QByteArray& json, QJsonObject& object, QString* error);
// "https://host:8080/path" gives "host:8080", with the scheme "https://host:8080".
QString ExtractUrlHost(const QString& url, bool withScheme = false);
