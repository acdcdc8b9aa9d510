#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace qvl::pop3 {

// What the first word of a reply line says.
enum class ReplyKind { Ok, Err, Other };

[[nodiscard]] ReplyKind replyKind(const QByteArray &line);

// Takes the first complete line (without its CR LF) off the front of
// `buffer`; none while the buffer holds no CR LF.
[[nodiscard]] std::optional<QByteArray> takeLine(QByteArray &buffer);

// Takes a whole multi-line answer (CAPA) off the front of `buffer`: the
// lines after its status line up to the terminating ".", un-stuffed. None
// while the terminator has not arrived.
[[nodiscard]] std::optional<QByteArrayList> takeMultiLine(QByteArray &buffer);

// The APOP timestamp of a greeting: "<" + what stands between its first "<"
// and the next ">" + ">"; none when the greeting carries no such pair with
// something in it.
[[nodiscard]] std::optional<QByteArray> greetingTimestamp(const QByteArray &greeting);

// MD5 of `text` as 32 lower-case hexadecimal digits.
[[nodiscard]] QByteArray md5Hex(const QByteArray &text);
// The APOP digest: MD5 of the timestamp (brackets included) followed by the
// password.
[[nodiscard]] QByteArray apopDigest(const QByteArray &timestamp, const QString &password);

// Whether a CAPA answer offers STLS.
[[nodiscard]] bool offersStls(const QByteArrayList &capabilities);

// A command line with its CR LF; none when an argument would break the line
// (CR, LF or NUL) or the user name holds a blank APOP could not carry.
[[nodiscard]] std::optional<QByteArray> userCommand(const QString &user);
[[nodiscard]] std::optional<QByteArray> passCommand(const QString &password);
[[nodiscard]] std::optional<QByteArray> apopCommand(const QString &user, const QByteArray &digest);
[[nodiscard]] QByteArray command(const char *verb);

// The POP host of a host text "host[:port]": the port written after ":"
// when it is not 0, otherwise 995 with a secure choice, 110 without.
struct Endpoint
{
    QString host;
    quint16 port = 110;
};
[[nodiscard]] Endpoint endpoint(const QString &hostText, bool secure);

} // namespace qvl::pop3
