#include "mime/HeaderCreate.h"

#include "mime/Encoders.h"
#include "mime/EncodingState.h"
#include "mime/ListHeaders.h"
#include "platform/Clock.h"

#include <cstring>

namespace qvl {

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");

// Whether the block already has a line of that name (the first line, the
// date, is never one of those looked for).
bool hasLine(const QByteArray &header, const char *name)
{
    // ASCII case is ignored, as QByteArray::toLower folds it.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    const qsizetype n = qsizetype(std::strlen(name));
    for (qsizetype at = header.indexOf("\r\n"); at >= 0; at = header.indexOf("\r\n", at + 1)) {
        const qsizetype start = at + 2;
        if (header.size() - start < n)
            return false;
        qsizetype i = 0;
        while (i < n && lower(header.at(start + i)) == lower(name[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

constexpr qsizetype kFoldAt = 78;   // lines are kept to this where blanks allow
constexpr qsizetype kLongestLine = 998; // and never longer than this

// A value written as it is (not as encoded words) folded at its blanks, so
// that a long subject or tag value does not make one endless line. A run
// without blanks longer than a line may be is broken too: the reader then
// sees a blank there, which is better than a line servers cut or refuse.
QByteArray folded(const QByteArray &value, qsizetype lineUsed)
{
    if (lineUsed + value.size() <= kFoldAt || value.contains("=?") || value.contains('\n'))
        return value;
    QByteArray out;
    qsizetype line = lineUsed;
    const QList<QByteArray> words = value.split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        QByteArray word = words.at(i);
        if (i > 0) {
            if (line > 1 && line + 1 + word.size() > kFoldAt) {
                out += "\r\n";
                line = 0;
            }
            out += ' ';
            ++line;
        }
        while (line + word.size() > kLongestLine) {
            const qsizetype take = qMax<qsizetype>(kLongestLine - line - 100, 1);
            out += word.left(take) + "\r\n ";
            word = word.mid(take);
            line = 1;
        }
        out += word;
        line += word.size();
    }
    return out;
}

// The length of the last line of a folded value.
qsizetype lastLineLength(const QByteArray &s)
{
    const qsizetype nl = s.lastIndexOf('\n');
    return nl < 0 ? s.size() : s.size() - nl - 1;
}

// A display name as an address header carries it: what the character set's
// encoder gives (an encoded word when it must encode), and an ASCII name left
// as it is quoted when it holds a character that means something in an
// address ("Acme Sales: Team" would otherwise read as a group).
QByteArray displayName(const QString &name, const EncodingState &enc, int lineUsed)
{
    const QByteArray encoded = enc.IsoQuotedPrintableEncode(name, false, lineUsed);
    if (encoded.startsWith("=?"))
        return encoded;
    static constexpr QLatin1StringView kSpecials("()<>[]:;@\\,.\"");
    bool special = false;
    for (QChar c : name)
        special = special || kSpecials.contains(c);
    if (!special)
        return encoded;
    QByteArray quoted = "\"";
    for (char c : encoded) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The column after `written`, which follows `lineUsed` characters on its
// first line.
qsizetype columnAfter(const QByteArray &written, qsizetype lineUsed)
{
    return written.contains('\n') ? lastLineLength(written) : lineUsed + written.size();
}

// A display name followed by its address: on the same line, or on a folded
// line of its own when an encoded name leaves no room for it. `lineUsed`:
// what stands on the line before the name.
QByteArray nameAndAddress(const QByteArray &name, const QString &address, qsizetype lineUsed)
{
    const QByteArray addr = "<" + address.toUtf8() + ">";
    if (name.isEmpty())
        return addr;
    if (name.contains("=?") && columnAfter(name, lineUsed) + 1 + addr.size() > EncodingState::kMaxEncodedLine)
        return name + "\r\n " + addr;
    return name + " " + addr;
}

bool isPrintableAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// A name given in quotes ("Sales, Tokyo") without them.
QString unquoted(QString name)
{
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
        name = name.mid(1, name.size() - 2);
        name.replace(QLatin1String("\\\""), QLatin1String("\""));
        name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
    return name;
}

// The value of a header naming addresses ("Name <a@b>, c@d"): each display
// name is encoded or quoted on its own, each address stays as written, so a
// reader finds every mailbox. A piece that is not an address keeps the
// encoding of a plain text value.
QByteArray addressList(const QString &value, const EncodingState &enc, int lineUsed)
{
    QStringList pieces;
    QString piece;
    bool inQuotes = false;
    bool inAngle = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && inQuotes && i + 1 < value.size()) {
            piece += c;
            piece += value.at(++i);
            continue;
        }
        if (c == u'"' && !inAngle)
            inQuotes = !inQuotes;
        else if (c == u'<' && !inQuotes)
            inAngle = true;
        else if (c == u'>' && !inQuotes)
            inAngle = false;
        if (c == u',' && !inQuotes && !inAngle) {
            pieces << piece;
            piece.clear();
            continue;
        }
        piece += c;
    }
    pieces << piece;
    // One mailbox after another, each on the line that has room for it: a
    // list of any length stays within the line lengths mail allows.
    const auto mailbox = [&](const QString &p, qsizetype used) -> QByteArray {
        const qsizetype lt = p.lastIndexOf(u'<');
        if (lt >= 0 && p.endsWith(u'>')) {
            const QString name = unquoted(p.left(lt).trimmed());
            return nameAndAddress(displayName(name, enc, int(used)), p.mid(lt + 1, p.size() - lt - 2), used);
        }
        if (p.contains(u'@') && !p.contains(u' ') && isPrintableAscii(p))
            return p.toLatin1();
        return enc.IsoQuotedPrintableEncode(p, false, int(used));
    };
    const auto firstLine = [](const QByteArray &b) {
        const qsizetype nl = b.indexOf('\r');
        return nl < 0 ? b.size() : nl;
    };
    QByteArray out;
    for (const QString &raw : std::as_const(pieces)) {
        const QString p = raw.trimmed();
        if (p.isEmpty())
            continue;
        if (out.isEmpty()) {
            out = mailbox(p, lineUsed);
            continue;
        }
        const qsizetype used = columnAfter(out, lineUsed) + 2;
        QByteArray item = mailbox(p, used);
        if (used + firstLine(item) > 78) {
            out += ",\r\n ";
            item = mailbox(p, 1);
        } else {
            out += ", ";
        }
        out += item;
    }
    return out;
}

bool isAddressHeader(const QString &name)
{
    static const QStringList names{QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Cc"),
                                   QStringLiteral("Bcc"), QStringLiteral("Reply-To"), QStringLiteral("Sender")};
    for (const QString &n : names)
        if (name.trimmed().compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
// The list headers of one recipient. A name the custom headers give
// already is theirs. Addresses that fail the checks of the run's start are
// left out rather than written broken.
QByteArray listHeaderLines(const HeaderInputs &in, const QByteArray &header, const EncodingState &enc,
                           const std::function<QString(const QString &)> &tags)
{
    QByteArray out;
    const ListHeaderSettings &s = in.listHeaders;
    if (s.unsubscribeOn() && !hasLine(header, "List-Unsubscribe: ")) {
        const ListHeaders::Addresses a = ListHeaders::addresses(s, tags);
        if (ListHeaders::problem(a).isEmpty()) {
            QByteArray line = "List-Unsubscribe: ";
            qsizetype used = line.size();
            bool first = true;
            for (const QString &address : {a.mailto, a.web}) {
                if (address.isEmpty())
                    continue;
                const QByteArray uri = "<" + address.toLatin1() + ">";
                if (!first) {
                    const bool fold = used + 2 + uri.size() > kFoldAt;
                    line += fold ? ",\r\n " : ", ";
                    used = fold ? 1 : used + 2;
                }
                first = false;
                line += uri;
                used += uri.size();
            }
            out += line + crlf;
            if (ListHeaders::oneClick(a))
                out += "List-Unsubscribe-Post: List-Unsubscribe=One-Click" + crlf;
        }
    }
    const QString name = headerSafe(s.listName).trimmed();
    if (!name.isEmpty() && !hasLine(header, "List-Id: ")) {
        const QByteArray id = ListHeaders::listId(name, headerSafe(in.fromAddress));
        out += "List-Id: " + nameAndAddress(displayName(name, enc, 9), QString::fromLatin1(id), 9) + crlf;
    }
    return out;
}

} // namespace

QString headerSafe(const QString &value)
{
    // Most values hold nothing to change and are returned as they are.
    bool clean = true;
    for (QChar c : value)
        if (c == u'\r' || c == u'\n' || c.unicode() == 0) {
            clean = false;
            break;
        }
    if (clean)
        return value;
    QString out;
    out.reserve(value.size());
    bool inBreak = false;
    for (QChar c : value) {
        if (c == u'\r' || c == u'\n') {
            if (!inBreak)
                out += QLatin1Char(' ');
            inBreak = true;
            continue;
        }
        inBreak = false;
        if (c.unicode() != 0)
            out += c;
    }
    return out;
}

QByteArray Header_Create(const HeaderInputs &in, const EncodingState &enc)
{
    const auto tags = [&](const QString &s) { return in.processTags ? in.processTags(s) : s; };
    const auto select = [&](const QString &s) { return in.selectText ? in.selectText(s) : s; };

    QByteArray mHeader;
    mHeader.reserve(1024);
    // The local offset is looked up once a second, not once a message.
    const QDateTime now = in.now.isValid() ? in.now : Clock::localNow();
    mHeader += "Date: " + Date_EncodeInternetDate(now).toLatin1() + crlf;
    mHeader += "Mime-version: 1.0" + crlf;

    const QString subject = headerSafe(select(tags(headerSafe(in.subject))));
    mHeader += "Subject: " + folded(enc.IsoQuotedPrintableEncode(subject, false, 9), 9) + crlf;

    const auto customPass = [&](bool xHeaders) {
        for (const CustomHeaderRow &row : in.customHeaders) {
            const QString name = headerSafe(row.name);
            if (name.trimmed().isEmpty())
                continue;
            if (name.startsWith(QLatin1String("X-"), Qt::CaseInsensitive) != xHeaders)
                continue;
            const QString v = headerSafe(tags(row.value.trimmed())).trimmed();
            if (v.isEmpty())
                continue;
            const QByteArray n = name.toUtf8();
            const int used = int(n.size()) + 2;
            mHeader += n + ": "
                       + (isAddressHeader(name) ? addressList(v, enc, used)
                                                : folded(enc.IsoQuotedPrintableEncode(v, false, used), used))
                       + crlf;
        }
    };
    customPass(false);

    if (!hasLine(mHeader, "From: ")) {
        QString name = headerSafe(in.fromName).trimmed();
        name.replace(QLatin1Char(','), QLatin1Char(' '));
        mHeader += "From: " + nameAndAddress(displayName(name, enc, 6), headerSafe(in.fromAddress), 6)
                   + crlf;
    }

    if (in.personalised) {
        QString f1 = headerSafe(in.entrySurname).trimmed();
        QString f4 = headerSafe(in.entryGivenName).trimmed();
        f1.replace(QLatin1Char(','), QLatin1Char(' '));
        f4.replace(QLatin1Char(','), QLatin1Char(' '));
        const QString name = QString(f1 + QLatin1Char(' ') + f4).trimmed();
        mHeader += "To: " + nameAndAddress(displayName(name, enc, 4), headerSafe(in.entryAddress), 4)
                   + crlf;
    } else if (!in.defaultToHeader.isEmpty()) {
        const QString text = headerSafe(in.defaultToHeader);
        const QByteArray v = enc.IsoQuotedPrintableEncode(text, false, 4);
        // An encoded word must stand apart from the ":" that follows it.
        if (!text.contains(QLatin1Char('@')) || text.startsWith(QLatin1Char('@')))
            mHeader += "To: " + v + (v.contains("=?") ? " :;" : ":;") + crlf;
        else
            // A default To holding an address: the address itself must stay
            // readable, so only a display name in front of it is encoded.
            mHeader += "To: " + addressList(text, enc, 4) + crlf;
    } else {
        mHeader += "To: Undisclosed-Recipients:;" + crlf;
    }

    const QString messageId = headerSafe(in.messageId);
    if (!messageId.isEmpty())
        mHeader += "Message-Id: " + messageId.toUtf8() + crlf;

    if (in.returnReceipt)
        mHeader += "Disposition-Notification-To: <" + headerSafe(in.fromAddress).toUtf8() + ">"
                   + crlf;

    const QString replyTo = headerSafe(in.replyTo);
    if (!replyTo.isEmpty() && !hasLine(mHeader, "Reply-To: "))
        mHeader += "Reply-To: " + addressList(replyTo, enc, 10) + crlf;

    if (!in.listHeaders.isEmpty())
        mHeader += listHeaderLines(in, mHeader, enc, tags);

    customPass(true);

    if (in.priorityIndex != 2 && !hasLine(mHeader, "X-Priority: "))
        mHeader += "X-Priority: " + QByteArray::number(in.priorityIndex + 1) + crlf;

    return mHeader;
}

} // namespace qvl
