/*
 * Helpers for a POP3 client: classifying reply lines, taking lines and multi-line answers off a
 * receive buffer, deriving the APOP digest from the greeting, spotting STLS in a CAPA answer,
 * building command lines and splitting a host text into host and port. The take functions remove
 * bytes from the front of a buffer the caller keeps only once a complete unit is there, and
 * otherwise leave it untouched, so the caller can append what arrives and call again. The command
 * builders refuse any argument smtp::isSafeCommandText rejects.
 */
#include "delivery/Pop3Protocol.h"

#include "delivery/SmtpProtocol.h"

#include <QCryptographicHash>

namespace qvl::pop3 {

ReplyKind replyKind(const QByteArray &line)
{
    // Only the text before the first blank is compared, ignoring case: "+OK" alone counts as Ok,
    // while "+OKAY ready" is Other.
    const qsizetype blank = line.indexOf(' ');
    const QByteArray word = blank < 0 ? line : line.left(blank);
    if (word.compare("+OK", Qt::CaseInsensitive) == 0)
        return ReplyKind::Ok;
    if (word.compare("-ERR", Qt::CaseInsensitive) == 0)
        return ReplyKind::Err;
    return ReplyKind::Other;
}

std::optional<QByteArray> takeLine(QByteArray &buffer)
{
    // A lone LF does not end a line; for "A\r\nB" this returns "A" and leaves "B".
    const qsizetype eol = buffer.indexOf("\r\n");
    if (eol < 0)
        return std::nullopt;
    QByteArray line = buffer.left(eol);
    buffer.remove(0, eol + 2);
    return line;
}

std::optional<QByteArrayList> takeMultiLine(QByteArray &buffer)
{
    QByteArrayList lines;
    qsizetype at = buffer.indexOf("\r\n");
    if (at < 0)
        return std::nullopt;
    // The status line is skipped here but removed only together with the rest once the terminator
    // has arrived, so an early return leaves the buffer as it was and the next call scans it again
    // from the start.
    at += 2; // past the status line
    for (;;) {
        const qsizetype eol = buffer.indexOf("\r\n", at);
        if (eol < 0)
            return std::nullopt;
        const QByteArray line = buffer.mid(at, eol - at);
        at = eol + 2;
        if (line == ".")
            break;
        // Un-stuffing drops one leading dot: "..x" becomes ".x". For "+OK\r\nSTLS\r\n.\r\n" the
        // result is ["STLS"] and the buffer is left empty.
        lines.append(line.startsWith('.') ? line.mid(1) : line);
    }
    buffer.remove(0, at);
    return lines;
}

std::optional<QByteArray> greetingTimestamp(const QByteArray &greeting)
{
    const qsizetype open = greeting.indexOf('<');
    if (open < 0)
        return std::nullopt;
    const qsizetype close = greeting.indexOf('>', open + 1);
    // An empty pair "<>" gives no timestamp; for "+OK ready <1.2@h>" the result is "<1.2@h>",
    // brackets included.
    if (close < 0 || close == open + 1)
        return std::nullopt;
    return greeting.mid(open, close - open + 1);
}

QByteArray md5Hex(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

QByteArray apopDigest(const QByteArray &timestamp, const QString &password)
{
    // The password is appended as UTF-8 bytes after the bracketed timestamp.
    return md5Hex(timestamp + password.toUtf8());
}

bool offersStls(const QByteArrayList &capabilities)
{
    for (const QByteArray &c : capabilities) {
        // Trimming allows surrounding blanks, but a line with further words after STLS does not
        // match.
        if (c.trimmed().compare("STLS", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray command(const char *verb)
{
    return QByteArray(verb) + "\r\n";
}

std::optional<QByteArray> userCommand(const QString &user)
{
    if (!smtp::isSafeCommandText(user))
        return std::nullopt;
    // Unlike the APOP form, a blank inside the name is allowed here.
    return "USER " + user.toUtf8() + "\r\n";
}

std::optional<QByteArray> passCommand(const QString &password)
{
    if (!smtp::isSafeCommandText(password))
        return std::nullopt;
    return "PASS " + password.toUtf8() + "\r\n";
}

std::optional<QByteArray> apopCommand(const QString &user, const QByteArray &digest)
{
    // APOP separates its two arguments by a blank: a user name with one
    // would shift the digest into the name.
    if (!smtp::isSafeCommandText(user) || user.contains(QLatin1Char(' ')))
        return std::nullopt;
    return "APOP " + user.toUtf8() + ' ' + digest + "\r\n";
}

Endpoint endpoint(const QString &hostText, bool secure)
{
    const QString text = hostText.trimmed();
    Endpoint e;
    e.host = text.section(QLatin1Char(':'), 0, 0);
    // Anything after a second ":" is ignored, and a missing or non-numeric port reads as 0.
    // "pop.x:1100" gives 1100; "pop.x:0" or "pop.x" gives 995 when secure and 110 otherwise.
    const int port = text.section(QLatin1Char(':'), 1, 1).toInt();
    if (port > 0 && port <= 65535)
        e.port = quint16(port);
    else
        e.port = secure ? 995 : 110;
    return e;
}

} // namespace qvl::pop3
