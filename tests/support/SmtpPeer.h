#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace qvl::test {

// A self-signed certificate for 127.0.0.1 and "localhost", made with the
// openssl tool into `dir`. Returns false when it could not be made.
bool makeSelfSignedCertificate(const QString &dir, QString *certPath, QString *keyPath);

// The aiosmtpd peer of tests/support/smtp_peer.py on 127.0.0.1, on a free
// port, started and stopped by the test.
class SmtpPeer
{
public:
    struct Options
    {
        QString tls = QStringLiteral("none"); // "none", "starttls", "implicit"
        bool requireStartTls = false;
        QString user;
        QString password;
        bool authRequired = false;
        bool authOverPlain = false;  // offer AUTH without TLS
        QStringList excludeMechanisms;
        QStringList refuse;          // "addr=550", "addr=451:once"
        QStringList dropData;        // "addr", "addr:once"
        quint16 port = 0;            // 0: a free one
        QStringList delayData;       // "addr=seconds[:once]": the answer to its message waits
    };

    struct Received
    {
        QByteArray content; // the message as received, un-stuffed
        QString mailFrom;
        QStringList rcptTos;
        bool tls = false;
        QString login;
    };

    SmtpPeer();
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer &) = delete;
    SmtpPeer &operator=(const SmtpPeer &) = delete;

    bool start(const Options &options, QString *error = nullptr);
    void stop();

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString spoolDir() const;
    [[nodiscard]] QString certificatePath() const { return m_cert; }
    [[nodiscard]] QByteArray certificatePem() const;
    // SHA-256 of the certificate's DER form, lower-case hex.
    [[nodiscard]] QString certificateFingerprint() const;

    [[nodiscard]] QList<Received> messages() const;
    [[nodiscard]] QStringList events() const;
    // Waits (running the event loop) until `count` messages are stored.
    bool waitForMessages(int count, int timeoutMs = 10000) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_cert;
    QString m_key;
};

// tests/support/hostile_peer.py on 127.0.0.1 (free port): a small server
// that misbehaves as its arguments say, and keeps a transcript of every line
// a client sent.
class HostilePeer
{
public:
    HostilePeer();
    ~HostilePeer();
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    bool start(const QStringList &arguments, QString *error = nullptr);
    void stop();
    [[nodiscard]] quint16 port() const { return m_port; }
    // Every line clients sent, "<connection> <line>".
    [[nodiscard]] QStringList transcript() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// Postfix's smtp-sink on 127.0.0.1 (free port), for cheap fault injection.
class SmtpSink
{
public:
    SmtpSink() = default;
    ~SmtpSink();
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    // `flags` go before the address, e.g. {"-Q", "rcpt"}.
    bool start(const QStringList &flags = {}, QString *error = nullptr);
    void stop();
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace qvl::test
