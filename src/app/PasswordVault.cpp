/*
 * Converts passwords between file fields and the secret store. fieldFor decides what a file's
 * field gets on save, passwordFor what password a field read from a file yields, and mailKey names
 * the entry both use. The first store failure sets a flag that stays set: from then on an empty
 * password no longer removes its entry, and a notice is raised once, which takeInFileNotice hands
 * out and clears.
 */
#include "app/PasswordVault.h"

#include "app/SecretStore.h"

namespace qvl {

PasswordVault::PasswordVault(SecretStore *store)
    : m_store(store)
{
}

QString PasswordVault::mailKey(int popAuth, const QString &smtpHost, const QString &popHost,
                               const QString &user)
{
    const bool pop = popAuth == 1 || popAuth == 3;
    const QString host = (pop ? popHost : smtpHost).trimmed();
    return (pop ? QStringLiteral("pop:") : QStringLiteral("smtp:")) + user + u'@' + host;
}

QString PasswordVault::fieldFor(const QString &key, const QString &password)
{
    if (!m_store)
        return password;
    if (password.isEmpty()) {
        // After a failure the store is left alone, so removals are not attempted.
        if (!m_failed)
            m_store->remove(key);
        return password;
    }
    // Only Done empties the field; any other outcome keeps the password in the file.
    if (m_store->write(key, password) == SecretStore::Outcome::Done)
        return QString();
    keyringFailed();
    return password;
}

QString PasswordVault::passwordFor(const QString &key, const QString &field)
{
    if (!m_store)
        return field;
    if (!field.isEmpty()) {
        if (m_store->write(key, field) != SecretStore::Outcome::Done)
            keyringFailed();
        return field;
    }
    QString secret;
    switch (m_store->read(key, secret)) {
    case SecretStore::Outcome::Done:
        return secret;
    case SecretStore::Outcome::NotFound:
    case SecretStore::Outcome::Unavailable:
        // Nothing is lost: an empty field has no password to keep.
        return QString();
    }
    return QString();
}

void PasswordVault::keyringFailed()
{
    if (!m_failed)
        m_noticeDue = true;
    m_failed = true;
}

bool PasswordVault::takeInFileNotice()
{
    const bool due = m_noticeDue;
    m_noticeDue = false;
    return due;
}

QString PasswordVault::inFileNoticeText()
{
    return QStringLiteral("キーチェーンを利用できないため、パスワードはファイルに保存されます。");
}

} // namespace qvl
