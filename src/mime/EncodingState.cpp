#include "mime/EncodingState.h"

#include "mime/CharacterSets.h"
#include "platform/Charset.h"

#include <QTextBoundaryFinder>

#include <cstring>

namespace qvl {

namespace {
const char kHex[] = "0123456789ABCDEF";

bool isPlainAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 127)
            return false;
    return true;
}

// RFC 2047 Q encoding of bytes. Control bytes are escaped as well as the
// 8-bit ones, so that no NUL or line break can stand in a header (UTF-16
// text is full of NULs).
QByteArray qEncode(const QByteArray &bytes)
{
    // Written through a pointer: every personalised subject and name of
    // every message passes here.
    QByteArray out(bytes.size() * 3, Qt::Uninitialized);
    char *o = out.data();
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b > 127 || b < 32 || b == 127 || b == '?' || b == '=' || b == '_') {
            o[0] = '=';
            o[1] = kHex[b >> 4];
            o[2] = kHex[b & 15];
            o += 3;
        } else {
            *o++ = b == ' ' ? '_' : char(b);
        }
    }
    out.truncate(o - out.constData());
    return out;
}
} // namespace

EncodingState::EncodingState()
{
    SetEncoding(0);
}

bool EncodingState::SetEncoding(int code)
{
    m_hasConverter = false;
    if (const auto row = CharacterSets::byCode(code)) {
        m_label = row->label;
        m_target = row->converter;
        m_asciiBased = row->asciiBased;
    }
    m_hasConverter = !m_target.isEmpty() && Charset::isKnown(m_target.constData());
    m_utf8 = m_hasConverter && m_target == "UTF-8";
    m_japanese = m_hasConverter ? JapaneseCharsets::kindOf(m_target) : std::nullopt;
    m_code = m_hasConverter ? code : 0;
    return m_hasConverter;
}

QString EncodingState::statusText() const
{
    return m_hasConverter ? m_label : QStringLiteral("?????");
}

QByteArray EncodingState::ConvertString(const QString &text, bool *ok) const
{
    if (ok)
        *ok = true;
    if (!m_hasConverter)
        return text.toUtf8();
    if (m_utf8) {
        QByteArray out;
        appendUtf8(text, out);
        return out;
    }
    if (m_japanese)
        return JapaneseCharsets::encode(text, *m_japanese, ok);
    QByteArray out = Charset::fromUnicode(text, m_target.constData(), ok);
    if (m_target == "HZ-GB-2312") {
        // ICU opens every HZ text with "~}" (back to ASCII, where it already
        // is) and may leave it in GB mode at the end; readers want a text
        // that starts and ends in ASCII.
        if (out.startsWith("~}"))
            out.remove(0, 2);
        if (out.lastIndexOf("~{") > out.lastIndexOf("~}"))
            out += "~}";
    }
    return out;
}

void EncodingState::appendConverted(QStringView text, QByteArray &out) const
{
    if (m_utf8) {
        appendUtf8(text, out);
        return;
    }
    out += ConvertString(text.toString());
}

bool EncodingState::carriesEverything() const
{
    return !m_hasConverter || m_utf8 || m_target == "UTF-16";
}

bool EncodingState::canCarry(const QString &text) const
{
    if (carriesEverything())
        return true;
    // Every set carries ASCII, but for the shift and escape bytes, which
    // would break the state of the ISO-2022 sets.
    bool plain = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 127 || u == 0x0E || u == 0x0F || u == 0x1B) {
            plain = false;
            break;
        }
    }
    if (plain)
        return true;
    bool ok = false;
    (void)ConvertString(text, &ok);
    return ok;
}

void appendUtf8(QStringView text, QByteArray &out)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const qsizetype old = out.size();
    out.resize(old + n * 3); // a UTF-16 unit never makes more than three bytes
    auto *o = reinterpret_cast<unsigned char *>(out.data()) + old;
    const char16_t *in = text.utf16();
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII four units at a time.
        while (i + 4 <= n) {
            quint64 four;
            std::memcpy(&four, in + i, 8);
            if (four & 0xFF80FF80FF80FF80ull)
                break;
            o[0] = uchar(in[i]);
            o[1] = uchar(in[i + 1]);
            o[2] = uchar(in[i + 2]);
            o[3] = uchar(in[i + 3]);
            o += 4;
            i += 4;
        }
        if (i >= n)
            break;
        const char32_t u = in[i];
        if (u < 0x80) {
            *o++ = uchar(u);
            ++i;
        } else if (u < 0x800) {
            *o++ = uchar(0xC0 | (u >> 6));
            *o++ = uchar(0x80 | (u & 0x3F));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            *o++ = uchar(0xF0 | (c >> 18));
            *o++ = uchar(0x80 | ((c >> 12) & 0x3F));
            *o++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *o++ = uchar(0x80 | (c & 0x3F));
            i += 2;
        } else {
            const char32_t c = u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u;
            *o++ = uchar(0xE0 | (c >> 12));
            *o++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *o++ = uchar(0x80 | (c & 0x3F));
            ++i;
        }
    }
    out.truncate(reinterpret_cast<char *>(o) - out.constData());
}

QByteArray EncodingState::word(char kind, const QByteArray &encoded) const
{
    const QByteArray label = m_label.toLatin1();
    QByteArray w;
    w.reserve(label.size() + encoded.size() + 7);
    w += "=?";
    w += label;
    w += '?';
    w += kind;
    w += '?';
    w += encoded;
    w += "?=";
    return w;
}

QByteArray EncodingState::encodeWord(const QString &chunk, bool forceWord) const
{
    const QByteArray bytes = ConvertString(chunk);
    if (m_asciiBased) {
        const QByteArray q = qEncode(bytes);
        if (!forceWord && !q.contains('='))
            return q;
        return word('Q', q);
    }
    return word('B', bytes.toBase64());
}

QByteArray EncodingState::IsoQuotedPrintableEncode(const QString &value, bool /*perWord*/,
                                                   int lineUsed) const
{
    if (value.isEmpty() || (m_asciiBased && isPlainAscii(value)))
        return value.toLatin1();

    const QByteArray whole = encodeWord(value, false);
    if (!whole.startsWith("=?")
        || (whole.size() <= kMaxEncodedWord && lineUsed + whole.size() <= kMaxEncodedLine))
        return whole;

    // Too long for one word on the line: one word per folded line, each
    // made of whole characters (grapheme clusters) and encoded on its own,
    // so every word is a complete sequence of its set (an ISO-2022 word
    // starts and ends in ASCII, a UTF-16 word has its own byte order mark).
    QList<QByteArray> words;
    qsizetype room = qMin(qMax(kMaxEncodedLine - lineUsed, 24), kMaxEncodedWord);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype chunkStart = 0;
    qsizetype fitEnd = 0; // the chunk [chunkStart, fitEnd) encodes as fitWord
    QByteArray fitWord;
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        const QByteArray w = encodeWord(value.mid(chunkStart, pos - chunkStart), true);
        // A single character that alone is too long still has to go somewhere.
        if (w.size() <= room || fitEnd == chunkStart) {
            fitWord = w;
            fitEnd = pos;
            continue;
        }
        words.append(fitWord);
        room = kMaxEncodedLine - 1;
        chunkStart = fitEnd;
        fitWord = encodeWord(value.mid(chunkStart, pos - chunkStart), true);
        fitEnd = pos;
    }
    if (fitEnd > chunkStart)
        words.append(fitWord);
    return words.join("\r\n ");
}

QByteArray EncodingState::IsoQuotedPrintableEncode(const QByteArray &raw, bool perWord,
                                                   int lineUsed) const
{
    QByteArray charset = Charset::guessJapanese(raw);
    if (charset.isEmpty())
        charset = Charset::kSystemDefault;
    const QString text = charset == "UTF-8" ? QString::fromUtf8(raw)
                                            : Charset::toUnicode(raw, charset.constData());
    return IsoQuotedPrintableEncode(text, perWord, lineUsed);
}

} // namespace qvl
