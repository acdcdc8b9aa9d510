#pragma once

#include <QHash>
#include <QString>

namespace qvl {

// Where passwords are kept outside the plain files. The program talks to
// the desktop keyring only through this, so that the stores, the documents
// and most tests need no session bus.
class SecretStore
{
public:
    enum class Outcome {
        Done,
        NotFound,    // the store answered: nothing under that key
        Unavailable, // no answer, or any other error: keep the password in the file
    };

    virtual ~SecretStore() = default;
    virtual Outcome read(const QString &key, QString &secret) = 0;
    virtual Outcome write(const QString &key, const QString &secret) = 0;
    virtual Outcome remove(const QString &key) = 0;
};

// Keeps the secrets in memory for the life of the object; `available` false
// stands for a keyring that does not answer.
class MemorySecretStore final : public SecretStore
{
public:
    bool available = true;
    QHash<QString, QString> secrets;

    Outcome read(const QString &key, QString &secret) override
    {
        if (!available)
            return Outcome::Unavailable;
        const auto it = secrets.constFind(key);
        if (it == secrets.cend())
            return Outcome::NotFound;
        secret = *it;
        return Outcome::Done;
    }
    Outcome write(const QString &key, const QString &secret) override
    {
        if (!available)
            return Outcome::Unavailable;
        secrets.insert(key, secret);
        return Outcome::Done;
    }
    Outcome remove(const QString &key) override
    {
        if (!available)
            return Outcome::Unavailable;
        return secrets.remove(key) ? Outcome::Done : Outcome::NotFound;
    }
};

} // namespace qvl
