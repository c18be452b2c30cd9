// Asking the update service whether a newer version exists: the request, the answer, the dotted version.
// The windows around it (progress, message boxes, "Новая версия") are the interface's.
#pragma once

#include "online/Web.h"

#include <QByteArray>
#include <QString>

inline constexpr int kCurrentVersionNumber = 106;

// 106 gives "1.0.6", 1203 gives "12.0.3".
QString FormatVersion(int version);

// BaseURL + "/api/apps.php?id=3&ver=106&lang=ru", "&autoupdate" for the silent check; empty without a base.
QString UpdateRequestURL(const QString& baseUrl, bool silent);

struct TUpdateAnswer {
    int Version = 0;
    QString Url;
    QString Change;
};
// False when the answer is not a JSON object with an integer "version" and text "url" and "change".
bool ParseUpdateAnswer(const QByteArray& body, TUpdateAnswer& answer);

enum class TUpdateOutcome {
    NoAddress,    // no update service set
    Stopped,      // "Отмена" or closing
    Failed,       // ErrorCode tells
    BadAnswer,    // "Некорректный ответ сервера"
    Current,      // the version in use is the newest
    NewVersion,   // Answer holds it
};
struct TUpdateResult {
    TUpdateOutcome Outcome = TUpdateOutcome::Failed;
    LookupErrorCode ErrorCode = leOk;
    QString ErrorText;   // for Failed: what happened, in Russian, naming the host
    TUpdateAnswer Answer;
};

// One check on the fetch worker; the calling thread keeps processing its events and Stopped is asked
// every 10 ms.
TUpdateResult CheckUpdate(const QString& baseUrl, bool silent, const TStopFlag& stopped = {});
