#include "support/DatabaseServer.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace qvl::test {

namespace {

// Only as root are the folder handed to the server's user and the commands run through runuser.
bool isRoot()
{
    return ::geteuid() == 0;
}

// Walks the version folders from last to first in name order and returns the first bin folder that
// holds initdb, or an empty string when there is none.
QString postgresBin()
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = lib.filePath(*it + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

} // namespace

DatabaseServer::DatabaseServer(Kind kind)
    : m_kind(kind)
{
}

DatabaseServer::~DatabaseServer()
{
    stop();
}

// Returns why the server cannot be started, or an empty string when everything is present; for
// MariaDB the first of the three programs missing from /usr/sbin and /usr/bin is named.
QString DatabaseServer::missing(Kind kind)
{
    if (kind == Kind::MariaDB) {
        for (const char *p : {"mariadbd", "mariadb-install-db", "mariadb"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(p),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                    .isEmpty())
                return QStringLiteral("%1 is not installed (mariadb-server)").arg(QString::fromLatin1(p));
        return {};
    }
    if (postgresBin().isEmpty())
        return QStringLiteral("initdb is not installed (postgresql)");
    if (QStandardPaths::findExecutable(QStringLiteral("psql")).isEmpty())
        return QStringLiteral("psql is not installed (postgresql-client)");
    return {};
}

// Output and errors are merged into one stream; asUser takes effect only as root, where the
// command becomes "runuser -u user -- program args".
bool DatabaseServer::exec(const QString &program, const QStringList &args, const QString &asUser,
                          const QByteArray &input, QByteArray *output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (isRoot() && !asUser.isEmpty())
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    if (!p.waitForStarted(10000)) {
        m_error = program + QStringLiteral(": ") + p.errorString();
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closing stdin gives a client that reads SQL from it the end of its input, so it can finish;
    // without this it would wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // A process that runs past the timeout is killed and reaped before returning, so no child
        // is left behind.
        p.kill();
        p.waitForFinished();
        m_error = program + QStringLiteral(": timed out");
        return false;
    }
    const QByteArray out = p.readAll();
    // output receives the text even when the exit code is non-zero; m_error keeps only its last
    // 2000 characters.
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromUtf8(out).right(2000);
        return false;
    }
    return true;
}

bool DatabaseServer::waitForPort(int timeoutMs)
{
    // Each round tries a TCP connect for 200 ms, then sleeps 100 ms, until the deadline passes.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Only MariaDB has m_server; if it has already exited, waiting is given up at once. For
        // PostgreSQL only the deadline ends the loop.
        if (m_server && m_server->state() == QProcess::NotRunning)
            return false;
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

QString DatabaseServer::logTail() const
{
    // Without a folder the file name is empty, the open fails and the result is empty; otherwise
    // the last 3000 characters of server.log are returned.
    QFile f(m_dir ? m_dir->filePath(QStringLiteral("server.log")) : QString());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).right(3000);
}

bool DatabaseServer::start()
{
    m_error.clear();
    if (const QString why = missing(m_kind); !why.isEmpty()) {
        m_error = why;
        return false;
    }
    // Not under the test's HOME: the server's user must reach the folder.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qvl-db-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The port is chosen before the start, since both servers take it on their command line.
    m_port = freePort();
    const bool ok = m_kind == Kind::MariaDB ? startMariaDB() : startPostgreSQL();
    // stop relies on m_running to decide whether PostgreSQL needs pg_ctl stop.
    m_running = ok;
    if (!ok)
        m_error += QStringLiteral("\n") + logTail();
    return ok;
}

bool DatabaseServer::startMariaDB()
{
    const QString dir = m_dir->path();
    const QString data = dir + QStringLiteral("/data");
    // As root, mariadbd runs as the mysql user, so the folder is handed to that user first.
    const QStringList user = isRoot() ? QStringList{QStringLiteral("--user=mysql")} : QStringList{};
    if (isRoot() && !exec(QStringLiteral("chown"), {QStringLiteral("mysql:mysql"), dir}))
        return false;
    QByteArray out;
    if (!exec(QStringLiteral("mariadb-install-db"),
              QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data} + user +
                  QStringList{QStringLiteral("--auth-root-authentication-method=normal"),
                              QStringLiteral("--skip-test-db")},
              {}, {}, &out))
        return false;
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setStandardOutputFile(dir + QStringLiteral("/server.log"));
    m_server->start(QStringLiteral("mariadbd"),
                    QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data} + user +
                        QStringList{QStringLiteral("--bind-address=127.0.0.1"),
                                    QStringLiteral("--port=%1").arg(m_port),
                                    QStringLiteral("--socket=") + dir + QStringLiteral("/mysqld.sock"),
                                    QStringLiteral("--pid-file=") + dir + QStringLiteral("/mysqld.pid"),
                                    QStringLiteral("--skip-name-resolve"),
                                    QStringLiteral("--innodb-buffer-pool-size=32M"),
                                    QStringLiteral("--innodb-log-file-size=16M"),
                                    QStringLiteral("--innodb-flush-log-at-trx-commit=0")});
    // Both a started process and an answering port within 60 s are needed; a server that exits
    // early is caught by waitForPort.
    if (!m_server->waitForStarted(10000) || !waitForPort(60000)) {
        m_error = QStringLiteral("mariadbd did not start");
        return false;
    }
    const QByteArray admin = QByteArray("CREATE USER '") + kAdminUser + "'@'127.0.0.1' IDENTIFIED BY '" +
                             kAdminPassword + "';\nGRANT ALL ON *.* TO '" + kAdminUser +
                             "'@'127.0.0.1' WITH GRANT OPTION;\n";
    return run(admin);
}

bool DatabaseServer::startPostgreSQL()
{
    const QString dir = m_dir->path();
    const QString data = dir + QStringLiteral("/data");
    const QString bin = postgresBin();
    const QString pwfile = dir + QStringLiteral("/pw");
    QFile pw(pwfile);
    // initdb reads the admin password from this file via --pwfile.
    if (!pw.open(QIODevice::WriteOnly) || pw.write(kAdminPassword) < 0) {
        m_error = QStringLiteral("cannot write the password file");
        return false;
    }
    pw.close();
    const QString owner = QStringLiteral("postgres");
    // The recursive chown hands over the data folder and the password file, which initdb, run as
    // postgres, must read and write.
    if (isRoot() &&
        !exec(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), dir}))
        return false;
    // TCP logins need a SCRAM password, while logins over the socket in the folder are trusted,
    // which lets run connect without a password.
    if (!exec(bin + QStringLiteral("/initdb"),
              {QStringLiteral("-D"), data, QStringLiteral("-U"), QString::fromLatin1(kAdminUser),
               QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--auth-local=trust"),
               QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-E"), QStringLiteral("UTF8"),
               QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
              owner))
        return false;
    // pg_ctl -w returns only once the server is up; -k puts the socket in the temporary folder,
    // which run's -h argument points to.
    if (!exec(bin + QStringLiteral("/pg_ctl"),
              {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-l"),
               dir + QStringLiteral("/server.log"), QStringLiteral("-o"),
               QStringLiteral(
                   "-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off -c synchronous_commit=off")
                   .arg(m_port)
                   .arg(dir),
               QStringLiteral("start")},
              owner))
        return false;
    return waitForPort(30000);
}

// Calling it twice is harmless: after the first call m_dir is null and it returns at once. MariaDB
// gets 20 s to end after terminate before a kill; PostgreSQL is stopped immediately, and only if
// the start succeeded.
void DatabaseServer::stop()
{
    if (!m_dir)
        return;
    if (m_kind == Kind::MariaDB) {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->terminate();
            if (!m_server->waitForFinished(20000)) {
                m_server->kill();
                m_server->waitForFinished(5000);
            }
        }
        m_server.reset();
    } else if (m_running) {
        exec(postgresBin() + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-m"),
              QStringLiteral("immediate"), QStringLiteral("stop")},
             QStringLiteral("postgres"));
    }
    m_running = false;
    // Dropping the QTemporaryDir removes the folder along with the data and the log.
    m_dir.reset();
}

// Returns false when no server folder exists; otherwise whether the client exited with 0.
bool DatabaseServer::run(const QByteArray &sql, const QString &database, QByteArray *output)
{
    if (!m_dir)
        return false;
    if (m_kind == Kind::MariaDB) {
        QStringList args{QStringLiteral("--no-defaults"),
                         QStringLiteral("--socket=") + m_dir->path() + QStringLiteral("/mysqld.sock"),
                         QStringLiteral("-uroot"),
                         QStringLiteral("--batch"),
                         QStringLiteral("--skip-column-names"),
                         QStringLiteral("--default-character-set=utf8mb4")};
        if (!database.isEmpty())
            args << database;
        return exec(QStringLiteral("mariadb"), args, {}, sql, output);
    }
    // ON_ERROR_STOP makes a failing statement end psql with a non-zero code, so exec reports it;
    // -A -t give bare unaligned rows, and the default database is "postgres".
    QStringList args{QStringLiteral("-h"),
                     m_dir->path(),
                     QStringLiteral("-p"),
                     QString::number(m_port),
                     QStringLiteral("-U"),
                     QString::fromLatin1(kAdminUser),
                     QStringLiteral("-v"),
                     QStringLiteral("ON_ERROR_STOP=1"),
                     QStringLiteral("-q"),
                     QStringLiteral("-A"),
                     QStringLiteral("-t"),
                     QStringLiteral("-d"),
                     database.isEmpty() ? QStringLiteral("postgres") : database};
    return exec(QStringLiteral("psql"), args, QStringLiteral("postgres"), sql, output);
}

// Builds a full command line (program first) for a password login over TCP; MariaDB carries the
// password in -p, whereas psql gets it from clientEnvironment.
QStringList DatabaseServer::clientDump(const QString &user, const QString &password, const QString &database,
                                       const QString &query) const
{
    if (m_kind == Kind::MariaDB)
        return {QStringLiteral("mariadb"),
                QStringLiteral("--no-defaults"),
                QStringLiteral("-h"),
                QStringLiteral("127.0.0.1"),
                QStringLiteral("-P"),
                QString::number(m_port),
                QStringLiteral("-u") + user,
                QStringLiteral("-p") + password,
                QStringLiteral("--batch"),
                QStringLiteral("--quick"),
                QStringLiteral("-e"),
                query,
                database};
    return {QStringLiteral("psql"),
            QStringLiteral("-h"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"),
            QString::number(m_port),
            QStringLiteral("-U"),
            user,
            QStringLiteral("-d"),
            database,
            QStringLiteral("-A"),
            QStringLiteral("-t"),
            QStringLiteral("-c"),
            query};
}

QStringList DatabaseServer::clientEnvironment(const QString &password) const
{
    // Only PGPASSWORD is set, since psql takes the password from the environment and the MariaDB
    // command line already holds it.
    return {QStringLiteral("PGPASSWORD=") + password};
}

} // namespace qvl::test
