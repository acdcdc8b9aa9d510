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

} // namespace

QString ConnectionLog::formatLine(const QDateTime &when, const QString &text, int connection)
{
    if (connection == -1)
        return text;
    // Six lines or so per message: the prefix is written by hand, not
    // through a chain of appends and numbers that each make a new string.
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    char16_t prefix[24];
    char16_t *o = prefix;
    if (connection >= 0 && connection < 100) {
        *o++ = u'[';
        o = twoDigits(o, connection);
    } else {
        out = QLatin1Char('[') + QStringLiteral("%1").arg(connection, 2, 10, QLatin1Char('0'));
    }
    *o++ = u']';
    *o++ = u' ';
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
    out.reserve(out.size() + (o - prefix) + text.size());
    out.append(reinterpret_cast<const QChar *>(prefix), o - prefix);
    out += text;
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
    out.line = formatLine(now, text, connection);
    m_text += out.line;
    m_lines += int(out.line.count(QLatin1Char('\n')));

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
