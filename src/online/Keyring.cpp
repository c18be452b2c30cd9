#include "online/Keyring.h"

#include <QEventLoop>
#include <QMutex>

#ifdef LYREVANE_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

bool TMemorySecretStore::Read(const QString& key, QString& value, QString*)
{
    value = FValues.value(key);
    return true;
}

bool TMemorySecretStore::Write(const QString& key, const QString& value, QString*)
{
    FValues.insert(key, value);
    return true;
}

bool TMemorySecretStore::Remove(const QString& key, QString*)
{
    FValues.remove(key);
    return true;
}

namespace {

const QString kService = QStringLiteral("Lyrevane Tagger");

QString gNotice;
bool gNoticeGiven = false;

#ifdef LYREVANE_HAVE_KEYCHAIN
// What the user can act on; the library's own text is English and often just "Unknown error", which is what
// it says when no keyring service runs on the session bus.
QString FailureReason(QKeychain::Error code, const QString& detail)
{
    switch (code) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return QStringLiteral("доступ к хранилищу паролей не разрешён");
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: break;
    default:
        if (!detail.isEmpty() && detail != QLatin1String("Unknown error"))
            return QStringLiteral("служба хранения паролей ответила ошибкой: %1").arg(detail);
        break;
    }
    return QStringLiteral("не запущена служба хранения паролей (Secret Service: gnome-keyring или KWallet)");
}
#endif

// The system keyring; once it fails, memory for the rest of the run.
class TKeyringSecretStore : public TSecretStore {
public:
    bool Read(const QString& key, QString& value, QString* error) override
    {
        if (FFallback)
            return FMemory.Read(key, value, error);
#ifdef LYREVANE_HAVE_KEYCHAIN
        QKeychain::ReadPasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        Run(job);
        if (job.error() == QKeychain::NoError) {
            value = job.textData();
            return true;
        }
        if (job.error() == QKeychain::EntryNotFound) {
            value.clear();
            return true;
        }
        Fail(FailureReason(job.error(), job.errorString()));
#else
        Fail(QStringLiteral("программа собрана без поддержки хранилища"));
#endif
        return FMemory.Read(key, value, error);
    }

    bool Write(const QString& key, const QString& value, QString* error) override
    {
        if (FFallback)
            return FMemory.Write(key, value, error);
#ifdef LYREVANE_HAVE_KEYCHAIN
        QKeychain::WritePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(value);
        Run(job);
        if (job.error() == QKeychain::NoError)
            return true;
        Fail(FailureReason(job.error(), job.errorString()));
#else
        Fail(QStringLiteral("программа собрана без поддержки хранилища"));
#endif
        return FMemory.Write(key, value, error);
    }

    bool Remove(const QString& key, QString* error) override
    {
        FMemory.Remove(key, error);
        if (FFallback)
            return true;
#ifdef LYREVANE_HAVE_KEYCHAIN
        QKeychain::DeletePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        Run(job);
        if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
            return true;
        Fail(FailureReason(job.error(), job.errorString()));
#endif
        return true;
    }

private:
#ifdef LYREVANE_HAVE_KEYCHAIN
    static void Run(QKeychain::Job& job)
    {
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
    }
#endif
    void Fail(const QString& why)
    {
        FFallback = true;
        if (!gNoticeGiven)
            gNotice = QStringLiteral("Системное хранилище паролей недоступно: %1. Ключи и токены (Discogs, Amazon, "
                                     "VK) хранятся только в памяти программы до её закрытия и в файл настроек не "
                                     "записываются: после перезапуска их придётся ввести снова.")
                          .arg(why);
    }

    bool FFallback = false;
    TMemorySecretStore FMemory;
};

QMutex gMutex;
std::unique_ptr<TSecretStore> gStore;

}   // namespace

TSecretStore& Secrets()
{
    QMutexLocker lock(&gMutex);
    if (!gStore)
        gStore = std::make_unique<TKeyringSecretStore>();
    return *gStore;
}

void SetSecretStore(std::unique_ptr<TSecretStore> store)
{
    QMutexLocker lock(&gMutex);
    gStore = std::move(store);
}

QString TakeSecretsNotice()
{
    if (gNoticeGiven || gNotice.isEmpty())
        return QString();
    gNoticeGiven = true;
    return gNotice;
}

QString ReadSecret(const QString& key)
{
    QString value;
    if (!Secrets().Read(key, value, nullptr))
        return QString();
    return value;
}
