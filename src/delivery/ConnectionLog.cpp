#include "delivery/ConnectionLog.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qvl {

namespace {

// Writes n (0..99) as two digits at o.
char16_t *twoDigits(char16_t *o, int n)
{
    *o++ = char16_t(u'0' + n / 10 % 10);
    *o++ = char16_t(u'0' + n % 10);
    return o;
}

// Writes n (1..99) without a leading zero at o.
char16_t *number(char16_t *o, int n)
{
    if (n >= 10)
        *o++ = char16_t(u'0' + n / 10 % 10);
    *o++ = char16_t(u'0' + n % 10);
    return o;
}

// "12/5 09:07:02 ", the time part of a line's prefix, at o (room for 14).
char16_t *writeStamp(char16_t *o, const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    o = number(o, d.month());
    *o++ = u'/';
    o = number(o, d.day());
    *o++ = u' ';
    o = twoDigits(o, t.hour());
    *o++ = u':';
    o = twoDigits(o, t.minute());
    *o++ = u':';
    o = twoDigits(o, t.second());
    *o++ = u' ';
    return o;
}

// The whole prefix, "[07] 12/5 09:07:02 ", at o (room for 24).
char16_t *writePrefix(char16_t *o, const QDateTime &when, int connection)
{
    *o++ = u'[';
    o = twoDigits(o, connection);
    *o++ = u']';
    *o++ = u' ';
    return writeStamp(o, when);
}

// Appends `text` with the prefix of `connection` to `to`. Six lines or so
// per message: the prefix is written by hand, not through a chain of appends
// and numbers that each make a new string.
void appendLine(QString &to, const QDateTime &when, const QString &text, int connection)
{
    if (connection != -1) {
        char16_t prefix[24];
        const char16_t *end = prefix;
        if (connection >= 0 && connection < 100) {
            end = writePrefix(prefix, when, connection);
        } else {
            to += QLatin1Char('[') + QStringLiteral("%1").arg(connection, 2, 10, QLatin1Char('0'))
                  + QLatin1String("] ");
            end = writeStamp(prefix, when);
        }
        to.append(reinterpret_cast<const QChar *>(prefix), end - prefix);
    }
    to += text;
}

} // namespace

QString ConnectionLog::formatLine(const QDateTime &when, const QString &text, int connection)
{
    QString out;
    out.reserve(24 + text.size());
    appendLine(out, when, text, connection);
    return out;
}

QString ConnectionLog::fileName(const QDate &day)
{
    return QStringLiteral("Connection log ") + day.toString(QStringLiteral("yyyy-MM-dd"));
}

ConnectionLog::Appended ConnectionLog::append(const QString &text, int connection, bool toFile,
                                              const QString &folder)
{
    Appended out;
    // Several lines per message: the cached local time, not a zone lookup each.
    const QDateTime now = Clock::localNow();
    // Written straight into the field's text: most lines are shown only
    // there and in the window, and a string of their own would be one more
    // copy of every line.
    const qsizetype start = m_text.size();
    appendLine(m_text, now, text, connection);
    out.line = QStringView(m_text).sliced(start);
    m_lines += int(text.count(QLatin1Char('\n')));

    bool written = false;
    QString path;
    if (toFile && !folder.isEmpty() && QFileInfo(folder).isDir()) {
        path = QDir(folder).filePath(fileName(now.date()));
        // Opened and closed for every line, so a crash loses nothing.
        QFile f(path);
        // Owner-only: the log names the account, the server and every
        // recipient. A day's file made by an older version is narrowed once.
        constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (f.open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly)) {
            if (path != m_ownerOnlyPath) {
                f.setPermissions(ownerOnly);
                m_ownerOnlyPath = path;
            }
            written = f.write(out.line.toUtf8()) >= 0;
            f.close();
        }
    }

    if (m_lines > kMaxLines && connection != -1) {
        out.line = {};
        clear();
        out.cleared = true;
        if (toFile) {
            out.note = written ? QStringLiteral("[Prior log entries has been saved to file named \"%1\"]")
                                     .arg(QFileInfo(path).fileName())
                               : QStringLiteral("[Connection log only keeps track of the last 500 transaction lines]");
            out.note += QStringLiteral("\n\n");
            m_text = out.note;
            m_lines = 2;
        }
    }
    return out;
}

void ConnectionLog::clear()
{
    m_text.clear();
    m_lines = 0;
}

} // namespace qvl
