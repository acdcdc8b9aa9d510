/*
 * Runs one remote query on a worker thread and hands its rows back in batches. start() resets the
 * cancel flag and the free batch slots, then runs work(), which flattens the query's line breaks
 * and reads through MariaDbRows for MySQL or a Qt SQL connection of its own for PostgreSQL. Both
 * readers feed postRows(), which takes one of kBatchesInFlight slots before emitting each batch;
 * batchHandled() gives the slot back. cancel() sets the flag, interrupts a MySQL read and releases
 * a slot so that a waiting worker wakes; each run ends with finished().
 */
#include "lists/RemoteQuery.h"

#include "lists/MariaDbRows.h"
#include "platform/Charset.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace qvl {

namespace {

QString serverText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    // The server's own text comes first; the driver's is used only when the server gave none.
    if (text.isEmpty())
        return driver;
    return text;
}

// The byte windows-1252 (MySQL's latin1) has for a character of its upper
// half that is not the byte's own code point; 0 for none.
char cp1252Byte(char16_t c)
{
    static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // The index of a match gives the byte, 0x80 plus the index; storedText calls this only for
    // characters above 0xFF.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return char(0x80 + i);
    return 0;
}

} // namespace

QString RemoteQuery::storedText(const QString &value, const QByteArray &charset)
{
    // Text in a legacy set kept in a Latin-1 column (or database) reaches
    // the client as one Latin-1 character per stored byte: those bytes are
    // put back together and read in the set the user named. A value with
    // other characters was stored as real text and stays as it is.
    QByteArray bytes;
    bytes.reserve(value.size());
    bool high = false;
    // For "a" followed by U+00C4: 'a' gives byte 0x61, U+00C4 gives byte 0xC4 and sets `high`, and
    // the two bytes are decoded in `charset`; "abc" never sets `high` and comes back unchanged.
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            bytes += char(c);
        } else if (c <= 0xFF) {
            bytes += char(c);
            high = true;
        } else if (const char b = cp1252Byte(c)) {
            bytes += b;
            high = true;
        } else {
            // A character that no single byte stands for shows the value is real text, and the
            // bytes gathered so far are dropped.
            return value;
        }
    }
    return high ? Charset::toUnicode(bytes, charset.constData()) : value;
}

RemoteQuery::RemoteQuery(QObject *parent)
    : QObject(parent)
{
    // Registered so that both types can travel through the queued signals from the worker thread.
    qRegisterMetaType<qvl::RemoteRows>();
    qRegisterMetaType<qvl::RemoteQuery::Outcome>();
}

RemoteQuery::~RemoteQuery()
{
    // The cancel frees a worker blocked in waitForRoom or in a MySQL read, so the wait that
    // follows can end.
    cancel();
    if (m_thread)
        m_thread->wait();
}

QString RemoteQuery::driverFor(Server server)
{
    return server == Server::PostgreSQL ? QStringLiteral("QPSQL") : QString();
}

bool RemoteQuery::driverAvailable(Server server)
{
    // MySQL is answered true without asking Qt, since its reads do not go through a Qt driver.
    return server == Server::MySQL || QSqlDatabase::isDriverAvailable(driverFor(server));
}

QString RemoteQuery::hostFor(Server server, const QString &host)
{
    const QString h = host.trimmed();
    if (server == Server::MySQL &&
        (h.isEmpty() || h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
        return QStringLiteral("127.0.0.1");
    return h;
}

bool RemoteQuery::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void RemoteQuery::cancel()
{
    // The flag is set before the release, so the waiter the release wakes sees it.
    m_cancel = true;
    // A read waiting for the server gives up.
    if (m_mariaDb)
        m_mariaDb->interrupt();
    // A thread waiting for room wakes up and sees the flag.
    m_room.release();
}

void RemoteQuery::batchHandled()
{
    m_room.release();
}

bool RemoteQuery::waitForRoom()
{
    while (!m_cancel) {
        // Waiting in 50 ms steps notices a cancel even when no release comes; a slot taken after a
        // cancel still answers false.
        if (m_room.tryAcquire(1, 50))
            return !m_cancel;
    }
    return false;
}

void RemoteQuery::start(const Request &request)
{
    // The thread of the query before may still be on its way out after
    // reporting its end.
    if (m_thread)
        m_thread->wait();
    // Cleared only after the old thread has ended, so a cancel meant for that run does not stop
    // this one.
    m_cancel = false;
    // A fresh count of batches in flight.
    m_room.acquire(m_room.available());
    m_room.release(kBatchesInFlight);
    // Only a MySQL run gets a MariaDbRows; for PostgreSQL the pointer is empty and cancel() skips
    // the interrupt.
    m_mariaDb.reset(request.server == Server::MySQL ? new MariaDbRows : nullptr);
    // The lambda copies the request, so the thread keeps its own copy whatever becomes of the
    // caller's.
    m_thread.reset(QThread::create([this, request] { work(request); }));
    m_thread->setObjectName(QStringLiteral("RemoteQuery"));
    m_thread->start();
}

void RemoteQuery::work(const Request &request)
{
    QString text = request.query;
    // "\r\n" is replaced first, so that it gives one space rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    Outcome outcome = Outcome::Done;
    QString message;
    if (request.server == Server::MySQL)
        readMariaDb(request, text, outcome, message);
    else
        readSql(request, text, outcome, message);
    // Emitted on the worker thread in every case, after the reader has closed its connection.
    Q_EMIT finished(outcome, message);
}

void RemoteQuery::postRows(const Request &request, int columns,
                           const std::function<bool(QList<QString> &row)> &next)
{
    RemoteRows batch(columns, kBatchRows);
    // The block of the batch before tells how much text the next one
    // needs: it is then allocated once.
    qsizetype charsHint = 0;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    const auto post = [&] {
        if (batch.isEmpty())
            return true;
        if (!waitForRoom())
            return false;
        // A batch of 8000 characters makes the hint 9000; the hint only grows, so one long batch
        // sizes all the later ones.
        charsHint = std::max(charsHint, batch.chars() + batch.chars() / 8);
        Q_EMIT rowsArrived(batch);
        batch = RemoteRows(columns, kBatchRows, charsHint);
        sinceBatch.restart();
        return true;
    };
    QList<QString> row(columns);
    // `row` is reused from call to call, and next() writes every column of it.
    while (!m_cancel && next(row)) {
        // A refused row still counts toward the batch's size through leftOut, so a filter that
        // refuses every row still posts batches.
        if (request.rowFilter && !request.rowFilter(row))
            batch.leaveOut();
        else
            for (const QString &value : std::as_const(row))
                batch.append(value);
        // A batch goes at 1000 rows read, kept or left out, or once 20 ms have passed since the
        // last; a false from post means a cancel, and no more rows are read.
        if ((batch.rowCount() + batch.leftOut() >= kBatchRows || sinceBatch.elapsed() >= kBatchMs) && !post())
            return;
    }
    // The last, partial batch; post skips it when it is empty.
    if (!m_cancel)
        post();
}

void RemoteQuery::readMariaDb(const Request &request, const QString &query, Outcome &outcome, QString &message)
{
    MariaDbRows &rows = *m_mariaDb;
    MariaDbRows::Login login;
    login.host = hostFor(request.server, request.host);
    login.port = request.port;
    login.user = request.user;
    login.password = request.password;
    login.database = request.database;
    login.connectTimeoutSeconds = request.connectTimeoutSeconds;
    // With no set named, binary values are decoded in the system default and text is taken as the
    // client gives it; storedText runs only for a named set.
    const bool chosenSet = !request.encoding.isEmpty();
    const QByteArray charset = chosenSet ? request.encoding : QByteArray(Charset::kSystemDefault);
    if (!rows.connect(login)) {
        // A connect ended by a cancel (through interrupt()) reports Cancelled, not a connection
        // failure.
        outcome = m_cancel ? Outcome::Cancelled : Outcome::ConnectFailed;
        message = rows.error();
    } else if (m_cancel) {
        outcome = Outcome::Cancelled;
    } else {
        Q_EMIT connected();
        if (!rows.exec(query.toUtf8())) {
            outcome = m_cancel ? Outcome::Cancelled : Outcome::QueryFailed;
            message = rows.error();
        } else {
            // The rows are counted as they come.
            Q_EMIT resultSize(-1);
            const int columns = rows.columns();
            postRows(request, columns, [&](QList<QString> &row) {
                if (!rows.next())
                    return false;
                for (int i = 0; i < columns; ++i) {
                    if (rows.isNull(i)) {
                        row[i].clear();
                    } else if (rows.isBinary(i)) {
                        const QByteArrayView bytes = rows.bytes(i);
                        // fromRawData wraps the client's bytes without copying them; they are only
                        // read during the conversion.
                        row[i] = Charset::toUnicode(QByteArray::fromRawData(bytes.data(), bytes.size()),
                                                    charset.constData());
                    } else if (chosenSet) {
                        row[i] = storedText(rows.text(i), charset);
                    } else {
                        row[i] = rows.text(i);
                    }
                }
                return true;
            });
            // Without a cancel the outcome stays Done, and message takes the client's error text
            // as it stands after the last row.
            if (m_cancel)
                outcome = Outcome::Cancelled;
            else
                message = rows.error();
        }
    }
    // Whatever is left of the result is not read: the connection goes.
    rows.close();
}

void RemoteQuery::readSql(const Request &request, const QString &query, Outcome &outcome, QString &message)
{
    // Shared by every RemoteQuery and thread: the atomic increment gives each call its own number,
    // so two queries never share a connection name.
    static QAtomicInt serial;
    // Each query has a connection of its own, made, used and dropped in this
    // thread: a QSqlDatabase belongs to the thread that opened it.
    const QString name = QStringLiteral("qvl-remote-%1").arg(serial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverFor(request.server), name);
        db.setHostName(hostFor(request.server, request.host));
        db.setPort(request.port);
        db.setUserName(request.user);
        db.setPassword(request.password);
        db.setDatabaseName(request.database);
        // A timeout of 0 or less is raised to 1 second.
        const int timeout = std::max(1, request.connectTimeoutSeconds);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(timeout));
        const bool chosenSet = !request.encoding.isEmpty();
        const QByteArray charset = chosenSet ? request.encoding : QByteArray(Charset::kSystemDefault);
        // isValid is false when the driver could not be loaded; nothing has waited yet, so no
        // cancel is looked for.
        if (!db.isValid()) {
            outcome = Outcome::ConnectFailed;
            message = serverText(db.lastError());
        } else if (!db.open()) {
            outcome = m_cancel ? Outcome::Cancelled : Outcome::ConnectFailed;
            message = serverText(db.lastError());
        } else if (m_cancel) {
            outcome = Outcome::Cancelled;
        } else {
            Q_EMIT connected();
            QSqlQuery q(db);
            // Forward-only lets the driver drop rows already read instead of keeping the whole
            // result.
            q.setForwardOnly(true);
            // A statement that runs but returns no result set, such as an UPDATE, also counts as
            // QueryFailed.
            if (!q.exec(query) || !q.isSelect()) {
                outcome = Outcome::QueryFailed;
                message = serverText(q.lastError());
            } else {
                // q.size() is the row count when the driver knows it, otherwise -1.
                Q_EMIT resultSize(q.size());
                const int columns = q.record().count();
                postRows(request, columns, [&](QList<QString> &row) {
                    if (!q.next())
                        return false;
                    for (int i = 0; i < columns; ++i) {
                        const QVariant v = q.value(i);
                        if (v.isNull())
                            row[i].clear();
                        else if (v.typeId() == QMetaType::QByteArray)
                            row[i] = Charset::toUnicode(v.toByteArray(), charset.constData());
                        else if (chosenSet)
                            row[i] = storedText(v.toString(), charset);
                        else
                            row[i] = v.toString();
                    }
                    return true;
                });
                if (m_cancel)
                    outcome = Outcome::Cancelled;
                else if (q.lastError().isValid())
                    message = serverText(q.lastError());
            }
            // The result is released before the connection closes.
            q.finish();
            db.close();
        }
    }
    // Called after the block has destroyed db, since removing a connection while a QSqlDatabase
    // still refers to it leaves it in use.
    QSqlDatabase::removeDatabase(name);
}

} // namespace qvl
