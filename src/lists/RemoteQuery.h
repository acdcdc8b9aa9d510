#pragma once

#include "lists/RemoteRows.h"

#include <QByteArray>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace qvl {

class MariaDbRows;

// One query against a MySQL/MariaDB or PostgreSQL server, run in a thread of
// its own with a connection of its own: connecting and waiting for the
// server never hold up the window. The rows come back to the thread that
// started the query in batches (RemoteRows), as texts (values in the chosen
// character set converted, NULL as ""), through queued signals. MySQL and
// MariaDB are read through their own client library (MariaDbRows), row by
// row as the server sends them; PostgreSQL through Qt SQL.
class RemoteQuery : public QObject
{
    Q_OBJECT

public:
    enum class Server { MySQL, PostgreSQL };
    enum class Outcome { Done, ConnectFailed, QueryFailed, Cancelled };
    Q_ENUM(Outcome)

    struct Request
    {
        Server server = Server::MySQL;
        QString host;
        int port = 3306;
        QString user;
        QString password;
        QString database;
        // Run as the user typed it; the connection settings never go into
        // its text.
        QString query;
        // The character set of the texts in the database; empty: the
        // system's default.
        QByteArray encoding;
        int connectTimeoutSeconds = 60;
        // Runs on the query's thread for each row, with its texts: it may
        // change them, and a row it answers false for is left out of the
        // batch (RemoteRows::leftOut counts it). It must use only what it
        // holds itself.
        std::function<bool(QList<QString> &row)> rowFilter;
    };

    explicit RemoteQuery(QObject *parent = nullptr);
    // Cancels a query still running and waits for its thread.
    ~RemoteQuery() override;

    // Starts the query; the signals below report on it. One at a time: a
    // start waits for the thread of the query before.
    void start(const Request &request);
    // Stops reading rows (and a connection not yet made, as soon as the
    // client library gives control back). Safe from any thread.
    void cancel();
    [[nodiscard]] bool isRunning() const;
    // The batch just handled: the thread may post the next one. The
    // receiver of rowsArrived calls it, so that a slow receiver holds the
    // reading back instead of piling rows up in memory.
    void batchHandled();

    // The Qt driver for a server kind read through Qt SQL: "QPSQL"; empty
    // for MySQL, whose client library is linked in.
    [[nodiscard]] static QString driverFor(Server server);
    // Whether the server kind can be read (its driver is installed).
    [[nodiscard]] static bool driverAvailable(Server server);
    // The host the client is given: the MySQL client takes "localhost" for
    // its socket, so a TCP connection to this machine names 127.0.0.1.
    [[nodiscard]] static QString hostFor(Server server, const QString &host);

    // A text value read with a character set chosen (see the .cpp).
    [[nodiscard]] static QString storedText(const QString &value, const QByteArray &charset);

    // Rows per batch at most; a batch also goes once this long has passed
    // since the last one.
    static constexpr int kBatchRows = 1000;
    static constexpr int kBatchMs = 20;
    // Batches posted and not yet handled, at most.
    static constexpr int kBatchesInFlight = 4;

Q_SIGNALS:
    void connected();
    // The rows of the result, once the query has run and before they come;
    // -1 when the server does not tell (a result read as it comes).
    void resultSize(int rows);
    void rowsArrived(const qvl::RemoteRows &rows);
    // Last signal of a query. `message` is the server's or client's text
    // for a failure.
    void finished(qvl::RemoteQuery::Outcome outcome, const QString &message);

private:
    void work(const Request &request);
    void readMariaDb(const Request &request, const QString &query, Outcome &outcome, QString &message);
    void readSql(const Request &request, const QString &query, Outcome &outcome, QString &message);
    // Reads the rows `next` fills in (false at the end of the result) and
    // posts them in batches, until the end or a cancel.
    void postRows(const Request &request, int columns, const std::function<bool(QList<QString> &row)> &next);
    // Waits for room for one more batch; false when cancelled meanwhile.
    bool waitForRoom();

    std::unique_ptr<QThread> m_thread;
    // The MySQL connection of the running query: made here so that a
    // cancel can reach it from any thread.
    std::unique_ptr<MariaDbRows> m_mariaDb;
    std::atomic_bool m_cancel{false};
    QSemaphore m_room{kBatchesInFlight};
};

} // namespace qvl
