/*
 * Holds the SMTP pieces that need no socket: the reader that cuts received bytes into replies,
 * checks on command text and envelope addresses, the AUTH PLAIN, LOGIN and CRAM-MD5 computations,
 * and the Message-Id and HELO name. ReplyReader keeps one growing buffer, with a start index for
 * the first unread line and a scan index before which no line end can be found, so each byte is
 * searched about once however small the pieces it arrives in. A fault empties the buffer, and from
 * then on append stores nothing and next returns false.
 */
#include "delivery/SmtpProtocol.h"

#include <QCryptographicHash>

namespace qvl::smtp {

bool isFinalLine(const QByteArray &line)
{
    return line.indexOf(' ') == 3;
}

void ReplyReader::append(const QByteArray &data)
{
    // After a fault nothing is stored, so a server that keeps sending cannot make the buffer grow.
    if (m_fault == Fault::None)
        m_buffer += data;
}

void ReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_scan = 0;
    m_lines.clear();
}

void ReplyReader::setFault(Fault f, const QByteArray &line)
{
    m_fault = f;
    m_sample = line.left(200);
    // The sample is copied before clear, because line can be the last entry of m_lines, which
    // clear empties.
    clear();
}

bool ReplyReader::next(Reply &out)
{
    while (m_fault == Fault::None) {
        // Searching from m_scan skips text already known to hold no line end: if "250 o" came
        // first and "k\r\n" later, the second search starts at the "o" rather than at the "2".
        const qsizetype eol = m_buffer.indexOf("\r\n", qMax(m_start, m_scan));
        if (eol < 0) {
            // A CR at the very end may be the first half of a line end.
            m_scan = qMax(m_start, m_buffer.size() - 1);
            // The limit is also checked on the unfinished line, so a server that sends without
            // ever ending a line faults once that line passes kMaxLine.
            if (m_buffer.size() - m_start > kMaxLine)
                setFault(Fault::LineTooLong, m_buffer.mid(m_start, 200));
            return false;
        }
        QByteArray line = m_buffer.mid(m_start, eol - m_start);
        m_start = eol + 2;
        m_scan = m_start;
        if (line.size() > kMaxLine) {
            setFault(Fault::LineTooLong, line);
            return false;
        }
        m_lines.append(std::move(line));
        if (m_lines.size() > kMaxLines) {
            setFault(Fault::TooManyLines, m_lines.constLast());
            return false;
        }
        // Continuation lines wait in m_lines until a final line arrives, so a reply split over
        // many appends comes back whole.
        if (!isFinalLine(m_lines.constLast()))
            continue;
        out.lines.swap(m_lines);
        m_lines.clear();
        out.line = out.lines.constLast();
        bool ok = false;
        const int code = out.line.left(3).toInt(&ok);
        out.code = ok && code > 0 ? code : 0;
        // When everything read has been used, the buffer starts again empty; otherwise the used
        // front is kept until 4096 bytes of it pile up, so remove copies the leftover only rarely.
        if (m_start == m_buffer.size()) {
            m_buffer.clear();
            m_start = 0;
            m_scan = 0;
        } else if (m_start >= 4096) {
            // A server that always leaves a piece of its next reply behind
            // must not make the read text pile up.
            m_buffer.remove(0, m_start);
            m_scan -= m_start;
            m_start = 0;
        }
        return true;
    }
    return false;
}

QStringList ehloKeywords(const QByteArrayList &lines)
{
    QStringList out;
    for (const QByteArray &line : lines) {
        // mid(4) skips the code and the character after it, so "250-SIZE 1000" gives "SIZE" and
        // "250 auth login" gives "AUTH".
        const QByteArray rest = line.mid(4).trimmed();
        const qsizetype blank = rest.indexOf(' ');
        out.append(QString::fromLatin1(blank < 0 ? rest : rest.left(blank)).toUpper());
    }
    return out;
}

bool isSafeCommandText(const QString &text)
{
    for (QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return false;
    }
    return true;
}

namespace {

bool isAtext(char16_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QLatin1StringView("!#$%&'*+-/=?^_`{|}~").contains(QChar(c));
}

bool isLetDig(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters, digits and hyphens between dots, no label empty, none starting
// or ending with a hyphen, none over 63 octets.
bool isDomain(QStringView d)
{
    if (d.isEmpty())
        return false;
    // tokenize keeps empty parts here, so "a..b" or a trailing dot produces an empty label and the
    // domain fails.
    for (QStringView label : d.tokenize(u'.')) {
        if (label.isEmpty() || label.size() > 63 || !isLetDig(label.front().unicode())
            || !isLetDig(label.back().unicode()))
            return false;
        for (QChar c : label) {
            if (!isLetDig(c.unicode()) && c != u'-')
                return false;
        }
    }
    return true;
}

// "[" printable ASCII but "[", "]" and "\" "]": an IPv4 or tagged address.
bool isAddressLiteral(QStringView d)
{
    if (d.size() < 3 || d.front() != u'[' || d.back() != u']')
        return false;
    for (QChar c : d.mid(1, d.size() - 2)) {
        const char16_t u = c.unicode();
        if (u < 33 || u > 126 || u == '[' || u == ']' || u == '\\')
            return false;
    }
    return true;
}

} // namespace

bool isEnvelopeAddress(const QString &address)
{
    // Every character must be at most 126, so the size checks count octets as well as characters.
    if (address.isEmpty() || address.size() > 254)
        return false;
    for (QChar c : address) {
        if (c.unicode() > 126)
            return false;
    }
    qsizetype at = -1;
    if (address.front() == u'"') {
        // Quoted string: qtext or backslash pairs, then the closing quote and "@".
        qsizetype i = 1;
        for (; i < address.size(); ++i) {
            const char16_t u = address.at(i).unicode();
            if (u == '\\') {
                // A backslash must be followed by a character that is not a control character; the
                // pair is skipped, so an escaped quote does not end the string.
                if (++i >= address.size() || address.at(i).unicode() < 32)
                    return false;
                continue;
            }
            if (u == '"')
                break;
            if (u < 32)
                return false;
        }
        // Without a closing quote the loop runs to the end of the text and this check fails; after
        // the quote the "@" must come at once.
        if (i + 1 >= address.size() || address.at(i + 1) != u'@')
            return false;
        at = i + 1;
    } else {
        at = address.indexOf(u'@');
        if (at <= 0)
            return false;
        for (qsizetype i = 0; i < at; ++i) {
            const QChar c = address.at(i);
            if (c != u'.' && !isAtext(c.unicode()))
                return false;
        }
    }
    if (at > 64)
        return false;
    const QStringView domain = QStringView(address).mid(at + 1);
    return isDomain(domain) || isAddressLiteral(domain);
}

QString maskedSecret()
{
    return QStringLiteral("********");
}

QByteArray authPlainArgument(const QString &user, const QString &password)
{
    QByteArray raw;
    // With user "a" and password "b" the bytes are 00 61 00 62, sent as "AGEAYg=="; the empty part
    // before the first NUL names no separate identity to act as.
    raw += '\0';
    raw += user.toUtf8();
    raw += '\0';
    raw += password.toUtf8();
    return raw.toBase64();
}

LoginPrompt loginPrompt(const QByteArray &challengeBase64)
{
    const QString text =
        QString::fromUtf8(QByteArray::fromBase64(challengeBase64.trimmed())).toLower();
    // Most servers say "Username:"; some spell it "User Name".
    if (text.contains(QLatin1String("username")) || text.contains(QLatin1String("user name")))
        return LoginPrompt::Username;
    if (text.contains(QLatin1String("password")))
        return LoginPrompt::Password;
    return LoginPrompt::Other;
}

QByteArray hmacMd5(const QByteArray &key, const QByteArray &message)
{
    constexpr int block = 64;
    // A key over 64 bytes is replaced by its 16-byte MD5 and then, like any shorter key, padded
    // with zeros to the block size.
    QByteArray k = key.size() > block ? QCryptographicHash::hash(key, QCryptographicHash::Md5) : key;
    k.append(QByteArray(block - k.size(), '\0'));
    QByteArray inner(block, '\0');
    QByteArray outer(block, '\0');
    for (int i = 0; i < block; ++i) {
        inner[i] = char(k.at(i) ^ 0x36);
        outer[i] = char(k.at(i) ^ 0x5C);
    }
    const QByteArray innerHash = QCryptographicHash::hash(QByteArray(inner + message), QCryptographicHash::Md5);
    return QCryptographicHash::hash(QByteArray(outer + innerHash), QCryptographicHash::Md5);
}

QByteArray cramMd5Response(const QString &user, const QString &password,
                           const QByteArray &challengeBase64)
{
    const QByteArray challenge = QByteArray::fromBase64(challengeBase64.trimmed());
    // The password is the HMAC key and the decoded challenge the message; toHex gives the
    // lower-case hex digits that the response carries.
    const QByteArray digest = hmacMd5(password.toUtf8(), challenge).toHex();
    return QByteArray(user.toUtf8() + ' ' + digest).toBase64();
}

QString domainOf(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : address.mid(at + 1);
}

QString heloHost(const QString &configuredHost, const QString &senderEmail)
{
    return configuredHost.isEmpty() ? domainOf(senderEmail) : configuredHost;
}

QString messageId(const QDateTime &localNow, const QString &senderEmail,
                  const std::function<int()> &letter)
{
    // One per message, while the server waits: written into one buffer
    // rather than through four arg() passes that each make a new string.
    const QDate d = localNow.date();
    const QTime t = localNow.time();
    char16_t head[20];
    char16_t *o = head;
    *o++ = u'<';
    // Each number is written without a leading zero: March 14 at 9:05 gives "31495", so the head
    // uses at most 1 + 8 + 1 + 8 = 18 of its 20 places.
    for (int n : {d.month(), d.day(), t.hour(), t.minute()}) {
        if (n >= 10)
            *o++ = char16_t(u'0' + n / 10);
        *o++ = char16_t(u'0' + n % 10);
    }
    *o++ = u'.';
    for (int i = 0; i < 8; ++i)
        *o++ = char16_t(u'A' + qBound(0, letter(), 24));
    const qsizetype at = senderEmail.indexOf(QLatin1Char('@'));
    // A sender without "@" leaves the domain empty, and the id then ends in "@>".
    const QStringView domain = at < 0 ? QStringView() : QStringView(senderEmail).sliced(at + 1);
    QString id;
    id.reserve((o - head) + domain.size() + 2);
    id.append(reinterpret_cast<const QChar *>(head), o - head);
    id += QLatin1Char('@');
    id += domain;
    id += QLatin1Char('>');
    return id;
}

QString logText(const QByteArrayList &lines)
{
    QString text;
    for (const QByteArray &line : lines) {
        if (line.size() > kMaxLoggedLine)
            text += QString::fromUtf8(line.left(kMaxLoggedLine)) + QStringLiteral(" [...]");
        else
            text += QString::fromUtf8(line);
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace qvl::smtp
