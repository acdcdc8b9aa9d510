#pragma once

#include <QString>

namespace qvl {

class SecretStore;

// Keeps the passwords of accounts and documents in the keyring while the
// files keep their fields: a field is written empty when the keyring holds
// the password, and a file that still carries one (an older file, another
// machine) is read as before and its password moved into the keyring.
// When the keyring does not answer, the password stays in the file and the
// window says so once.
class PasswordVault
{
public:
    // No store: passwords stay in the files, silently (tests, tools).
    explicit PasswordVault(SecretStore *store = nullptr);

    void setStore(SecretStore *store) { m_store = store; }
    [[nodiscard]] SecretStore *store() const { return m_store; }

    // The key of a mail password: the server it opens and the user, never
    // the file it came from. POP-before-SMTP (PopAuth 1 or 3) logs in at
    // the POP server, everything else at the SMTP server.
    [[nodiscard]] static QString mailKey(int popAuth, const QString &smtpHost, const QString &popHost,
                                         const QString &user);

    // What a file's password field gets for `password`: empty when the
    // keyring now holds it, the password itself when it cannot. An empty
    // password takes the key's entry out of the keyring, so that a password
    // the user deleted does not come back from there.
    [[nodiscard]] QString fieldFor(const QString &key, const QString &password);
    // The password for the field read from a file: a filled field is the
    // password (and is moved into the keyring); an empty one is looked up.
    [[nodiscard]] QString passwordFor(const QString &key, const QString &field);

    // True once, after the first time a password had to stay in a file.
    [[nodiscard]] bool takeInFileNotice();
    [[nodiscard]] static QString inFileNoticeText();

private:
    void keyringFailed();

    SecretStore *m_store = nullptr;
    bool m_failed = false;
    bool m_noticeDue = false;
};

} // namespace qvl
