#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvl::smtp {

// The reply the parser acts on: the last line of the received text.
struct Reply
{
    bool complete = false; // the text ends with CR LF
    int code = 0;          // 0 unless the last line is a final line
    QByteArray line;       // the last line, without CR LF
};

// A line is final when its first blank is its fourth character ("250 ok"),
// not when a hyphen follows the code ("250-ok").
[[nodiscard]] bool isFinalLine(const QByteArray &line);
// Looks at the last line of `buffer` as the reply parser does.
[[nodiscard]] Reply lastReply(const QByteArray &buffer);
// The keywords (upper case, first word of each line) of the EHLO reply that
// ends `buffer`: its continuation lines and its final line.
[[nodiscard]] QStringList ehloKeywords(const QByteArray &buffer);

// A command line may not carry CR, LF or NUL: any of them would let the text
// end the command early and start another one.
[[nodiscard]] bool isSafeCommandText(const QString &text);

// One "*" per character of the password, for the log.
[[nodiscard]] QString maskedPassword(const QString &password);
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

// A received chunk as the connection log shows it.
[[nodiscard]] QString logText(const QByteArray &received);

} // namespace qvl::smtp
