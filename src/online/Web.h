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
// an error too), a socket error under its Winsock number, or one of the other codes here.
using LookupErrorCode = int;
enum TLookupError : LookupErrorCode {
    leOk = 0,
    leCancelled = 995,   // the user stopped the request
    leConnectionReset = 10054,
    leTimedOut = 10060,
    leConnectionRefused = 10061,
    leHostNotFound = 11001,
    leOther = 10000,   // any other network or TLS failure
};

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
};

struct TWebReply {
    LookupErrorCode ErrorCode = leOk;
    int HttpStatus = 0;
    QByteArray Body;
    QString CharSet;                         // lower case: the page's meta tag, else the Content-Type header
    QString ErrorText;                       // why the request failed, for the user
    QHash<QByteArray, QByteArray> Headers;   // names in lower case
    int Attempts = 0;
    bool Ok() const { return ErrorCode == leOk; }
    // The body decoded by the charset rule.
    QString Text() const;
};

// One GET. The calling thread's events are processed while it waits (so a window keeps painting and its
// "Отмена" is seen), Stopped is asked every few milliseconds, and the host's scheduler decides when the
// request may start. Never throws.
TWebReply WebGet(const QString& url, const TWebOptions& options, const TStopFlag& stopped = {});

// Waits Ms milliseconds processing events; false when Stopped ended the wait early.
bool WaitProcessingEvents(int ms, const TStopFlag& stopped = {});

// The scheduler key of an address: host and port ("musicbrainz.org:443").
QString HostKey(const QString& url);
// Forgets every host's timing (tests start each case afresh).
void ResetHostSchedulers();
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
