#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qvl::test {

// Dovecot's POP3 server in the foreground on 127.0.0.1, with its own
// configuration, mailboxes and passwd-file (plain passwords, so that APOP
// works) in a temporary folder: a plain port that offers STLS, and a port
// with implicit TLS, both with a self-signed certificate.
class DovecotPeer
{
public:
    struct Options
    {
        QString user = QStringLiteral("bob");
        QString password = QStringLiteral("s3cret");
        bool apop = true; // the greeting carries a timestamp
    };

    DovecotPeer() = default;
    ~DovecotPeer();
    DovecotPeer(const DovecotPeer &) = delete;
    DovecotPeer &operator=(const DovecotPeer &) = delete;

    // Whether the dovecot binary is installed at all.
    [[nodiscard]] static bool available();
    bool start(const Options &options, QString *error = nullptr);
    void stop();

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] quint16 tlsPort() const { return m_tlsPort; }
    [[nodiscard]] QByteArray certificatePem() const;
    // Lines of dovecot's log so far (logins, failures).
    [[nodiscard]] QString log();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_cert;
    QString m_log;
};

} // namespace qvl::test
