#include "delivery/SmtpProtocol.h"

#include <QCryptographicHash>

namespace qvl::smtp {

bool isFinalLine(const QByteArray &line)
{
    return line.indexOf(' ') == 3;
}

Reply lastReply(const QByteArray &buffer)
{
    Reply r;
    if (buffer.isEmpty() || !buffer.endsWith("\r\n"))
        return r;
    r.complete = true;
    const qsizetype end = buffer.size() - 2;
    const qsizetype prev = buffer.lastIndexOf("\r\n", end - 1);
    const qsizetype start = prev < 0 ? 0 : prev + 2;
    r.line = buffer.mid(start, end - start);
    if (isFinalLine(r.line)) {
        bool ok = false;
        const int code = r.line.left(3).toInt(&ok);
        r.code = ok && code > 0 ? code : 0;
    }
    return r;
}

QStringList ehloKeywords(const QByteArray &buffer)
{
    QList<QByteArray> lines = buffer.split('\n');
    QStringList out;
    bool first = true;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() && first)
            continue; // text after the final CR LF
        const bool ok = line.startsWith("250") && line.size() >= 4
                        && (first ? line.at(3) == ' ' : line.at(3) == '-');
        if (!ok)
            break;
        first = false;
        const QByteArray rest = line.mid(4).trimmed();
        const qsizetype blank = rest.indexOf(' ');
        out.prepend(QString::fromLatin1(blank < 0 ? rest : rest.left(blank)).toUpper());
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

QString maskedPassword(const QString &password)
{
    return QString(password.toUcs4().size(), QLatin1Char('*'));
}

QByteArray authPlainArgument(const QString &user, const QString &password)
{
    QByteArray raw;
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
    const QDate d = localNow.date();
    const QTime t = localNow.time();
    QString id = QStringLiteral("<%1%2%3%4.").arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
    for (int i = 0; i < 8; ++i)
        id += QChar(u'A' + qBound(0, letter(), 24));
    return id + QLatin1Char('@') + domainOf(senderEmail) + QLatin1Char('>');
}

QString logText(const QByteArray &received)
{
    QString text = QString::fromUtf8(received);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace qvl::smtp
