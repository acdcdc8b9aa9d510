// Remote database import at scale: 100,000 rows from a MariaDB and from a
// PostgreSQL server (each started here on loopback) into the recipient
// table, against the servers' own command-line clients dumping the same
// query to /dev/null in the same run. Figures: wall and CPU time, and the
// longest time the event loop went without a turn while the rows came in.

#include "BenchSupport.h"

#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/RemoteImport.h"
#include "support/DatabaseServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <ctime>
#include <string>

using namespace qvl;
using test::DatabaseServer;

namespace {

constexpr int kRows = 100000;
const char *const kQuery = "SELECT sei, mei, mail, memo FROM big";

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

bool prepare(DatabaseServer &server, bool maria)
{
    const QByteArray create =
        maria ? QByteArray("CREATE DATABASE shop CHARACTER SET utf8mb4;\n"
                           "CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'read-pw';\n"
                           "GRANT SELECT ON shop.* TO 'reader'@'127.0.0.1';\nUSE shop;\n"
                           "CREATE TABLE big CHARACTER SET utf8mb4 AS SELECT CONCAT('山田', seq) AS sei, "
                           "CONCAT('太郎', seq) AS mei, CONCAT('user', seq, '@example.com') AS mail, "
                           "'会員' AS memo FROM seq_1_to_100000;\n")
              : QByteArray("CREATE USER reader PASSWORD 'read-pw';\nCREATE DATABASE shop OWNER reader;\n");
    if (!server.run(create))
        return false;
    if (maria)
        return true;
    return server.run("SET ROLE reader;\nCREATE TABLE big AS SELECT '山田' || n AS sei, '太郎' || n AS mei, "
                      "'user' || n || '@example.com' AS mail, '会員'::text AS memo "
                      "FROM generate_series(1, 100000) AS n;\n",
                      QStringLiteral("shop"));
}

// Seconds the server's own client takes to dump the query to /dev/null.
double clientSeconds(const DatabaseServer &server)
{
    const QStringList cmd = server.clientDump(QStringLiteral("reader"), QStringLiteral("read-pw"),
                                              QStringLiteral("shop"), QString::fromLatin1(kQuery));
    QProcess p;
    QStringList env = QProcess::systemEnvironment();
    env << server.clientEnvironment(QStringLiteral("read-pw"));
    p.setEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(cmd.first(), cmd.mid(1));
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "client failed: %s\n", p.readAllStandardError().constData());
    return s;
}

void measure(const char *name, DatabaseServer &server, RemoteQuery::Server kind)
{
    RemoteQuery::Request req;
    req.server = kind;
    req.host = QStringLiteral("127.0.0.1");
    req.port = server.port();
    req.user = QStringLiteral("reader");
    req.password = QStringLiteral("read-pw");
    req.database = QStringLiteral("shop");
    req.query = QString::fromLatin1(kQuery);

    // Warm the server's caches once, as the client run after it would be.
    clientSeconds(server);

    MailingDocument doc;
    RemoteImport import(doc);
    // A timer standing for the window: the longest stretch between its
    // ticks is how long the window could not repaint.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    ticker.start();
    const RemoteImport::Result r = import.run(req, QStringLiteral("1\t2\t4\t5\t"), true);
    ticker.stop();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    if (!r.ran() || doc.LB_AddrList().rowCount() != kRows)
        std::fprintf(stderr, "%s: import failed (%s), %d rows\n", name, qPrintable(r.message),
                     doc.LB_AddrList().rowCount());
    const double client = clientSeconds(server);

    const std::string n(name);
    bench::figure((n + "_100k_import").c_str(), seconds, "s");
    bench::figure((n + "_100k_import_cpu").c_str(), cpu, "s");
    bench::figure((n + "_100k_rows").c_str(), doc.LB_AddrList().rowCount(), "rows");
    bench::figure((n + "_100k_max_loop_gap").c_str(), double(longestGap), "ms");
    bench::figure((n + "_100k_longest_batch").c_str(), double(import.longestBatchMs()), "ms");
    bench::figure((n + "_100k_client_dump").c_str(), client, "s");
    // Rows per second, ours over the client's: higher is better.
    bench::ratio((n + "_import_vs_client").c_str(), client / seconds);
}

} // namespace

// Arguments "mariadb" or "postgresql" measure that server alone (for a
// profiler run); none: both.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList only = app.arguments().mid(1);
    const bool withMaria = only.isEmpty() || only.contains(QLatin1String("mariadb"));
    const bool withPg = only.isEmpty() || only.contains(QLatin1String("postgresql"));
    if (withMaria) {
        DatabaseServer maria(DatabaseServer::Kind::MariaDB);
        if (!maria.start() || !prepare(maria, true)) {
            std::fprintf(stderr, "MariaDB: %s\n", qPrintable(maria.error()));
            return 1;
        }
        measure("remote_mariadb", maria, RemoteQuery::Server::MySQL);
    }
    if (withPg) {
        DatabaseServer pg(DatabaseServer::Kind::PostgreSQL);
        if (!pg.start() || !prepare(pg, false)) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(pg.error()));
            return 1;
        }
        measure("remote_postgresql", pg, RemoteQuery::Server::PostgreSQL);
    }
    return 0;
}
