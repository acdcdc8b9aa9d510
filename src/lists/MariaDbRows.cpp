#include "lists/MariaDbRows.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>

#include <mysql.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qvl {

namespace {

// The library sets itself up once per process; left to mysql_init, that
// would happen in whichever query thread comes first, and not safely if
// two came at once.
void initLibrary()
{
    [[maybe_unused]] static const bool done = mysql_library_init(0, nullptr, nullptr) == 0;
}

QByteArray utf8OrNull(const QString &s)
{
    return s.isEmpty() ? QByteArray() : s.toUtf8();
}

} // namespace

MariaDbRows::MariaDbRows() = default;

MariaDbRows::~MariaDbRows()
{
    close();
}

void MariaDbRows::fail(const char *fallback)
{
    const char *text = m_mysql ? mysql_error(m_mysql) : nullptr;
    m_error = QString::fromUtf8(text).trimmed();
    if (m_error.isEmpty())
        m_error = QString::fromLatin1(fallback);
}

bool MariaDbRows::connect(const Login &login)
{
    initLibrary();
    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        fail("Unable to allocate a MYSQL object");
        return false;
    }
    const unsigned int timeout = unsigned(std::max(1, login.connectTimeoutSeconds));
    mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // Texts come as UTF-8, characters beyond the BMP included; named in the
    // greeting, it costs no extra round trip.
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray host = utf8OrNull(login.host);
    const QByteArray database = utf8OrNull(login.database);
    // Several statements in one query are allowed: a stored procedure's
    // CALL needs it, and the first result is the one read.
    if (!mysql_real_connect(m_mysql, host.isNull() ? nullptr : host.constData(), login.user.toUtf8().constData(),
                            login.password.toUtf8().constData(),
                            database.isNull() ? nullptr : database.constData(), unsigned(std::max(0, login.port)),
                            nullptr, CLIENT_MULTI_STATEMENTS)) {
        fail("Unable to connect");
        return false;
    }
    std::lock_guard lock(m_wakeLock);
    m_wake = ::fcntl(int(mysql_get_socket(m_mysql)), F_DUPFD_CLOEXEC, 0);
    if (m_interrupted && m_wake >= 0)
        ::shutdown(m_wake, SHUT_RDWR);
    return true;
}

bool MariaDbRows::exec(QByteArrayView query)
{
    if (mysql_real_query(m_mysql, query.data(), static_cast<unsigned long>(query.size())) != 0) {
        fail("Unable to execute query");
        return false;
    }
    m_result = mysql_use_result(m_mysql);
    if (!m_result) {
        if (mysql_field_count(m_mysql) > 0)
            fail("Unable to store result");
        return false;
    }
    const unsigned int count = mysql_num_fields(m_result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(m_result);
    m_kinds.resize(qsizetype(count));
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD &f = fields[i];
        Kind kind = Kind::Text;
        switch (f.type) {
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_GEOMETRY:
        case MYSQL_TYPE_JSON:
            kind = (f.flags & BINARY_FLAG) ? Kind::Binary : Kind::Text;
            break;
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
            kind = (f.flags & UNSIGNED_FLAG) ? Kind::Unsigned : Kind::Integer;
            break;
        case MYSQL_TYPE_YEAR:
            kind = Kind::Integer;
            break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            kind = Kind::Real;
            break;
        case MYSQL_TYPE_DATE:
            kind = Kind::Date;
            break;
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            kind = Kind::DateTime;
            break;
        default:
            break;
        }
        m_kinds[i] = kind;
    }
    return true;
}

bool MariaDbRows::next()
{
    if (!m_result || m_resultDone)
        return false;
    m_row = mysql_fetch_row(m_result);
    if (m_row) {
        m_lengths = mysql_fetch_lengths(m_result);
        return true;
    }
    m_resultDone = true;
    if (mysql_errno(m_mysql) != 0)
        fail("Unable to fetch data");
    return false;
}

QString MariaDbRows::text(int column) const
{
    const QString value = QString::fromUtf8(m_row[column], qsizetype(m_lengths[column]));
    switch (m_kinds.at(column)) {
    // Without the zeros of ZEROFILL and of the year 0000.
    case Kind::Integer:
        return QString::number(value.toLongLong());
    case Kind::Unsigned:
        return QString::number(value.toULongLong());
    case Kind::Real: {
        bool ok = false;
        const double number = value.toDouble(&ok);
        return ok ? QVariant(number).toString() : QString();
    }
    case Kind::Date:
        return QVariant(QDate::fromString(value, Qt::ISODate)).toString();
    case Kind::DateTime:
        return QVariant(QDateTime::fromString(value, Qt::ISODate)).toString();
    default:
        return value;
    }
}

void MariaDbRows::interrupt()
{
    std::lock_guard lock(m_wakeLock);
    m_interrupted = true;
    if (m_wake >= 0)
        ::shutdown(m_wake, SHUT_RDWR);
}

void MariaDbRows::close()
{
    {
        std::lock_guard lock(m_wakeLock);
        // Freeing a result read only in part would first read the rest of
        // it, however long: the connection is shut instead. It is reset,
        // not closed in order: a server blocked on a full window would
        // otherwise go on waiting to send the rest.
        if (m_wake >= 0 && (m_interrupted || (m_result && !m_resultDone))) {
            const linger reset{1, 0};
            ::setsockopt(m_wake, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::shutdown(m_wake, SHUT_RDWR);
        }
    }
    if (m_result)
        mysql_free_result(m_result);
    m_result = nullptr;
    m_row = nullptr;
    if (m_mysql)
        mysql_close(m_mysql);
    m_mysql = nullptr;
    std::lock_guard lock(m_wakeLock);
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
}

} // namespace qvl
