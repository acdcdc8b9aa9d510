/*
 * Runs a throwaway Dovecot POP3 server for tests. start() builds a temporary root with a
 * certificate, a mail folder and a one-user passwd-file, writes a configuration for two fresh
 * loopback ports, launches dovecot and polls until the plain port greets. The child's merged
 * output is drained into m_log by start(), stop() and log(), so error texts carry dovecot's own
 * complaints. stop() does nothing without a process and runs from the destructor and from every
 * failure path.
 */
#include "support/DovecotPeer.h"

#include "support/SmtpPeer.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace qvl::test {

namespace {
const char *const kDovecot = "/usr/sbin/dovecot";

// Dovecot runs its login processes as an unprivileged user: as root the
// package's own users, otherwise the user running the test.
struct Users
{
    // internal and login name the accounts dovecot's services run as; mailUid and mailGid are the
    // numeric ids the static userdb hands out for mailboxes.
    QString internal, login, mailUid, mailGid;
};

Users users()
{
    // As root the package's accounts run the services and mail belongs to 65534; otherwise every
    // role is the current user, named from USER or "nobody".
    if (::getuid() == 0)
        return {QStringLiteral("dovecot"), QStringLiteral("dovenull"), QStringLiteral("65534"),
                QStringLiteral("65534")};
    const QString name = qEnvironmentVariable("USER", QStringLiteral("nobody"));
    return {name, name, QString::number(::getuid()), QString::number(::getgid())};
}

bool greets(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(500))
        return false;
    // POP3 servers speak first, so a reply starting "+OK" within a second counts as ready; a
    // refused or silent port gives false and the caller polls again.
    return s.waitForReadyRead(1000) && s.readAll().startsWith("+OK");
}
} // namespace

DovecotPeer::~DovecotPeer()
{
    stop();
}

bool DovecotPeer::available()
{
    return QFile::exists(QString::fromLatin1(kDovecot));
}

bool DovecotPeer::start(const Options &o, QString *error)
{
    stop();
    // Every failure goes through here, so the error ends with dovecot's log and any started
    // process is reaped before returning false.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why + QLatin1Char('\n') + m_log;
        stop();
        return false;
    };
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString root = m_dir->path();
    // The login processes and the mail process are other users.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    QString key;
    if (!makeSelfSignedCertificate(root, &m_cert, &key))
        return fail(QStringLiteral("openssl could not make a certificate"));
    const QString mail = QDir(root).filePath(QStringLiteral("mail"));
    QDir().mkpath(mail);
    // 0x7777 sets every read, write and execute flag for owner, user, group and others, since
    // maildirs are created here per user by processes that may run under another uid.
    QFile::setPermissions(mail, QFileDevice::Permissions(0x7777));
    const QString passwd = QDir(root).filePath(QStringLiteral("passwd"));
    // passwd-file line: user, {PLAIN} password, then six empty fields; the password stays plain so
    // APOP digests can be checked.
    if (!writeFile(passwd, (o.user + QStringLiteral(":{PLAIN}") + o.password + QStringLiteral("::::::\n")).toUtf8()))
        return fail(QStringLiteral("no passwd file"));
    QFile::setPermissions(passwd, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const Users u = users();
    // Each try picks fresh ports; a try where both picks coincide is skipped but still uses up one
    // of the three.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        m_tlsPort = freePort();
        if (m_tlsPort == m_port)
            continue;
        // Each .arg() fills the lowest-numbered placeholders left: the first call %1 to %8 (%4
        // with nothing), then m_port %9, m_tlsPort %10, the last call %11 to %13.
        const QString conf = QStringLiteral(
                                 "base_dir = %1/base\n"
                                 "state_dir = %1/state\n"
                                 "protocols = pop3\n"
                                 "listen = 127.0.0.1\n"
                                 "log_path = /dev/stderr\n"
                                 "info_log_path = /dev/stderr\n"
                                 "default_internal_user = %2\n"
                                 "default_internal_group = %2\n"
                                 "default_login_user = %3\n"
                                 "first_valid_uid = 1\n"
                                 "ssl = yes\n%4"
                                 "ssl_cert = <%5\n"
                                 "ssl_key = <%6\n"
                                 "disable_plaintext_auth = no\n"
                                 "auth_mechanisms = plain%7\n"
                                 "mail_location = maildir:%8/%u\n"
                                 "service pop3-login {\n"
                                 "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %9\n  }\n"
                                 "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = %10\n    ssl = yes\n  }\n"
                                 "}\n"
                                 "service anvil {\n  chroot =\n}\n"
                                 "service stats {\n  chroot =\n}\n"
                                 "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %11\n}\n"
                                 "userdb {\n  driver = static\n  args = uid=%12 gid=%13 home=%8/%u\n}\n")
                                 .arg(root, u.internal, u.login, QString(),
                                      m_cert, key, o.apop ? QStringLiteral(" apop") : QString(), mail)
                                 .arg(m_port)
                                 .arg(m_tlsPort)
                                 .arg(passwd, u.mailUid, u.mailGid);
        const QString confPath = QDir(root).filePath(QStringLiteral("dovecot.conf"));
        if (!writeFile(confPath, conf.toUtf8()))
            return fail(QStringLiteral("no configuration file"));
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // -F keeps dovecot in the foreground as our child so it can be watched and ended; merged
        // channels route its stderr log into readAll().
        m_process->start(QString::fromLatin1(kDovecot), {QStringLiteral("-F"), QStringLiteral("-c"), confPath});
        if (!m_process->waitForStarted(5000))
            return fail(QStringLiteral("dovecot did not start"));
        QDeadlineTimer deadline(15000);
        // Up to 15 s while dovecot lives; waitForReadyRead paces each round by up to 100 ms, and
        // its output is collected for the failure text.
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            if (greets(m_port))
                return true;
            m_process->waitForReadyRead(100);
            m_log += QString::fromLocal8Bit(m_process->readAll());
        }
        // Dovecot exited or never greeted: keep its last output, end it and retry with new ports.
        m_log += QString::fromLocal8Bit(m_process->readAll());
        m_process->kill();
        m_process->waitForFinished(3000);
        m_process.reset();
    }
    return fail(QStringLiteral("dovecot did not answer"));
}

void DovecotPeer::stop()
{
    if (!m_process)
        return;
    // SIGTERM first for an orderly shutdown; SIGKILL only if it is still running after 5 s.
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    m_log += QString::fromLocal8Bit(m_process->readAll());
    m_process.reset();
}

QByteArray DovecotPeer::certificatePem() const
{
    return readFile(m_cert);
}

// Not const because it drains output produced since the last read into m_log.
QString DovecotPeer::log()
{
    if (m_process)
        m_log += QString::fromLocal8Bit(m_process->readAll());
    return m_log;
}

} // namespace qvl::test
