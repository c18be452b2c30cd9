#include "online/AcoustID.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// The value of "KEY=value" lines; empty when the key is missing.
QString LineValue(const QString& output, const QString& key, bool* found)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(key + QLatin1Char('='))) {
            *found = true;
            return line.mid(key.size() + 1).trimmed();
        }
    }
    *found = false;
    return QString();
}

// Every credited artist with the words that join it to the next ("Jay-Z & Kanye West").
QString CreditedArtists(const QJsonArray& artists)
{
    QString text;
    for (const QJsonValue v : artists) {
        const QJsonObject a = v.toObject();
        text += a.value(QStringLiteral("name")).toString() + a.value(QStringLiteral("joinphrase")).toString();
    }
    return text.trimmed();
}

}   // namespace

TFingerprint ParseFpcalcOutput(const QString& output, int exitCode)
{
    TFingerprint f;
    bool hasDuration = false;
    bool hasPrint = false;
    const QString duration = LineValue(output, QStringLiteral("DURATION"), &hasDuration);
    f.Print = LineValue(output, QStringLiteral("FINGERPRINT"), &hasPrint);
    f.Duration = duration.toInt();
    if (output.contains(QLatin1String("Empty fingerprint"), Qt::CaseInsensitive) ||
        (hasDuration && f.Duration == 0 && !hasPrint)) {
        f.TooShort = true;
        f.Error = QStringLiteral("запись слишком короткая для отпечатка");
        return f;
    }
    if (hasPrint && !f.Print.isEmpty() && f.Duration > 0 && (exitCode == 0 || exitCode == 3)) {
        f.Ok = true;
        return f;
    }
    f.Print.clear();
    QString said = output.trimmed();
    if (said.size() > 200)
        said = said.left(200) + QStringLiteral("…");
    f.Error = QStringLiteral("fpcalc не дал отпечатка (код %1)%2")
                  .arg(exitCode)
                  .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    return f;
}

TAcoustID::TAcoustID(const QString& baseUrl, const QString& key) : FBase(baseUrl), FKey(key.trimmed())
{
    while (FBase.endsWith(QLatin1Char('/')))
        FBase.chop(1);
    Options.MinIntervalMs = 334;
}

bool TAcoustID::GetFingerPrint(const QString& fileName, QString* error)
{
    FingerPrint.clear();
    Duration = 0;
    if (!QFileInfo(fileName).isFile()) {
        if (error)
            *error = QStringLiteral("файл не найден");
        return false;
    }
    const QString program = Fpcalc.isEmpty() ? FindTool(QStringLiteral("fpcalc")) : Fpcalc;
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("нет программы fpcalc (пакет libchromaprint-tools)");
        return false;
    }
    QProcess process;
    process.start(program, {fileName});
    if (!process.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("Could not execute command line!");
        return false;
    }
    // Read apart: a message on the error channel must not split the fingerprint line.
    QByteArray output;
    QByteArray errors;
    while (!process.waitForFinished(100)) {
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        if (Stopped && Stopped()) {
            process.kill();
            process.waitForFinished();
            if (error)
                *error = QStringLiteral("остановлено");
            return false;
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    output += process.readAllStandardOutput();
    errors += process.readAllStandardError();
    output += '\n' + errors;
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const TFingerprint f = ParseFpcalcOutput(QString::fromUtf8(output), exitCode);
    if (!f.Ok) {
        if (error)
            *error = f.Error;
        return false;
    }
    FingerPrint = f.Print;
    Duration = f.Duration;
    return true;
}

QString TAcoustID::URL() const
{
    // The fingerprint is URL-safe Base64 already.
    return FBase + QStringLiteral("/v2/lookup?client=") + UrlEncode(FKey) + QStringLiteral("&duration=") +
           QString::number(Duration) + QStringLiteral("&meta=recordings+releaseids&fingerprint=") + FingerPrint;
}

bool TAcoustID::ParseAnswer(const QByteArray& json, QVector<TAcoustIDTrack>& tracks, QString* error)
{
    tracks.clear();
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("ответ AcoustID не читается как JSON (%1)").arg(parse.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    const QString status = root.value(QStringLiteral("status")).toString();
    if (status != QLatin1String("ok")) {
        const QString message =
            root.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        if (error)
            *error = QStringLiteral("AcoustID: ") + (message.isEmpty() ? status : message);
        return false;
    }
    const QJsonArray results = root.value(QStringLiteral("results")).toArray();
    if (results.isEmpty())
        return true;
    const QJsonObject first = results.at(0).toObject();
    const double score = first.value(QStringLiteral("score")).toDouble();
    for (const QJsonValue v : first.value(QStringLiteral("recordings")).toArray()) {
        const QJsonObject r = v.toObject();
        TAcoustIDTrack t;
        t.MBID = r.value(QStringLiteral("id")).toString();
        t.Title = r.value(QStringLiteral("title")).toString().trimmed();
        t.Artist = CreditedArtists(r.value(QStringLiteral("artists")).toArray());
        t.Score = score;
        t.ReleaseID =
            r.value(QStringLiteral("releases")).toArray().at(0).toObject().value(QStringLiteral("id")).toString();
        if (!t.Title.isEmpty() && !t.Artist.isEmpty() && !t.MBID.isEmpty())
            tracks << t;
    }
    return true;
}

bool TAcoustID::Lookup(const QString& fileName, QString* error)
{
    Tracks.clear();
    JsonRespond.clear();
    // Without a key the service refuses every request: the fingerprint would be made for nothing.
    if (FKey.isEmpty()) {
        if (error)
            *error = QStringLiteral("не задан ключ AcoustID (\"Online\"/\"AcoustIDKey\")");
        return false;
    }
    if (!fileName.isEmpty() && !GetFingerPrint(fileName, error))
        return false;
    if (FingerPrint.isEmpty()) {
        if (error)
            *error = QStringLiteral("Not URL");
        return false;
    }
    const TWebReply reply = WebGet(URL(), Options, Stopped);
    JsonRespond = reply.Body;
    if (!reply.Ok()) {
        // The service explains a refusal (a bad key, say) in its JSON.
        QVector<TAcoustIDTrack> none;
        QString why;
        if (error)
            *error = !reply.Body.isEmpty() && !ParseAnswer(reply.Body, none, &why) &&
                             why.startsWith(QLatin1String("AcoustID: "))
                         ? reply.ErrorText + QStringLiteral(", ") + why
                         : reply.ErrorText;
        return false;
    }
    if (!ParseAnswer(reply.Body, Tracks, error))
        return false;
    return !Tracks.isEmpty();
}
