#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <mutex>

struct st_mysql;
struct st_mysql_res;

namespace qvl {

// One connection to a MySQL or MariaDB server through its C client library,
// reading the result of one query row by row as the server sends it: the
// first rows can be used while the rest are still on their way, and a
// result never has to fit in memory whole.
//
// Used by one thread; only interrupt() may be called from another.
class MariaDbRows
{
public:
    struct Login
    {
        QString host;
        int port = 3306;
        QString user;
        QString password;
        QString database;
        int connectTimeoutSeconds = 60;
    };

    MariaDbRows();
    ~MariaDbRows();
    MariaDbRows(const MariaDbRows &) = delete;
    MariaDbRows &operator=(const MariaDbRows &) = delete;

    // False with error() set when the server could not be reached or
    // refused the login.
    bool connect(const Login &login);
    // Sends the query as it is and starts reading its result. False when
    // the server refused it (error() set) or when it gives no rows at all
    // (error() empty: a statement such as UPDATE).
    bool exec(QByteArrayView query);
    [[nodiscard]] int columns() const { return int(m_kinds.size()); }
    // Moves to the next row: false at the end of the result, or when
    // reading failed (error() set) or was interrupted.
    bool next();

    // Values of the current row. NULL has no value.
    [[nodiscard]] bool isNull(int column) const { return m_row[column] == nullptr; }
    // A column of bytes (BINARY, VARBINARY, BLOB, or text with a binary
    // collation): the caller reads them in the character set it knows.
    [[nodiscard]] bool isBinary(int column) const { return m_kinds.at(column) == Kind::Binary; }
    [[nodiscard]] QByteArrayView bytes(int column) const
    {
        return QByteArrayView(m_row[column], qsizetype(m_lengths[column]));
    }
    // Any other column as text: numbers, dates and times written as the
    // rest of the program writes those values.
    [[nodiscard]] QString text(int column) const;

    // The client library's or server's message for the last failure.
    [[nodiscard]] const QString &error() const { return m_error; }

    // Makes a connect already made, or a read waiting for the server, give
    // up at once. Safe from any thread, also while the owner reads.
    void interrupt();
    // Drops the connection without reading the rows left.
    void close();

private:
    enum class Kind : char { Text, Binary, Integer, Unsigned, Real, Date, DateTime };

    void fail(const char *fallback);

    st_mysql *m_mysql = nullptr;
    st_mysql_res *m_result = nullptr;
    char **m_row = nullptr;
    unsigned long *m_lengths = nullptr;
    bool m_resultDone = false;
    QList<Kind> m_kinds;
    QString m_error;
    // A second descriptor of the connection's socket, ours alone: shutting
    // it down wakes a read of the library's, and it cannot have been closed
    // and handed to another file by the library meanwhile.
    std::mutex m_wakeLock;
    int m_wake = -1;
    bool m_interrupted = false;
};

} // namespace qvl
