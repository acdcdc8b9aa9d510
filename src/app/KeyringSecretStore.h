#pragma once

#include "app/SecretStore.h"

namespace qvl {

// The desktop keyring (Secret Service) through QtKeychain. Each call waits
// for the keyring's answer in a local event loop; the keyring answers in
// milliseconds, or fails at once when no session bus is there. The plain
// file fallback of QtKeychain is never used: a keyring that does not answer
// is reported as Unavailable and the caller decides.
class KeyringSecretStore final : public SecretStore
{
public:
    // Entries are filed under `service` with the key as their account.
    explicit KeyringSecretStore(const QString &service = QString::fromLatin1(kService));

    static constexpr const char *kService = "Quorvel Mailer";

    Outcome read(const QString &key, QString &secret) override;
    Outcome write(const QString &key, const QString &secret) override;
    Outcome remove(const QString &key) override;

private:
    QString m_service;
};

} // namespace qvl
