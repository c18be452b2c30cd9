// Secrets (the Discogs token): kept in the system keyring, or for this run only in memory where no keyring
// answers. Never in the settings file or a log.
#pragma once

#include <QHash>
#include <QString>

#include <memory>

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // False with Error set when the store failed; a missing secret is true with an empty Value.
    virtual bool Read(const QString& key, QString& value, QString* error) = 0;
    virtual bool Write(const QString& key, const QString& value, QString* error) = 0;
    virtual bool Remove(const QString& key, QString* error) = 0;
};

class TMemorySecretStore : public TSecretStore {
public:
    bool Read(const QString& key, QString& value, QString* error) override;
    bool Write(const QString& key, const QString& value, QString* error) override;
    bool Remove(const QString& key, QString* error) override;

private:
    QHash<QString, QString> FValues;
};

inline constexpr const char* kDiscogsTokenKey = "DiscogsToken";
inline constexpr const char* kAmazonSecretKey = "AmazonSecretKey";

// The process's store: the system keyring, falling back to memory for the rest of the run the first time
// the keyring does not answer. Tests put a store of their own in.
TSecretStore& Secrets();
void SetSecretStore(std::unique_ptr<TSecretStore> store);
// Once per run, after the keyring failed: what to tell the user; empty otherwise and afterwards.
QString TakeSecretsNotice();

// Reads a secret from the store; empty when missing or the store failed.
QString ReadSecret(const QString& key);
