/*
 * Implements SecretStore on QtKeychain. read, write and remove each build one job for the
 * configured service, with the key as its account, and hand it to runJob. runJob blocks in a local
 * event loop until the job finishes and maps its error onto Done, NotFound or Unavailable.
 */
#include "app/KeyringSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace qvl {

namespace {

SecretStore::Outcome runJob(QKeychain::Job &job)
{
    // The job lives on the caller's stack, so auto-delete must be off. The nested loop excludes
    // user input, so clicks and keys are not handled while it waits.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
    case QKeychain::NoError:
        return SecretStore::Outcome::Done;
    case QKeychain::EntryNotFound:
        return SecretStore::Outcome::NotFound;
    default:
        return SecretStore::Outcome::Unavailable;
    }
}

} // namespace

KeyringSecretStore::KeyringSecretStore(const QString &service)
    : m_service(service)
{
}

SecretStore::Outcome KeyringSecretStore::read(const QString &key, QString &secret)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    const Outcome outcome = runJob(job);
    if (outcome == Outcome::Done)
        secret = job.textData();
    return outcome;
}

SecretStore::Outcome KeyringSecretStore::write(const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    return runJob(job);
}

SecretStore::Outcome KeyringSecretStore::remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    return runJob(job);
}

} // namespace qvl
