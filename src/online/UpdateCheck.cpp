#include "online/UpdateCheck.h"

#include "online/Lookup.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

QString FormatVersion(int version)
{
    QString digits = QString::number(version).rightJustified(4, QLatin1Char('0'));
    digits.insert(digits.size() - 1, QLatin1Char('.'));
    digits.insert(digits.size() - 3, QLatin1Char('.'));
    if (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits;
}

QString UpdateRequestURL(const QString& baseUrl, bool silent)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return QString();
    return base + QStringLiteral("/api/apps.php?id=3&ver=%1&lang=ru").arg(kCurrentVersionNumber) +
           (silent ? QStringLiteral("&autoupdate") : QString());
}

bool ParseUpdateAnswer(const QByteArray& body, TUpdateAnswer& answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    const QJsonObject o = document.object();
    const QJsonValue version = o.value(QStringLiteral("version"));
    const QJsonValue url = o.value(QStringLiteral("url"));
    const QJsonValue change = o.value(QStringLiteral("change"));
    if (!version.isDouble() || !url.isString() || !change.isString())
        return false;
    const double v = version.toDouble();
    // Range first: a huge number would overflow the whole-number test
    if (!(v >= 0 && v <= 1e9) || v != std::floor(v))
        return false;
    answer.Version = int(v);
    answer.Url = url.toString().trimmed();
    answer.Change = change.toString();
    return true;
}

TUpdateResult CheckUpdate(const QString& baseUrl, bool silent, const TStopFlag& stopped)
{
    TUpdateResult result;
    const QString url = UpdateRequestURL(baseUrl, silent);
    if (url.isEmpty()) {
        result.Outcome = TUpdateOutcome::NoAddress;
        return result;
    }
    TLookup lookup;
    lookup.Get(url);
    while (lookup.IsLookup()) {
        if (stopped && stopped()) {
            lookup.Stop();
            result.Outcome = TUpdateOutcome::Stopped;
            return result;
        }
        WaitProcessingEvents(10);
    }
    result.ErrorCode = lookup.ErrorCode();
    result.ErrorText = lookup.ErrorText();
    if (result.ErrorCode != leOk) {
        result.Outcome = TUpdateOutcome::Failed;
        return result;
    }
    if (!ParseUpdateAnswer(lookup.Stream(), result.Answer)) {
        result.Outcome = TUpdateOutcome::BadAnswer;
        return result;
    }
    result.Outcome = result.Answer.Version > kCurrentVersionNumber ? TUpdateOutcome::NewVersion
                                                                   : TUpdateOutcome::Current;
    return result;
}
