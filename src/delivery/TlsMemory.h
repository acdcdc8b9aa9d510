#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace qvl {

// What the program remembers of the TLS of the SMTP servers it has met, in
// two owner-only files of the preferences folder: the certificate the user
// accepted for a host and port, and the hosts that offered STARTTLS (one of
// them that stops offering it is being stripped, not upgraded). Without a
// folder it remembers for its own lifetime only.
class TlsMemory
{
public:
    static constexpr const char *kCertificatesFile = "Trusted Certificates";
    static constexpr const char *kStartTlsFile = "STARTTLS Hosts";

    explicit TlsMemory(QString folder = {});

    [[nodiscard]] QString acceptedFingerprint(const QString &host, quint16 port) const;
    // Keeps `fingerprint` (any case, ":" allowed) as the one accepted for the
    // host and port, replacing an earlier one. False when it could not be
    // written.
    bool acceptFingerprint(const QString &host, quint16 port, const QString &fingerprint);

    [[nodiscard]] bool offeredStartTls(const QString &host, quint16 port) const;
    bool rememberStartTls(const QString &host, quint16 port);

    // "host:port", the host in lower case.
    [[nodiscard]] static QString key(const QString &host, quint16 port);

private:
    void load();
    bool save(const char *name, const QByteArray &text) const;

    QString m_folder;
    QHash<QString, QString> m_fingerprints;
    QSet<QString> m_startTls;
};

} // namespace qvl
