/*
 * Turns vCard text into Cards of decoded Properties. parse walks the bytes with nextLine, splits
 * each line's name from its value with valueColon, and reads encoding and charset with readParams.
 * It then joins folded and soft-broken lines, undoes quoted-printable or base64, and converts the
 * bytes to Unicode. An END:VCARD line closes the current card, and properties after the last one
 * form one more card. defaultCharsetOf chooses a set that callers can pass to parse, and unescape
 * works on single components.
 */
#include "platform/VCard.h"

#include "platform/Charset.h"
#include "platform/QuotedPrintable.h"

#include <QByteArrayView>

namespace qvl::VCard {

namespace {

// The next physical line of `bytes` from `pos` (CR LF, LF or CR ends it).
QByteArrayView nextLine(QByteArrayView bytes, qsizetype &pos)
{
    const qsizetype start = pos;
    qsizetype i = start;
    while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r')
        ++i;
    const QByteArrayView line = bytes.sliced(start, i - start);
    // CR LF counts as one line end, and a lone CR or LF as another; at the end of the bytes pos
    // stays at the size.
    if (i < bytes.size() && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
        i += 2;
    else if (i < bytes.size())
        ++i;
    pos = i;
    return line;
}

bool startsFolded(QByteArrayView bytes, qsizetype pos)
{
    return pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t');
}

// The position of the ":" that ends the name and parameters, outside quoted
// parameter values; -1 when the line has none.
qsizetype valueColon(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // Quotes toggle, so in X-LABEL="a:b":c the colon inside the quotes does not end the name.
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

struct Params
{
    bool quotedPrintable = false;
    bool base64 = false;
    QByteArray charset;
};

Params readParams(QByteArrayView params)
{
    Params p;
    for (const QByteArray &raw : params.toByteArray().split(';')) {
        // The text is upper-cased only for comparing; a CHARSET value is taken again from raw
        // below so that its case is kept.
        const QByteArray item = raw.trimmed().toUpper();
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? QByteArray() : item.left(eq).trimmed();
        QByteArray value = (eq < 0 ? item : item.mid(eq + 1)).trimmed();
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        // A parameter without "=" has an empty key: a bare QUOTED-PRINTABLE counts, but a bare
        // BASE64 or B does not.
        if (key.isEmpty() || key == "ENCODING") {
            if (value == "QUOTED-PRINTABLE")
                p.quotedPrintable = true;
            else if (key == "ENCODING" && (value == "B" || value == "BASE64"))
                p.base64 = true;
        } else if (key == "CHARSET") {
            // eq is also the right position in raw.trimmed(), because upper-casing keeps the
            // length.
            p.charset = raw.trimmed().mid(eq + 1).trimmed();
            if (p.charset.startsWith('"') && p.charset.endsWith('"') && p.charset.size() >= 2)
                p.charset = p.charset.mid(1, p.charset.size() - 2);
        }
    }
    return p;
}

} // namespace

const Property *Card::first(const char *name) const
{
    // Names are stored upper case, so a caller must pass "EMAIL", not "email".
    for (const Property &p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

QByteArray defaultCharsetOf(const QByteArray &bytes)
{
    // Invalid UTF-8 does not survive the round trip unchanged, so any difference rules UTF-8 out.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        return QByteArrayLiteral("UTF-8");
    const QByteArray guess = Charset::guessJapanese(bytes);
    return guess.isEmpty() ? QByteArrayLiteral("windows-1252") : guess;
}

QString unescape(const QString &component)
{
    QString out;
    out.reserve(component.size());
    for (qsizetype i = 0; i < component.size(); ++i) {
        const QChar c = component.at(i);
        if (c == u'\\' && i + 1 < component.size()) {
            const QChar n = component.at(++i);
            // "\n" or "\N" becomes a line break and any other escaped character stands for itself.
            // A backslash at the very end is kept.
            out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
        } else {
            out += c;
        }
    }
    return out;
}

QList<Card> parse(const QByteArray &bytes, const QByteArray &defaultCharset, const QList<QByteArray> &wanted)
{
    QList<Card> cards;
    Card card;
    bool open = false; // the current card holds something
    const QByteArrayView all(bytes);
    qsizetype pos = 0;
    while (pos < all.size()) {
        const QByteArrayView first = nextLine(all, pos);
        const qsizetype colon = valueColon(first);
        QByteArrayView head = colon < 0 ? first : first.first(colon);
        const qsizetype semi = head.indexOf(';');
        // "item1.EMAIL;TYPE=work" gives "ITEM1.EMAIL", and the group is then cut to "EMAIL".
        QByteArray name = (semi < 0 ? head : head.first(semi)).trimmed().toByteArray().toUpper();
        if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
            name = name.mid(dot + 1);
        // Lines without a colon are skipped. END is kept even when it is not wanted, so filtering
        // does not merge cards.
        const bool keep = colon >= 0 && (wanted.isEmpty() || wanted.contains(name) || name == "END");
        if (!keep) {
            // Folded lines of a property not read (a photo's base64) are
            // passed over without being joined.
            while (startsFolded(all, pos))
                nextLine(all, pos);
            continue;
        }
        const QByteArrayView paramText = semi < 0 ? QByteArrayView() : head.sliced(semi + 1);
        const Params params = readParams(paramText);
        QByteArray value = first.sliced(colon + 1).toByteArray();
        for (;;) {
            if (startsFolded(all, pos)) {
                // sliced(1) drops only the one blank or tab that marks the fold.
                value += nextLine(all, pos).sliced(1);
            } else if (params.quotedPrintable && value.endsWith('=') && pos < all.size()) {
                // A soft line break: the value goes on on the next line.
                value.chop(1);
                // Here the next line is joined whether or not it starts with a blank.
                value += nextLine(all, pos);
            } else {
                break;
            }
        }
        // A BEGIN line is stored like any other property when all properties are wanted. Only
        // END:VCARD ends a card, even an empty one.
        if (name == "END" && value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0) {
            cards.append(std::move(card));
            card = {};
            open = false;
            continue;
        }
        if (params.quotedPrintable)
            value = quotedPrintableDecode(value);
        else if (params.base64)
            value = QByteArray::fromBase64(value);
        // An unknown CHARSET value falls back to defaultCharset below, as does a value with no
        // CHARSET parameter.
        QByteArray charset = params.charset.isEmpty() ? defaultCharset : params.charset;
        // Phones label code page 932 (NEC and IBM kanji, the Windows
        // tilde) as plain Shift_JIS.
        if (charset.compare("SHIFT_JIS", Qt::CaseInsensitive) == 0 ||
            charset.compare("SJIS", Qt::CaseInsensitive) == 0 ||
            charset.compare("X-SJIS", Qt::CaseInsensitive) == 0)
            charset = Charset::kLegacySystem;
        if (!Charset::isKnown(charset.constData()))
            charset = defaultCharset;
        Property p;
        p.name = std::move(name);
        p.params = paramText.toByteArray();
        p.value = Charset::toUnicode(value, charset.constData());
        card.properties.append(std::move(p));
        open = true;
    }
    // Properties after the last END:VCARD, or from a text without one, still form a card.
    if (open)
        cards.append(std::move(card));
    return cards;
}

} // namespace qvl::VCard
