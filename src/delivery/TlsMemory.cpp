/*
 * Keeps accepted certificate fingerprints and the hosts that offered STARTTLS in two in-memory
 * sets keyed by "host:port", filled from the preferences folder at construction. Each change
 * clears both sets, reloads both files, adds its one entry and rewrites only the file that entry
 * belongs to, so entries another instance wrote in the meantime survive. Lookups read only the
 * in-memory copy.
 */
#include "delivery/TlsMemory.h"

#include "delivery/SslByteStream.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace qvl {

namespace {

// Gives the trimmed, non-empty lines of the file; a file that cannot be opened gives no lines, so
// a first run starts empty.
QByteArrayList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

} // namespace

TlsMemory::TlsMemory(QString folder)
    : m_folder(std::move(folder))
{
    load();
}

QString TlsMemory::key(const QString &host, quint16 port)
{
    // The port is kept as given: " Mail.Host " and 587 give "mail.host:587".
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

void TlsMemory::load()
{
    if (m_folder.isEmpty())
        return;
    const QDir dir(m_folder);
    for (const QByteArray &line : fileLines(dir.filePath(QLatin1String(kCertificatesFile)))) {
        const qsizetype tab = line.indexOf('\t');
        // A tab at position 0 would mean an empty key, so such lines are dropped; a later line
        // with the same key replaces an earlier one.
        if (tab > 0)
            m_fingerprints.insert(QString::fromUtf8(line.left(tab)), QString::fromLatin1(line.mid(tab + 1)));
    }
    for (const QByteArray &line : fileLines(dir.filePath(QLatin1String(kStartTlsFile))))
        m_startTls.insert(QString::fromUtf8(line));
}

bool TlsMemory::save(const char *name, const QByteArray &text) const
{
    // With no folder nothing is written and the change counts as saved, kept only in the sets.
    if (m_folder.isEmpty())
        return true;
    QSaveFile f(QDir(m_folder).filePath(QLatin1String(name)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before a byte is written: it says which servers the user
    // trusts.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QSaveFile replaces the target only on commit, so a short write leaves the previous file in
    // place.
    return f.write(text) == text.size() && f.commit();
}

QString TlsMemory::acceptedFingerprint(const QString &host, quint16 port) const
{
    return m_fingerprints.value(key(host, port));
}

bool TlsMemory::acceptFingerprint(const QString &host, quint16 port, const QString &fingerprint)
{
    // Another window may have written since this one read.
    m_fingerprints.clear();
    m_startTls.clear();
    load();
    m_fingerprints.insert(key(host, port), SslByteStream::normaliseFingerprint(fingerprint));
    QByteArray text;
    for (auto it = m_fingerprints.cbegin(); it != m_fingerprints.cend(); ++it)
        text += it.key().toUtf8() + '\t' + it.value().toLatin1() + '\n';
    return save(kCertificatesFile, text);
}

bool TlsMemory::offeredStartTls(const QString &host, quint16 port) const
{
    return m_startTls.contains(key(host, port));
}

bool TlsMemory::rememberStartTls(const QString &host, quint16 port)
{
    if (offeredStartTls(host, port))
        return true;
    m_fingerprints.clear();
    m_startTls.clear();
    load();
    m_startTls.insert(key(host, port));
    QByteArray text;
    for (const QString &k : std::as_const(m_startTls))
        text += k.toUtf8() + '\n';
    return save(kStartTlsFile, text);
}

} // namespace qvl
