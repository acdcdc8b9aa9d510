/*
 * Runs the remote database import against a MariaDB and a PostgreSQL server that the test starts
 * locally. Both servers are loaded with the same tables: people, a Shift_JIS legacy table, large
 * generated tables and a table of address forms. Most tests are data-driven over both servers
 * through addServers. Each builds a Request with request(), runs RemoteImport into a fresh
 * MailingDocument and compares the recipient table through rowsOf or single cells.
 * RecordingActivity keeps the status texts so a test can check the first and last one, or cancel
 * when a given one appears. initTestCase must succeed first, since every test reads the account,
 * database and tables it creates; cleanupTestCase stops both servers.
 */
#include "app/PasswordVault.h"
#include "app/Preferences.h"
#include "app/SecretStore.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/RemoteImport.h"
#include "lists/RemotePresets.h"
#include "platform/Charset.h"
#include "support/DatabaseServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

using namespace qvl;
using test::DatabaseServer;
namespace C = RecipientColumn;
using Server = RemoteQuery::Server;
using Outcome = RemoteQuery::Outcome;

namespace {

// Status sink that keeps every text in arrival order and, when seen is set, also hands each text
// to it at once, so a test can act (for example cancel) at the moment a particular status is
// shown.
class RecordingActivity final : public ListActivity
{
public:
    // Oldest first; tests compare the first and last entries and search for a cancel text.
    QStringList statuses;
    // Empty by default, in which case showStatus only records.
    std::function<void(const QString &)> seen;
    // The int argument is ignored; only the text is kept.
    void showStatus(const QString &text, int) override
    {
        // Appended before seen runs, so a hook that cancels finds the triggering status already
        // recorded.
        statuses.append(text);
        if (seen)
            seen(text);
    }
};

// The account created on both servers in initTestCase; request() converts these from Latin-1.
constexpr const char *kUser = "reader";
constexpr const char *kPassword = "read-pw";

QStringList rowsOf(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << QStringList{t.cell(r, C::Surname), t.cell(r, C::GivenName), t.cell(r, C::Company),
                           t.cell(r, C::Address), t.cell(r, C::forTag(1))}
                   .join(u'|');
    return out;
}

// Field order text: numbers each followed by a tab.
QString order(std::initializer_list<int> numbers)
{
    // For example order({1, 4, 0}) gives "1\t4\t0\t": every number, the last included, is followed
    // by a tab.
    QString s;
    for (int n : numbers)
        s += QString::number(n) + u'\t';
    return s;
}

// Address values as a database may hold them, and the address imported
// from each ("" for none).
const QList<std::pair<QString, QString>> kAddressCases = {
    {QStringLiteral("Plain.Name+tag@Example.co.jp"), QStringLiteral("Plain.Name+tag@Example.co.jp")},
    {QStringLiteral("under_score-dash@example.com"), QStringLiteral("under_score-dash@example.com")},
    {QStringLiteral("  spaced@example.com "), QStringLiteral("spaced@example.com")},
    {QStringLiteral("mailto:who@example.com"), QStringLiteral("who@example.com")},
    {QStringLiteral("semi@example.com;"), QStringLiteral("semi@example.com")},
    {QStringLiteral("=3Dqp@example.com"), QStringLiteral("qp@example.com")},
    {QStringLiteral("%20url@example.com"), QStringLiteral("url@example.com")},
    {QStringLiteral("山田 <kanji@example.jp>"), QStringLiteral("kanji@example.jp")},
    {QStringLiteral("two@at@example.com"), QString()},
    {QStringLiteral("no-at.example.com"), QString()},
};

// Encodes the text in the named character set and returns the bytes as hex digits, so they can be
// spliced into SQL as X'..' on MariaDB and decode(..., 'hex') on PostgreSQL without going through
// the servers' own text conversion.
QByteArray hex(const QString &text, const char *charset)
{
    return Charset::fromUnicode(text, charset).toHex();
}

} // namespace

// The remote database import against real MariaDB and PostgreSQL servers
// started for the test on loopback.
class TestRemoteImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<DatabaseServer> m_maria;
    // Created and started in initTestCase and destroyed in cleanupTestCase; server() dereferences
    // them without a check, so it relies on initTestCase having made both.
    std::unique_ptr<DatabaseServer> m_pg;

    // Server::MySQL selects the MariaDB server; any other value selects PostgreSQL.
    DatabaseServer &server(Server s) { return s == Server::MySQL ? *m_maria : *m_pg; }

    // Every request names database "shop", the reader account and the chosen server's own port;
    // tests then change single fields (password, port, query, encoding) to set up their case.
    RemoteQuery::Request request(Server s, const QString &query)
    {
        RemoteQuery::Request r;
        r.server = s;
        r.host = s == Server::MySQL ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
        r.port = server(s).port();
        r.user = QString::fromLatin1(kUser);
        r.password = QString::fromLatin1(kPassword);
        r.database = QStringLiteral("shop");
        r.query = query;
        return r;
    }

    // The single data column holds the Server enum as an int; tests turn it back with
    // Server(server).
    static void addServers()
    {
        QTest::addColumn<int>("server");
        QTest::newRow("MariaDB") << int(Server::MySQL);
        QTest::newRow("PostgreSQL") << int(Server::PostgreSQL);
    }

private Q_SLOTS:
    // Steps run in order: skip when a server kind cannot run here, fail when a Qt SQL driver is
    // missing, start both servers, then create the account, database and tables on each.
    void initTestCase()
    {
        // A non-empty reason from missing() skips, and a QSKIP in initTestCase skips every test of
        // the class.
        for (auto kind : {DatabaseServer::Kind::MariaDB, DatabaseServer::Kind::PostgreSQL})
            if (const QString why = DatabaseServer::missing(kind); !why.isEmpty())
                QSKIP(qPrintable(why));
        // Unlike a missing server, a missing driver fails the run.
        QVERIFY2(RemoteQuery::driverAvailable(Server::MySQL),
                 "the Qt MySQL driver (libqt6sql6-mysql) is missing");
        QVERIFY2(RemoteQuery::driverAvailable(Server::PostgreSQL),
                 "the Qt PostgreSQL driver (libqt6sql6-psql) is missing");
        m_maria = std::make_unique<DatabaseServer>(DatabaseServer::Kind::MariaDB);
        m_pg = std::make_unique<DatabaseServer>(DatabaseServer::Kind::PostgreSQL);
        QVERIFY2(m_maria->start(), qPrintable(m_maria->error()));
        QVERIFY2(m_pg->start(), qPrintable(m_pg->error()));

        // Same SQL for both servers: row 3 repeats row 1's address for the duplicate check, row 4
        // has no usable address, and row 5 is NULL in every column but mail.
        const QByteArray people = "INSERT INTO people VALUES "
                                  "(1, '髙橋', '一郎', '山﨑商事〜本社', 'takahashi@example.jp', '😀'),"
                                  "(2, 'Ueda', 'Ken', 'Acme', 'Ken Ueda <ken@example.com>', 'vip'),"
                                  "(3, 'Dup', 'Licate', '', 'takahashi@example.jp', ''),"
                                  "(4, 'Bad', 'Address', '', 'not an address', ''),"
                                  "(5, NULL, NULL, NULL, 'null@example.org', NULL);\n";
        // Hex of the name's Shift_JIS bytes, reused in the legacy and legacybig tables of both
        // servers.
        const QByteArray sjisName = hex(QStringLiteral("山田"), "Shift_JIS");
        // One multi-row INSERT built from kAddressCases, each id being the case's index, so ORDER
        // BY id returns the cases in list order; only the first tuple has no leading comma.
        QByteArray addresses = "INSERT INTO addresses VALUES ";
        for (qsizetype i = 0; i < kAddressCases.size(); ++i)
            addresses +=
                (i ? "," : "") + QStringLiteral("(%1, '%2')").arg(i).arg(kAddressCases.at(i).first).toUtf8();
        addresses += ";\n";
        // MariaDB script, run by the server's own account: the reader may only SELECT on shop. big
        // takes 100,000 rows and legacybig 3,000 rows from MariaDB's seq_1_to_N sequence tables,
        // with memo NULL on every odd id.
        QVERIFY2(m_maria->run(
                     "CREATE DATABASE shop CHARACTER SET utf8mb4;\n"
                     "CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'read-pw';\n"
                     "GRANT SELECT ON shop.* TO 'reader'@'127.0.0.1';\n"
                     "USE shop;\n"
                     "CREATE TABLE people (id INT PRIMARY KEY, sei VARCHAR(50), mei VARCHAR(50), "
                     "kaisha VARCHAR(100), mail VARCHAR(100), memo VARCHAR(20)) CHARACTER SET utf8mb4;\n" +
                     people
                     // A legacy table: Shift_JIS bytes kept in a latin1 column.
                     + "CREATE TABLE legacy (sei VARCHAR(50) CHARACTER SET latin1, mail VARCHAR(100)) "
                       "CHARACTER SET latin1;\n"
                       "INSERT INTO legacy VALUES (X'" +
                     sjisName +
                     "', 'yamada@example.jp');\n"
                     "CREATE TABLE big AS SELECT seq AS id, CONCAT('user', seq, '@example.com') AS mail "
                     "FROM seq_1_to_100000;\n"
                     // Several batches of legacy rows, every other one with a NULL.
                     "CREATE TABLE legacybig (id INT, sei VARCHAR(50) CHARACTER SET latin1, mail VARCHAR(100), "
                     "memo VARCHAR(20)) CHARACTER SET latin1;\n"
                     "INSERT INTO legacybig SELECT seq, CONCAT(X'" +
                     sjisName +
                     "', seq), CONCAT('u', seq, '@example.jp'), IF(seq % 2 = 0, CONCAT('m', seq), NULL) "
                     "FROM seq_1_to_3000;\n"
                     "CREATE TABLE addresses (id INT PRIMARY KEY, mail VARCHAR(100));\n" +
                     addresses),
                 qPrintable(m_maria->error()));
        // Run as the server's own account: the reader becomes the owner of the new shop database.
        QVERIFY2(m_pg->run("CREATE USER reader PASSWORD 'read-pw';\nCREATE DATABASE shop OWNER reader;\n"),
                 qPrintable(m_pg->error()));
        // Run inside "shop" (the second argument) as role reader, so the reader owns the tables.
        // legacy keeps the bytes as BYTEA, and legacybig appends the number as UTF-8 text to those
        // bytes, as the MariaDB CONCAT does. The CASE has no ELSE, so memo is NULL for odd n.
        QVERIFY2(m_pg->run("SET ROLE reader;\n"
                           "CREATE TABLE people (id INT PRIMARY KEY, sei TEXT, mei TEXT, kaisha TEXT, mail "
                           "TEXT, memo TEXT);\n" +
                               people
                               // Shift_JIS bytes kept as bytes.
                               + "CREATE TABLE legacy (sei BYTEA, mail TEXT);\n"
                                 "INSERT INTO legacy VALUES (decode('" +
                               sjisName +
                               "', 'hex'), 'yamada@example.jp');\n"
                               "CREATE TABLE big AS SELECT n AS id, 'user' || n || '@example.com' AS mail "
                               "FROM generate_series(1, 100000) AS n;\n"
                               "CREATE TABLE legacybig AS SELECT n AS id, decode('" +
                               sjisName +
                               "', 'hex') || convert_to(n::text, 'UTF8') AS sei, 'u' || n || '@example.jp' AS "
                               "mail, CASE WHEN n % 2 = 0 THEN 'm' || n END AS memo "
                               "FROM generate_series(1, 3000) AS n;\n"
                               "CREATE TABLE addresses (id INT PRIMARY KEY, mail TEXT);\n" +
                               addresses,
                           QStringLiteral("shop")),
                 qPrintable(m_pg->error()));
    }

    // Destroying the DatabaseServer objects stops both servers after the last test.
    void cleanupTestCase()
    {
        m_maria.reset();
        m_pg.reset();
    }

    void japaneseRowsWithDuplicateCheck_data() { addServers(); }
    // Five rows come back, but the duplicate of row 1's address and the row without an address are
    // left out, giving three rows. Row 2's "Name <address>" value keeps only the address, and row
    // 5's NULLs become empty cells.
    void japaneseRowsWithDuplicateCheck()
    {
        QFETCH(int, server);
        MailingDocument doc;
        RecordingActivity activity;
        RemoteImport import(doc, &activity);
        QList<int> progress;
        import.progress = [&progress](int n) { progress << n;
    };
    // The query as typed, over several lines.
    const RemoteImport::Result r =
        import.run(request(Server(server),
                           QStringLiteral("SELECT sei, mei, kaisha, mail, memo\nFROM people\r\nORDER BY id")),
                   order({1, 2, 3, 4, 5}), true);
    // The server's message is shown if the run did not count as run.
    QVERIFY2(r.ran(), qPrintable(r.message));
    // received counts rows read from the server, including the two that were not added.
    QCOMPARE(r.received, 5);
    QCOMPARE(rowsOf(doc.LB_AddrList()),
             (QStringList{QStringLiteral("髙橋|一郎|山﨑商事〜本社|takahashi@example.jp|😀"),
                          QStringLiteral("Ueda|Ken|Acme|ken@example.com|vip"),
                          QStringLiteral("|||null@example.org|")}));
    // The import marks the document changed and checks every added row.
    QVERIFY(doc.DocHasChanged());
    QCOMPARE(doc.LB_AddrList().gCheckedRecipients(), 3);
    // The import status comes first and the idle text last.
    QCOMPARE(activity.statuses.first(), RemoteImport::importingText());
    QCOMPARE(activity.statuses.last(), ListTexts::idle());

    // Without the check, the repeated address comes in again.
    MailingDocument loose;
    // Built without an activity, so no status is recorded for this run.
    RemoteImport again(loose);
    again.run(request(Server(server),
                      QStringLiteral("SELECT sei, mei, kaisha, mail FROM people ORDER BY id")),
              order({1, 2, 3, 4}), false);
    // 4 is the five rows less the one with no usable address; the duplicate is kept now.
    QCOMPARE(loose.LB_AddrList().rowCount(), 4);
}

    // The mapping decides: "Email" on a column the result does not have
    // imports nothing; exchanged onto the second column, "Name <address>"
    // gives the address alone.
    void mappingOfResultColumns_data()
{
    addServers();
}
// The query yields two columns. With order {1,2,3,4} the address field maps to a fourth column
// that does not exist, so no row is added; {1,4,3,2} puts the address on the mail column.
void mappingOfResultColumns()
{
    QFETCH(int, server);
    const QString query = QStringLiteral("SELECT sei, mail FROM people WHERE id = 2");
    MailingDocument doc;
    RemoteImport import(doc);
    // A run that adds no row still counts as run.
    QVERIFY(import.run(request(Server(server), query), order({1, 2, 3, 4}), true).ran());
    QCOMPARE(doc.LB_AddrList().rowCount(), 0);
    QVERIFY(import.run(request(Server(server), query), order({1, 4, 3, 2}), true).ran());
    QCOMPARE(rowsOf(doc.LB_AddrList()), QStringList{QStringLiteral("Ueda|||ken@example.com|")});
}

void encodingChosenForLegacyTable_data()
{
    addServers();
}
// The same bytes are read with the default set and then with Shift_JIS. On MariaDB they sit in a
// latin1 column, on PostgreSQL in BYTEA.
void encodingChosenForLegacyTable()
{
    QFETCH(int, server);
    RemoteQuery::Request req = request(Server(server), QStringLiteral("SELECT sei, mail FROM legacy"));
    MailingDocument plain;
    RemoteImport(plain).run(req, order({1, 4}), true);
    // The row still arrives; only its surname differs from the stored name.
    QCOMPARE(plain.LB_AddrList().rowCount(), 1);
    // Read in the system's set, the bytes are not the name.
    QVERIFY(plain.LB_AddrList().cell(0, C::Surname) != QStringLiteral("山田"));

    // The character set is named as bytes; an empty name keeps the default reading.
    req.encoding = "Shift_JIS";
    MailingDocument doc;
    RemoteImport(doc).run(req, order({1, 4}), true);
    QCOMPARE(rowsOf(doc.LB_AddrList()), QStringList{QStringLiteral("山田|||yamada@example.jp|")});
}

// Values that are a bare address are taken as they are; any other value
// gives the address found in it, as a text import would.
void addressesFoundInValues_data()
{
    addServers();
}
// expected keeps only the cases with an importable address, in id order, so the two values without
// one add no row and the lists compare directly.
void addressesFoundInValues()
{
    QFETCH(int, server);
    MailingDocument doc;
    RemoteImport(doc).run(request(Server(server), QStringLiteral("SELECT mail FROM addresses ORDER BY id")),
                          order({4}), true);
    QStringList expected;
    for (const auto &c : kAddressCases)
        if (!c.second.isEmpty())
            expected << c.second;
    QStringList imported;
    for (int r = 0; r < doc.LB_AddrList().rowCount(); ++r)
        imported << doc.LB_AddrList().cell(r, C::Address);
    QCOMPARE(imported, expected);
}

// Rows of several batches, each added over more than one turn of the loop,
// arrive complete and in order, each value in its own cell (NULLs empty)
// and read in the chosen character set.
void legacyRowsAcrossBatches_data()
{
    addServers();
}
// Order {1,5,4} puts sei in the surname, memo in the first tag cell and mail in the address. Row n
// must read the decoded name followed by n, then "m<n>" or nothing, then u<n>@example.jp.
void legacyRowsAcrossBatches()
{
    QFETCH(int, server);
    RemoteQuery::Request req =
        request(Server(server), QStringLiteral("SELECT sei, memo, mail FROM legacybig ORDER BY id"));
    req.encoding = "Shift_JIS";
    MailingDocument doc;
    QList<int> progress;
    RemoteImport import(doc);
    import.progress = [&progress](int n) { progress << n; };
    const RemoteImport::Result r = import.run(req, order({1, 5, 4}), true);
    QVERIFY2(r.ran(), qPrintable(r.message));
    QCOMPARE(r.received, 3000);
    QCOMPARE(r.accepted, 3000);
    const RecipientTable &t = doc.LB_AddrList();
    QCOMPARE(t.rowCount(), 3000);
    for (int i = 0; i < 3000; ++i) {
        const int n = i + 1;
        const QString row =
            t.cell(i, C::Surname) + u'|' + t.cell(i, C::forTag(1)) + u'|' + t.cell(i, C::Address);
        // Odd ids hold NULL memo, which must arrive as an empty cell.
        const QString memo = n % 2 ? QString() : QStringLiteral("m%1").arg(n);
        const QString want = QStringLiteral("山田%1|%2|u%1@example.jp").arg(n).arg(memo);
        QCOMPARE(row, want);
    }
    // The test expects one progress call per 25 accepted rows: 3000 / 25 = 120 calls, the first at
    // 25 and the last at 3000.
    QCOMPARE(progress.size(), 3000 / 25);
    QCOMPARE(progress.first(), 25);
    QCOMPARE(progress.last(), 3000);
}

// Three failures per server, each with its expected outcome and a fragment of the client's
// message. The refused case uses an empty fragment, which any message contains.
void failuresKeepTheTable_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    for (const auto &[name, s] :
         {std::pair{"MariaDB", Server::MySQL}, std::pair{"PostgreSQL", Server::PostgreSQL}}) {
        QTest::addRow("%s wrong password", name)
            << int(s) << "password" << int(Outcome::ConnectFailed)
            << (s == Server::MySQL ? "Access denied" : "password authentication failed");
        QTest::addRow("%s refused", name) << int(s) << "refused" << int(Outcome::ConnectFailed) << "";
        QTest::addRow("%s syntax error", name) << int(s) << "syntax" << int(Outcome::QueryFailed) << "syntax";
    }
}

// Each failure must leave the table with only its seeded row, count as not run and carry the
// client's own message.
void failuresKeepTheTable()
{
    QFETCH(int, server);
    QFETCH(QString, what);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    RemoteQuery::Request req = request(Server(server), QStringLiteral("SELECT sei, mail FROM people"));
    // Wrong password, a port from test::freePort, or the misspelled keyword SELEC.
    if (what == QLatin1String("password"))
        req.password = QStringLiteral("wrong");
    else if (what == QLatin1String("refused"))
        req.port = test::freePort();
    else
        req.query = QStringLiteral("SELEC sei FROM people");
    MailingDocument doc;
    // A row added before the run, so the check shows the table is left as it was rather than
    // emptied.
    RecipientRecord kept;
    kept.cells[C::Address] = QStringLiteral("kept@example.jp");
    doc.LB_AddrList().appendRecipients({kept});
    RecordingActivity activity;
    RemoteImport import(doc, &activity);
    const RemoteImport::Result r = import.run(req, order({1, 4}), true);
    QCOMPARE(int(r.outcome), outcome);
    QVERIFY(!r.ran());
    QVERIFY2(!r.message.isEmpty(), "the client's own text is shown");
    QVERIFY2(r.message.contains(message, Qt::CaseInsensitive), qPrintable(r.message));
    QCOMPARE(doc.LB_AddrList().rowCount(), 1);
    // For a query failure, queryErrorText puts the "SQL Query error." heading line before the
    // client's message.
    if (what == QLatin1String("syntax"))
        QVERIFY(RemoteImport::queryErrorText(r.message).startsWith(QStringLiteral("SQL Query error.\n")));
}

// Cancelling part way through 100,000 rows keeps what came in; the query
// still counts as run.
void cancelDuringALargeResult_data()
{
    addServers();
}
// The progress hook cancels once 2000 rows are accepted. The run ends Cancelled yet counts as run,
// and keeps the rows already added.
void cancelDuringALargeResult()
{
    QFETCH(int, server);
    MailingDocument doc;
    RecordingActivity activity;
    RemoteImport import(doc, &activity);
    import.progress = [&import](int accepted) { if (accepted >= 2000) import.cancel();
};
const RemoteImport::Result r = import.run(
    request(Server(server), QStringLiteral("SELECT id, mail FROM big ORDER BY id")), order({0, 4}), true);
QCOMPARE(r.outcome, Outcome::Cancelled);
QVERIFY(r.ran());
const int rows = doc.LB_AddrList().rowCount();
QVERIFY2(rows >= 2000 && rows < 100000, qPrintable(QString::number(rows)));
// big's ids start at 1 and mail is user<id>, so the last row reading user<rows> shows the rows
// came in id order with none missing.
QCOMPARE(doc.LB_AddrList().cell(rows - 1, C::Address), QStringLiteral("user%1@example.com").arg(rows));
QVERIFY(activity.statuses.contains(ListTexts::cancelled()));
QCOMPARE(activity.statuses.last(), ListTexts::idle());
QVERIFY(doc.DocHasChanged());
}

// A cancel stops a MariaDB result at once, whether the server is sending
// rows without end or has not sent the first yet: the rest is never read,
// the connection is dropped and the server stops.
void cancelDropsTheMariaDbConnection_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("whileRowsCome");
    QTest::newRow("100,000,000 rows coming")
        << QStringLiteral("SELECT b.id, b.mail FROM big b, seq_1_to_1000 s") << true;
    QTest::newRow("no row yet") << QStringLiteral("SELECT SLEEP(20), 'late@example.jp'") << false;
}
// Row case: big crossed with 1000 sequence rows gives 100,000,000 rows, cancelled at 2000
// accepted. No-row case: SLEEP(20) sends nothing for 20 seconds, cancelled when the import status
// appears. Either way run must return within 5 seconds of the first cancel.
void cancelDropsTheMariaDbConnection()
{
    QFETCH(QString, query);
    QFETCH(bool, whileRowsCome);
    MailingDocument doc;
    RecordingActivity activity;
    RemoteImport import(doc, &activity);
    QElapsedTimer sinceCancel;
    // The timer starts only on the first call, so the progress calls that still come after a
    // cancel neither cancel again nor restart the measurement.
    const auto cancel = [&] {
        if (!sinceCancel.isValid()) {
            sinceCancel.start();
            import.cancel();
        }
    };
    // Exactly one trigger is set: progress when rows flow, the status hook when none will arrive
    // in time.
    if (whileRowsCome)
        import.progress = [&](int accepted) {
            if (accepted >= 2000)
                cancel();
        };
    else
        activity.seen = [&](const QString &status) {
            if (status == RemoteImport::importingText())
                cancel();
        };
    // Duplicate check off.
    const RemoteImport::Result r = import.run(request(Server::MySQL, query), order({0, 4}), false);
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 5000, qPrintable(QString::number(sinceCancel.elapsed())));
    QCOMPARE(r.outcome, Outcome::Cancelled);
    QVERIFY(r.ran());
    QCOMPARE(activity.statuses.last(), ListTexts::idle());
    // The sleeping query yields no rows and no connection count to check.
    if (!whileRowsCome)
        return;
    QVERIFY(doc.LB_AddrList().rowCount() >= 2000);
    // Counts the reader's open connections through the server's own account; a failed query gives
    // -1, which never equals 0, so the wait below keeps retrying.
    const auto readerConnections = [this] {
        QByteArray out;
        if (!m_maria->run("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'reader';\n", {},
                          &out))
            return -1;
        return out.trimmed().toInt();
    };
    // Polls until the server shows no reader connection, for at most 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(readerConnections(), 0, 5000);
}

// Each MySQL column type gives the text it gave when the whole result was
// stored first: numbers and dates written as Qt writes them, byte columns
// read in the chosen set, NULL empty.
void mariaDbColumnTypes_data()
{
    // Per row: the column's SQL type, the literal inserted, the character set for the import, and
    // the text expected in the cell.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("text");
    // The Shift_JIS bytes as a hex literal, so binary columns hold exactly those bytes.
    const QString sjis = QStringLiteral("X'%1'").arg(QString::fromLatin1(hex(QStringLiteral("山田"), "Shift_JIS")));
    QTest::newRow("int") << "INT" << "-5" << QByteArray() << "-5";
    // ZEROFILL pads only the server's display; the expected text is the plain number.
    QTest::newRow("zerofill") << "INT(6) ZEROFILL" << "42" << QByteArray() << "42";
    QTest::newRow("bigint unsigned") << "BIGINT UNSIGNED" << "18000000000000000000" << QByteArray()
                                     << "18000000000000000000";
    QTest::newRow("year 0") << "YEAR" << "0" << QByteArray() << "0";
    QTest::newRow("double") << "DOUBLE" << "1e20" << QByteArray() << "1e+20";
    QTest::newRow("decimal") << "DECIMAL(10,2)" << "12.50" << QByteArray() << "12.5";
    QTest::newRow("date") << "DATE" << "'2024-02-29'" << QByteArray() << "2024-02-29";
    // A zero date must give an empty cell.
    QTest::newRow("zero date") << "DATE" << "'0000-00-00'" << QByteArray() << "";
    // The expected text keeps only milliseconds and uses the ISO 'T' separator.
    QTest::newRow("datetime") << "DATETIME(6)" << "'2024-02-29 13:45:07.123456'" << QByteArray()
                              << "2024-02-29T13:45:07.123";
    QTest::newRow("time") << "TIME" << "'-838:59:59'" << QByteArray() << "-838:59:59";
    QTest::newRow("set") << "SET('x','y')" << "'x,y'" << QByteArray() << "x,y";
    QTest::newRow("varbinary Shift_JIS") << "VARBINARY(20)" << sjis << QByteArray("Shift_JIS") << "山田";
    QTest::newRow("blob Shift_JIS") << "BLOB" << sjis << QByteArray("Shift_JIS") << "山田";
    QTest::newRow("binary collation") << "VARCHAR(20) COLLATE utf8mb4_bin" << "'漢字😀'" << QByteArray() << "漢字😀";
    QTest::newRow("null") << "VARCHAR(20)" << "NULL" << QByteArray() << "";
}
// Each row recreates the one-row kinds table in shop with CREATE OR REPLACE, then imports v into
// the first tag cell and mail into the address.
void mariaDbColumnTypes()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    // arg(type, value) fills %1 and %2 in one pass.
    QVERIFY2(m_maria->run(QStringLiteral("CREATE OR REPLACE TABLE kinds (v %1, mail VARCHAR(50));\n"
                                         "INSERT INTO kinds VALUES (%2, 'k@example.jp');\n")
                              .arg(type, value)
                              .toUtf8(),
                          QStringLiteral("shop")),
             qPrintable(m_maria->error()));
    RemoteQuery::Request req = request(Server::MySQL, QStringLiteral("SELECT v, mail FROM kinds"));
    // Rows without a set leave this empty.
    req.encoding = encoding;
    MailingDocument doc;
    const RemoteImport::Result r = RemoteImport(doc).run(req, order({5, 4}), true);
    QVERIFY2(r.ran(), qPrintable(r.message));
    QCOMPARE(doc.LB_AddrList().rowCount(), 1);
    QCOMPARE(doc.LB_AddrList().cell(0, C::forTag(1)), text);
}

// The whole result arrives when nobody cancels: no row lost between
// batches, none counted twice.
void everyRowOfALargeResult()
{
    // PostgreSQL only and without ORDER BY, so only the count and the table's invariants are
    // checked, not the order.
    MailingDocument doc;
    RemoteImport import(doc);
    const RemoteImport::Result r = import.run(
        request(Server::PostgreSQL, QStringLiteral("SELECT id, mail FROM big")), order({0, 4}), true);
    QCOMPARE(r.received, 100000);
    QCOMPARE(doc.LB_AddrList().rowCount(), 100000);
    // An empty result from checkInvariants means the table's internal state agrees with itself.
    QVERIFY(doc.LB_AddrList().checkInvariants().isEmpty());
}

// Presets keep their password in the keyring, not in the preferences
// file; a keyring that does not answer leaves it in the file.
void presetPasswordsStayOutOfTheFile()
{
    // An in-memory keyring behind the vault; available is switched off later to simulate a keyring
    // that does not answer.
    MemorySecretStore keyring;
    PasswordVault vault(&keyring);
    Preferences prefs;
    RemotePresets presets(prefs, vault);
    RemotePresets::Settings s;
    s.host = QStringLiteral("db.example.jp");
    s.port = QStringLiteral("6000");
    s.account = QStringLiteral("reader");
    s.password = QStringLiteral("s3cret-パス");
    s.database = QStringLiteral("shop");
    s.columns = QStringLiteral("3");
    s.query = QStringLiteral("SELECT a,\nb FROM t");
    s.encoding = 20;
    s.duplicateCheck = false;
    s.serverType = 1;
    // The first preset added gets index 0.
    QCOMPARE(presets.add(QStringLiteral("顧客"), order({1, 4, 0}), s), 0);
    const QByteArray file = PreferencesFile::serialize(prefs);
    // The password may appear neither as UTF-8 nor as base64 in the serialized file.
    QVERIFY(!file.contains(s.password.toUtf8()));
    QVERIFY(!file.contains(s.password.toUtf8().toBase64()));

    // The file is parsed back into new preferences with the same vault, so the password must come
    // back from the keyring and the settings must compare equal in full.
    Preferences loaded;
    PreferencesFile::parse(QString::fromUtf8(file), loaded);
    const RemotePresets back(loaded, vault);
    QCOMPARE(back.live(), QList<int>{0});
    QCOMPARE(back.name(0), QStringLiteral("顧客"));
    QCOMPARE(back.order(0), order({1, 4, 0}));
    QCOMPARE(back.settings(0), s);

    // A vault built on the silent keyring makes add() write the composed settings, password
    // included, into the file as base64.
    keyring.available = false;
    PasswordVault noKeyring(&keyring);
    Preferences fallback;
    RemotePresets(fallback, noKeyring).add(QStringLiteral("x"), order({4}), s);
    QVERIFY(PreferencesFile::serialize(fallback).contains(RemotePresets::compose(s).toUtf8().toBase64()));
}
}
;

// The test runs without a GUI; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestRemoteImport)
#include "tst_remoteimport.moc"
