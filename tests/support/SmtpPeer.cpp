/*
 * Starts local SMTP server processes for tests and reads back what they recorded. SmtpPeer runs a
 * Python script with arguments built from Options and gives it a spool folder inside a fresh
 * temporary folder; afterwards it reads the .eml/.json pairs and the events.log that the script
 * leaves there. HostilePeer runs another script and reads its transcript file, and SmtpSink runs
 * the smtp-sink program and probes its port. Each start first stops any earlier process, picks a
 * port, and tries up to three times, because a port chosen as free can be taken before the server
 * listens on it. Each destructor calls stop.
 */
#include "support/SmtpPeer.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QSslCertificate>
#include <QCryptographicHash>
#include <QTcpSocket>
#include <QThread>

namespace qvl::test {

namespace {

// Starts a peer script and waits for the "READY" it prints once it
// listens; on failure the process is gone and `error` holds what it said.
bool startUntilReady(std::unique_ptr<QProcess> &process, const QStringList &args, QString *error)
{
    // A new QProcess is made on every call, so a retry never reuses a dead one. The channels are
    // kept apart so the READY scan reads only stdout, while stderr stays available for the error
    // text.
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(systemPython(), args);
    // Waits at most 20 seconds in total, reading in 100 ms slices. The loop also ends as soon as
    // the script exits, for example when its port was already taken.
    QDeadlineTimer deadline(20000);
    QByteArray out;
    while (!deadline.hasExpired() && process->state() != QProcess::NotRunning) {
        process->waitForReadyRead(100);
        // Output is accumulated across reads, so a READY split over two reads is still found.
        out += process->readAllStandardOutput();
        if (out.contains("READY"))
            return true;
    }
    // On timeout or early exit the script's stderr becomes the error; the process is then killed
    // and released, which leaves `process` null.
    if (error)
        *error = QString::fromLocal8Bit(process->readAllStandardError());
    process->kill();
    process->waitForFinished(3000);
    process.reset();
    return false;
}

// Asks the process to end, waits up to 5 seconds, and only then kills it. A null pointer returns
// at once, so stop can be called any number of times.
void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(3000);
    }
    process.reset();
}

} // namespace

bool makeSelfSignedCertificate(const QString &dir, QString *certPath, QString *keyPath)
{
    const QString cert = QDir(dir).filePath(QStringLiteral("cert.pem"));
    const QString key = QDir(dir).filePath(QStringLiteral("key.pem"));
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // Fails when openssl cannot finish within 30 seconds or exits non-zero; the out-parameters are
    // left untouched in that case.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    *certPath = cert;
    *keyPath = key;
    // The paths are already set here, even when one of the files turns out to be missing.
    return QFile::exists(cert) && QFile::exists(key);
}

SmtpPeer::SmtpPeer() = default;

SmtpPeer::~SmtpPeer()
{
    stop();
}

QString SmtpPeer::spoolDir() const
{
    // Empty until start has made the temporary folder; the script is given this path with --spool.
    return m_dir ? QDir(m_dir->path()).filePath(QStringLiteral("spool")) : QString();
}

bool SmtpPeer::start(const Options &o, QString *error)
{
    // Stopping first and replacing m_dir throws away the previous run's folder, spool and
    // certificate files.
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Any tls value other than "none" needs a certificate, made inside the temporary folder.
    if (o.tls != QLatin1String("none") && !makeSelfSignedCertificate(m_dir->path(), &m_cert, &m_key)) {
        if (error)
            *error = QStringLiteral("openssl could not make a certificate");
        return false;
    }
    const QString script = QDir(sourceDir()).filePath(QStringLiteral("tests/support/smtp_peer.py"));
    // With a fixed o.port, every attempt retries that same port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A port of 0 in Options means a freshly chosen free port.
        m_port = o.port ? o.port : freePort();
        QStringList args{script, QStringLiteral("--port"), QString::number(m_port),
                         QStringLiteral("--spool"), spoolDir(), QStringLiteral("--tls"), o.tls};
        if (!m_cert.isEmpty())
            args << QStringLiteral("--cert") << m_cert << QStringLiteral("--key") << m_key;
        if (o.requireStartTls)
            args << QStringLiteral("--require-starttls");
        if (!o.user.isEmpty())
            args << QStringLiteral("--user") << o.user << QStringLiteral("--password") << o.password;
        if (o.authRequired)
            args << QStringLiteral("--auth-required");
        if (o.authOverPlain)
            args << QStringLiteral("--auth-over-plain");
        // List options repeat their flag once per entry; refuse {"a=550", "b=451:once"} becomes
        // --refuse a=550 --refuse b=451:once.
        for (const QString &m : o.excludeMechanisms)
            args << QStringLiteral("--exclude-mech") << m;
        for (const QString &r : o.refuse)
            args << QStringLiteral("--refuse") << r;
        for (const QString &d : o.dropData)
            args << QStringLiteral("--drop-data") << d;
        for (const QString &d : o.delayData)
            args << QStringLiteral("--delay-data") << d;
        // On failure startUntilReady has already reset m_process and written error, so the caller
        // sees the last attempt's error.
        if (startUntilReady(m_process, args, error))
            return true;
    }
    return false;
}

void SmtpPeer::stop()
{
    stopProcess(m_process);
}

QByteArray SmtpPeer::certificatePem() const
{
    // With no certificate path the read fails and this is empty.
    return readFile(m_cert);
}

QString SmtpPeer::certificateFingerprint() const
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(certificatePem(), QSsl::Pem);
    // No parsable certificate gives an empty fingerprint.
    if (certs.isEmpty())
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(certs.first().toDer(), QCryptographicHash::Sha256).toHex());
}

QList<SmtpPeer::Received> SmtpPeer::messages() const
{
    QList<Received> out;
    const QDir dir(spoolDir());
    // Sorted by name, so the returned order follows the file names.
    const QStringList names = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        Received r;
        r.content = readFile(dir.filePath(name));
        // Drops ".eml" to find the sidecar, e.g. "x.eml" pairs with "x.json". A missing or invalid
        // JSON file yields an empty object, so the fields stay empty or false.
        const QString base = name.left(name.size() - 4);
        const QJsonObject o = QJsonDocument::fromJson(readFile(dir.filePath(base + QStringLiteral(".json")))).object();
        r.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("rcpt_tos")).toArray())
            r.rcptTos << v.toString();
        r.tls = o.value(QStringLiteral("tls")).toBool();
        r.login = o.value(QStringLiteral("login")).toString();
        out << r;
    }
    return out;
}

QStringList SmtpPeer::events() const
{
    // A missing log reads as empty, which gives an empty list; blank lines are dropped.
    const QString text = QString::fromUtf8(readFile(QDir(spoolDir()).filePath(QStringLiteral("events.log"))));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool SmtpPeer::waitForMessages(int count, int timeoutMs) const
{
    // Each poll rereads the whole spool through messages(), runs events for up to 50 ms and then
    // sleeps 10 ms. The check after the loop still counts messages that arrived at the deadline.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (messages().size() >= count)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return messages().size() >= count;
}

HostilePeer::HostilePeer() = default;

HostilePeer::~HostilePeer()
{
    stop();
}

bool HostilePeer::start(const QStringList &arguments, QString *error)
{
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    const QString script = QDir(sourceDir()).filePath(QStringLiteral("tests/support/hostile_peer.py"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        QStringList args{script, QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--transcript"),
                         QDir(m_dir->path()).filePath(QStringLiteral("transcript"))};
        if (startUntilReady(m_process, args + arguments, error))
            return true;
    }
    return false;
}

void HostilePeer::stop()
{
    stopProcess(m_process);
}

QStringList HostilePeer::transcript() const
{
    // Before the first start there is no folder, so there is nothing to read.
    if (!m_dir)
        return {};
    const QByteArray text = readFile(QDir(m_dir->path()).filePath(QStringLiteral("transcript")));
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

SmtpSink::~SmtpSink()
{
    stop();
}

bool SmtpSink::start(const QStringList &flags, QString *error)
{
    stop();
    // smtp-sink prints no READY, so each attempt proves readiness by connecting to the port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        QStringList args = flags;
        args << QStringLiteral("-u") << QStringLiteral("nobody")
             << QStringLiteral("127.0.0.1:%1").arg(m_port) << QStringLiteral("256");
        m_process = std::make_unique<QProcess>();
        m_process->start(QStringLiteral("/usr/sbin/smtp-sink"), args);
        // A program that cannot be launched ends start at once, without retrying.
        if (!m_process->waitForStarted(5000)) {
            if (error)
                *error = m_process->errorString();
            m_process.reset();
            return false;
        }
        QDeadlineTimer deadline(10000);
        // Tries to connect every 50 ms or so, each attempt with a 200 ms timeout, for up to 10
        // seconds. The first accepted connection means the sink listens, and the probe is dropped
        // straight away.
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (probe.waitForConnected(200)) {
                probe.abort();
                return true;
            }
            QThread::msleep(50);
        }
        // The sink exited or never accepted a connection: its stderr becomes the error, and the
        // next attempt picks another port.
        if (error)
            *error = QString::fromLocal8Bit(m_process->readAllStandardError());
        m_process->kill();
        m_process->waitForFinished(3000);
        m_process.reset();
    }
    return false;
}

void SmtpSink::stop()
{
    stopProcess(m_process);
}

} // namespace qvl::test
