#include "online/Lookup.h"

#include <QFileInfo>

void TLookupThread::run()
{
    const TWebReply reply = WebGet(URL, FOptions, [this] { return FAbort.load(); });
    Stream = reply.Body;
    CharSet = reply.CharSet;
    ErrorCode = reply.ErrorCode;
    ErrorText = reply.ErrorText;
}

TLookup::TLookup(QObject* parent) : QObject(parent) {}

TLookup::~TLookup() { Stop(); }

void TLookup::Get(const QString& url)
{
    // A second Get forgets the first fetch.
    Stop();
    FIsLookup = true;
    auto* thread = new TLookupThread(url, Options);
    FThread = thread;
    connect(thread, &QThread::finished, this, &TLookup::WorkerEnded, Qt::QueuedConnection);
    thread->start();
}

void TLookup::Stop()
{
    FIsLookup = false;
    if (!FThread)
        return;
    TLookupThread* thread = FThread;
    FThread = nullptr;
    disconnect(thread, nullptr, this, nullptr);
    thread->Abort();
    thread->wait();
    delete thread;
}

void TLookup::WorkerEnded()
{
    TLookupThread* thread = FThread;
    if (!thread || sender() != thread)
        return;
    FThread = nullptr;
    thread->wait();
    FStream = thread->Stream;
    FErrorCode = thread->ErrorCode;
    FErrorText = thread->ErrorText;
    FCharSet = thread->CharSet;
    FIsLookup = false;
    delete thread;
    Q_EMIT Finished();
}

void TWebSearch::run()
{
    Found = false;
    const QString name = QFileInfo(FileName).fileName();
    QString error;
    Found = FWork && FWork(FileName, &error);
    if (!Found)
        Msg = error.isEmpty() ? name + QStringLiteral(" - не найдено") : name + QStringLiteral(" - ошибка: ") + error;
}
