// Fetches in the background: TLookup fetches one address on a worker thread (the update check), TWebSearch
// runs one file's lookup on a worker (the audio fingerprint search plugs its work in). Workers never touch
// windows; their results are read on the thread that started them once they have ended.
#pragma once

#include "online/Web.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class TLookupThread : public QThread {
    Q_OBJECT
public:
    TLookupThread(const QString& url, const TWebOptions& options) : URL(url), FOptions(options) {}
    const QString URL;
    // Filled by the worker; read after it has ended.
    QString CharSet;
    QByteArray Stream;
    LookupErrorCode ErrorCode = leOk;
    QString ErrorText;
    // Ends the request under way at once.
    void Abort() { FAbort = true; }

protected:
    void run() override;

private:
    TWebOptions FOptions;
    std::atomic<bool> FAbort{false};
};

class TLookup : public QObject {
    Q_OBJECT
public:
    explicit TLookup(QObject* parent = nullptr);
    ~TLookup() override;

    // Starts fetching Url and returns at once; IsLookup stays true until the worker has ended.
    void Get(const QString& url);
    // Aborts the fetch; nothing is copied, Text and ErrorCode stay as they were.
    void Stop();
    bool IsLookup() const { return FIsLookup; }
    LookupErrorCode ErrorCode() const { return FErrorCode; }
    QString ErrorText() const { return FErrorText; }
    const QByteArray& Stream() const { return FStream; }
    // The answer by the charset rule; empty for an empty answer.
    QString Text() const { return DecodeAnswerText(FStream, FCharSet); }
    TWebOptions Options;

Q_SIGNALS:
    void Finished();

private:
    void WorkerEnded();
    TLookupThread* FThread = nullptr;
    bool FIsLookup = false;
    LookupErrorCode FErrorCode = leOk;
    QString FErrorText;
    QByteArray FStream;
    QString FCharSet;
};

// One file's lookup on a worker thread. Work returns true when something was found; otherwise Msg says
// "NAME - не найдено", and an error Work reports becomes "NAME - ошибка: " + its text.
class TWebSearch : public QThread {
    Q_OBJECT
public:
    using TWork = std::function<bool(const QString& fileName, QString* error)>;
    explicit TWebSearch(TWork work) : FWork(std::move(work)) {}
    QString FileName;
    bool Found = false;
    QString Msg;

protected:
    void run() override;

private:
    TWork FWork;
};
