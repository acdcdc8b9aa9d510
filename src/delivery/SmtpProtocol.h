#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvl::smtp {

// One reply of the server: its lines, the last one final.
struct Reply
{
    int code = 0;         // 0 unless the final line starts with a number
    QByteArray line;      // the final line, without CR LF
    QByteArrayList lines; // every line of the reply, the final one last
};

// A line is final when its first blank is its fourth character ("250 ok"),
// not when a hyphen follows the code ("250-ok").
[[nodiscard]] bool isFinalLine(const QByteArray &line);

// Cuts what the server sends into replies, in the order received, however
// it arrives: a reply in many pieces, several replies in one. What no reply
// needs is refused instead of kept: a line longer than kMaxLine bytes, or a
// reply of more than kMaxLines lines, stops the reader for good.
class ReplyReader
{
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;
    static constexpr int kMaxLines = 1000;
    enum class Fault { None, LineTooLong, TooManyLines };

    void append(const QByteArray &data);
    // The next complete reply; false when none is complete yet, or after a
    // fault.
    [[nodiscard]] bool next(Reply &out);
    [[nodiscard]] Fault fault() const { return m_fault; }
    // The start of the line that caused the fault, for the log.
    [[nodiscard]] const QByteArray &faultSample() const { return m_sample; }
    // Bytes received and not yet part of a reply.
    [[nodiscard]] qsizetype size() const { return m_buffer.size() - m_start; }
    // Drops what was read; a fault stays (a new reader starts afresh).
    void clear();

private:
    void setFault(Fault f, const QByteArray &line);

    QByteArray m_buffer;
    qsizetype m_start = 0; // where the first unread line begins
    qsizetype m_scan = 0;  // no CR LF before this position after m_start
    QByteArrayList m_lines;
    Fault m_fault = Fault::None;
    QByteArray m_sample;
};

// The keywords (upper case, first word of each line) of an EHLO reply.
[[nodiscard]] QStringList ehloKeywords(const QByteArrayList &lines);

// A command line may not carry CR, LF or NUL: any of them would let the text
// end the command early and start another one.
[[nodiscard]] bool isSafeCommandText(const QString &text);

// Whether `address` can stand between the brackets of MAIL FROM or RCPT TO
// as one mailbox and nothing else: a local part (dot-atom characters, or a
// quoted string) of at most 64 octets, "@", a domain or address literal, at
// most 254 octets in all, ASCII only. Dots are not checked for position:
// many Japanese mobile addresses have two in a row or one before the "@",
// and their servers take them.
[[nodiscard]] bool isEnvelopeAddress(const QString &address);

// What the log shows for a secret, whatever its length.
[[nodiscard]] QString maskedSecret();
// Base64 of NUL user NUL password, one line.
[[nodiscard]] QByteArray authPlainArgument(const QString &user, const QString &password);

enum class LoginPrompt { Username, Password, Other };
// What an AUTH LOGIN challenge (Base64) asks for.
[[nodiscard]] LoginPrompt loginPrompt(const QByteArray &challengeBase64);

// HMAC-MD5 (block 64 bytes, keys longer than the block hashed first).
[[nodiscard]] QByteArray hmacMd5(const QByteArray &key, const QByteArray &message);
// The CRAM-MD5 response: Base64 of user, blank, lower-case hex digest.
[[nodiscard]] QByteArray cramMd5Response(const QString &user, const QString &password,
                                         const QByteArray &challengeBase64);

// The part after the first "@", or "".
[[nodiscard]] QString domainOf(const QString &address);
// The name sent with HELO/EHLO: the configured host name, else the sender's
// domain.
[[nodiscard]] QString heloHost(const QString &configuredHost, const QString &senderEmail);

// "<" month day hour minute "." eight letters A..Y "@" sender domain ">";
// `letter` returns 0..24 for each letter.
[[nodiscard]] QString messageId(const QDateTime &localNow, const QString &senderEmail,
                                const std::function<int()> &letter);

// A received reply as the connection log shows it: its lines, each cut at
// kMaxLoggedLine characters, each ended by a line end.
[[nodiscard]] QString logText(const QByteArrayList &lines);
inline constexpr qsizetype kMaxLoggedLine = 1000;

} // namespace qvl::smtp
