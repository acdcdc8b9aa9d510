#include "mime/Encoders.h"

#include "mime/CharacterSets.h"
#include "platform/Charset.h"
#include "platform/Clock.h"
#include "platform/QuotedPrintable.h"

#include <QRegularExpression>

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <bit>
#include <cstring>

namespace qvl {

namespace {
const char kHex[] = "0123456789ABCDEF";

QString decodeWith(const QByteArray &bytes, const QByteArray &converter)
{
    if (converter.isEmpty() || converter == "UTF-8")
        return QString::fromUtf8(bytes);
    bool ok = true;
    QString s = Charset::toUnicode(bytes, converter.constData(), &ok);
    if (s.isEmpty() && !bytes.isEmpty())
        return QString::fromUtf8(bytes);
    return s;
}
} // namespace

namespace {
// How each byte value is written: literally anywhere, literally unless it
// is the last one on its line (a blank there would be lost by transports
// that trim lines), always as "=XX", or as a line break.
enum QpClass : unsigned char { QpLiteral, QpBlank, QpEscaped, QpBreak };

constexpr std::array<unsigned char, 256> qpClasses()
{
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            t[b] = QpBreak;
        else if (b == ' ' || b == '\t')
            t[b] = QpBlank;
        // "." is escaped too: a line of a text part can then never begin
        // with a dot, whatever the transport does.
        else if (b >= 33 && b <= 126 && b != '=' && b != '.')
            t[b] = QpLiteral;
        else
            t[b] = QpEscaped;
    }
    return t;
}
constexpr std::array<unsigned char, 256> kQpClass = qpClasses();

// "=XX" for every byte value, padded to four bytes so that one 32-bit
// store writes it.
struct QpEscapes
{
    char e[256][4];
};
constexpr QpEscapes qpEscapes()
{
    QpEscapes t{};
    constexpr char hex[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        t.e[b][0] = '=';
        t.e[b][1] = hex[b >> 4];
        t.e[b][2] = hex[b & 15];
        t.e[b][3] = 0;
    }
    return t;
}
constexpr QpEscapes kQpEscape = qpEscapes();

// The two continuation bytes of a three-byte UTF-8 character, escaped
// ("=8X=XX"), by the low twelve bits of the character: one eight-byte
// store per character of Japanese text.
struct QpTails
{
    char e[4096][8];
};
constexpr QpTails qpTails()
{
    QpTails t{};
    constexpr char hex[] = "0123456789ABCDEF";
    for (int v = 0; v < 4096; ++v) {
        const int b1 = 0x80 | (v >> 6), b2 = 0x80 | (v & 0x3F);
        t.e[v][0] = '=';
        t.e[v][1] = hex[b1 >> 4];
        t.e[v][2] = hex[b1 & 15];
        t.e[v][3] = '=';
        t.e[v][4] = hex[b2 >> 4];
        t.e[v][5] = hex[b2 & 15];
    }
    return t;
}
constexpr QpTails kQpTail = qpTails();

// One byte of the generic quoted-printable step: written literally or
// escaped, after a soft line break when the line has no room left.
inline char *qpByte(char *o, unsigned char b, bool atLineEnd, qsizetype &lineLen)
{
    const unsigned char cls = kQpClass[b];
    const bool literal = cls == QpLiteral || (cls == QpBlank && !atLineEnd);
    const int n = literal ? 1 : 3;
    // The unit and the "=" of a soft break must fit in 76 characters; the
    // last unit on a line needs no room for that "=".
    if (lineLen + n > (atLineEnd ? 76 : 75)) {
        *o++ = '=';
        *o++ = '\r';
        *o++ = '\n';
        lineLen = 0;
    }
    if (literal) {
        *o++ = char(b);
    } else {
        std::memcpy(o, kQpEscape.e[b], 4);
        o += 3;
    }
    lineLen += n;
    return o;
}
} // namespace

QByteArray QuotedPrintableEncode(const QByteArray &text)
{
    QByteArray out;
    appendQuotedPrintable(text, out);
    return out;
}

void appendQuotedPrintable(QByteArrayView text, QByteArray &out)
{
    const qsizetype size = text.size();
    if (size == 0)
        return;
    // Every byte becomes at most three characters, and a soft line break
    // ("=" CR LF) only comes after at least 73 of them on its line; one
    // more byte lets an escape be written with one four-byte store. The
    // buffer is written through a plain pointer: this runs over every body
    // of every message.
    const qsizetype old = out.size();
    out.resize(old + size * 3 + (size * 3 / 73 + 1) * 3 + 1);
    char *const begin = out.data();
    char *o = begin + old;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype lineLen = 0;
    qsizetype i = 0;
    while (i < size) {
        const unsigned char b = in[i];
        const unsigned char cls = kQpClass[b];
        // Runs that cannot reach the end of the line are copied or escaped
        // without the checks below: a literal needs no soft break while the
        // line holds at most 74 characters, an escape while it holds 72.
        // A blank is written as it is when a character of its line follows.
        const auto plainAt = [&](qsizetype k) {
            const unsigned char c = kQpClass[in[k]];
            return c == QpLiteral || (c == QpBlank && k + 1 < size && in[k + 1] != '\r' && in[k + 1] != '\n');
        };
        if (lineLen < 75 && (cls == QpLiteral || (cls == QpBlank && plainAt(i)))) {
            const qsizetype limit = std::min<qsizetype>(size, i + (75 - lineLen));
            qsizetype j = i + 1;
            while (j < limit && plainAt(j))
                ++j;
            std::memcpy(o, in + i, size_t(j - i));
            o += j - i;
            lineLen += j - i;
            i = j;
            continue;
        }
        if (cls == QpEscaped && lineLen <= 72) {
            do {
                std::memcpy(o, kQpEscape.e[in[i]], 4);
                o += 3;
                lineLen += 3;
                ++i;
            } while (i < size && lineLen <= 72 && kQpClass[in[i]] == QpEscaped);
            continue;
        }
        if (cls == QpBreak) {
            if (b == '\r' && i + 1 < size && in[i + 1] == '\n')
                ++i;
            *o++ = '\r';
            *o++ = '\n';
            lineLen = 0;
            ++i;
            continue;
        }
        const bool atLineEnd = i + 1 == size || in[i + 1] == '\r' || in[i + 1] == '\n';
        o = qpByte(o, b, atLineEnd, lineLen);
        ++i;
    }
    out.truncate(o - begin);
}

namespace {

inline bool isBreakUnit(char16_t u)
{
    return u == u'\r' || u == u'\n';
}
} // namespace

char *writeUtf8QuotedPrintable(QStringView text, qsizetype &at, qsizetype to, qsizetype &lineLen, char *o)
{
    // Units up to `to` are written; those after it are only looked at, as
    // the text's end would be.
    const qsizetype size = text.size();
    const char16_t *in = text.utf16();
    qsizetype i = at;
    while (i < to) {
        const char16_t u = in[i];
        if (u < 0x80) {
            const unsigned char cls = kQpClass[u];
            // A blank is written as it is when a character of its line follows.
            const auto plainAt = [&](qsizetype k) {
                if (in[k] >= 0x80)
                    return false;
                const unsigned char c = kQpClass[in[k]];
                return c == QpLiteral || (c == QpBlank && k + 1 < size && !isBreakUnit(in[k + 1]));
            };
            if (lineLen < 75 && (cls == QpLiteral || (cls == QpBlank && plainAt(i)))) {
                const qsizetype limit = std::min<qsizetype>(to, i + (75 - lineLen));
                qsizetype j = i;
#ifdef __SSE2__
                // Eight units at a time while all are printable ASCII other
                // than "=" and "." or blanks, and no line end follows them.
                const __m128i low = _mm_set1_epi16(0x1F), high = _mm_set1_epi16(0x7F);
                const __m128i eq = _mm_set1_epi16('='), dot = _mm_set1_epi16('.'), tab = _mm_set1_epi16('\t');
                while (j + 8 <= limit && j + 8 < size && !isBreakUnit(in[j + 8])) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j));
                    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(v, low), _mm_cmplt_epi16(v, high));
                    const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi16(v, eq), _mm_cmpeq_epi16(v, dot));
                    const __m128i plain = _mm_or_si128(_mm_andnot_si128(escaped, printable), _mm_cmpeq_epi16(v, tab));
                    // All eight are stored; the plain ones before the first
                    // other unit are kept (the buffer has room for nine
                    // bytes per unit left).
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
                    const unsigned mask = unsigned(_mm_movemask_epi8(plain));
                    if (mask != 0xFFFF) {
                        qsizetype n = std::countr_zero(~mask) / 2;
                        // A blank just before a line end is escaped below.
                        if (n > 0 && isBreakUnit(in[j + n]) && (in[j + n - 1] == u' ' || in[j + n - 1] == u'\t'))
                            --n;
                        o += n;
                        j += n;
                        break;
                    }
                    o += 8;
                    j += 8;
                }
                if (j == limit) {
                    lineLen += j - i;
                    i = j;
                    continue;
                }
#endif
                if (j == i) { // known to be plain
                    *o++ = char(in[j]);
                    ++j;
                }
                while (j < limit && plainAt(j)) {
                    *o++ = char(in[j]);
                    ++j;
                }
                lineLen += j - i;
                i = j;
                continue;
            }
            if (cls == QpBreak) {
                if (u == u'\r' && i + 1 < size && in[i + 1] == u'\n')
                    ++i;
                *o++ = '\r';
                *o++ = '\n';
                lineLen = 0;
                ++i;
                continue;
            }
            o = qpByte(o, uchar(u), i + 1 == size || isBreakUnit(in[i + 1]), lineLen);
            ++i;
            continue;
        }
        // Every byte of a character outside ASCII is escaped. With room on
        // the line for all of them, they are written at once.
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        if (u >= 0x800 && !surrogate && lineLen <= 66) {
            // Japanese text comes in runs of such characters: as many as
            // the line has room for are written in one loop (the last store
            // reaches two bytes past the character, within the slack).
            const qsizetype end = std::min<qsizetype>(to, i + (66 - lineLen) / 9 + 1);
            const qsizetype start = i;
            char16_t c = u;
            do {
                std::memcpy(o, kQpEscape.e[0xE0 | (c >> 12)], 4);
                std::memcpy(o + 3, kQpTail.e[c & 0xFFF], 8);
                o += 9;
                ++i;
            } while (i < end && (c = in[i]) >= 0x800 && (c < 0xD800 || c > 0xDFFF));
            lineLen += 9 * (i - start);
            continue;
        }
        if (u < 0x800 && lineLen <= 69) {
            std::memcpy(o, kQpEscape.e[0xC0 | (u >> 6)], 4);
            std::memcpy(o + 3, kQpEscape.e[0x80 | (u & 0x3F)], 4);
            o += 6;
            lineLen += 6;
            ++i;
            continue;
        }
        unsigned char b[4];
        int count;
        qsizetype next = i + 1;
        if (u < 0x800) {
            b[0] = uchar(0xC0 | (u >> 6));
            b[1] = uchar(0x80 | (u & 0x3F));
            count = 2;
        } else if (u <= 0xDBFF && surrogate && i + 1 < size && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
            b[0] = uchar(0xF0 | (c >> 18));
            b[1] = uchar(0x80 | ((c >> 12) & 0x3F));
            b[2] = uchar(0x80 | ((c >> 6) & 0x3F));
            b[3] = uchar(0x80 | (c & 0x3F));
            count = 4;
            next = i + 2;
        } else {
            const char32_t c = surrogate ? 0xFFFD : u;
            b[0] = uchar(0xE0 | (c >> 12));
            b[1] = uchar(0x80 | ((c >> 6) & 0x3F));
            b[2] = uchar(0x80 | (c & 0x3F));
            count = 3;
        }
        const bool lastAtLineEnd = next == size || isBreakUnit(in[next]);
        for (int k = 0; k < count; ++k)
            o = qpByte(o, b[k], k == count - 1 && lastAtLineEnd, lineLen);
        i = next;
    }
    at = i;
    return o;
}

qsizetype utf8QuotedPrintableRoom(qsizetype units)
{
    // A unit makes at most three UTF-8 bytes, each at most three characters;
    // soft breaks as in appendQuotedPrintable; a last store may reach two
    // bytes further.
    const qsizetype bytes = units * 3;
    return bytes * 3 + (bytes * 3 / 73 + 1) * 3 + 4;
}

void appendUtf8QuotedPrintable(QStringView text, QByteArray &out)
{
    if (text.isEmpty())
        return;
    const qsizetype old = out.size();
    out.resize(old + utf8QuotedPrintableRoom(text.size()));
    char *const begin = out.data();
    qsizetype at = 0, lineLen = 0;
    out.truncate(writeUtf8QuotedPrintable(text, at, text.size(), lineLen, begin + old) - begin);
}

QByteArray Base64Encode(const QByteArray &data)
{
    return data.toBase64();
}

QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype at = 0; at < b64.size(); at += 76) {
        if (at > 0)
            out += "\r\n";
        out += QByteArrayView(b64).sliced(at, std::min<qsizetype>(76, b64.size() - at));
    }
    return out;
}

bool isWideUnicode(QByteArrayView charsetName)
{
    const QByteArray n = charsetName.toByteArray().toUpper();
    return n.startsWith("UTF-16") || n.startsWith("UTF16") || n.startsWith("UTF-32") ||
           n.startsWith("UTF32") || n.startsWith("UCS-2") || n.startsWith("UCS2") || n.startsWith("UCS-4") ||
           n.startsWith("UCS4");
}

QString Date_EncodeInternetDate()
{
    return Date_EncodeInternetDate(Clock::localNow());
}

QString Date_EncodeInternetDate(const QDateTime &when)
{
    // Every message of a run asks for the same few seconds: the text made
    // last is kept for the second and offset it stands for.
    struct Cached
    {
        qint64 seconds = 0;
        int offset = 0;
        QString text;
    };
    thread_local Cached cached;
    const bool valid = when.isValid();
    const qint64 ms = valid ? when.toMSecsSinceEpoch() : 0;
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000); // whole seconds, rounded down
    const int offsetSeconds = valid ? when.offsetFromUtc() : 0;
    if (valid && !cached.text.isNull() && cached.seconds == seconds && cached.offset == offsetSeconds)
        return cached.text;

    static const char *const days[] = {"Mon, ", "Tue, ", "Wed, ", "Thu, ",
                                       "Fri, ", "Sat, ", "Sun, "};
    static const char *const months[] = {" Jan ", " Feb ", " Mar ", " Apr ", " May ", " Jun ",
                                         " Jul ", " Aug ", " Sep ", " Oct ", " Nov ", " Dec "};
    const QDate d = when.date();
    const QTime t = when.time();
    const int offset = offsetSeconds / 60;
    QString zone;
    if (offset == 0) {
        zone = QStringLiteral("GMT");
    } else {
        const int a = offset < 0 ? -offset : offset;
        zone = QStringLiteral("%1%2%3")
                   .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                   .arg(a / 60, 2, 10, QLatin1Char('0'))
                   .arg(a % 60, 2, 10, QLatin1Char('0'));
    }
    QString text = QLatin1String(days[d.dayOfWeek() - 1]) + QString::number(d.day())
                   + QLatin1String(months[d.month() - 1]) + QString::number(d.year()) + QLatin1Char(' ')
                   + t.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + zone;
    if (valid) {
        cached.seconds = seconds;
        cached.offset = offsetSeconds;
        cached.text = text;
    }
    return text;
}

QString NewBoundary()
{
    // Every message asks for two: a generator of this thread's own, seeded
    // from the system's, draws the letters without the shared generator's
    // lock.
    thread_local QRandomGenerator random(QRandomGenerator::system()->generate());
    return NewBoundary(Clock::localNow(), random);
}

QString NewBoundary(const QDateTime &when, QRandomGenerator &random)
{
    // Written into a fixed buffer: every message asks for two, and a local
    // date and time are each worked out only once.
    const QDate d = when.date();
    const QTime t = when.time();
    char16_t buf[64];
    char16_t *o = buf;
    for (char c : QLatin1StringView("--=BOUNDARY_"))
        *o++ = char16_t(c);
    const auto number = [&o](int n) {
        char16_t digits[12];
        int k = 0;
        if (n < 0) // an invalid date or time gives -1
            *o++ = u'-';
        unsigned v = n < 0 ? 0u - unsigned(n) : unsigned(n);
        do {
            digits[k++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0)
            *o++ = digits[--k];
    };
    number(d.month());
    number(d.day());
    number(t.hour());
    number(t.minute());
    // Four letters from "A" to "Y" out of each 64-bit draw, sixteen bits
    // apiece.
    for (int g = 0; g < 4; ++g) {
        *o++ = u'_';
        quint64 bits = random.generate64();
        for (int k = 0; k < 4; ++k, bits >>= 16)
            *o++ = char16_t(65 + ((bits & 0xFFFF) * 25 >> 16));
    }
    return QString(reinterpret_cast<const QChar *>(buf), o - buf);
}

QString Internet_ISOStringDecode(const QByteArray &input, bool decode, bool quotedPrintable,
                                 const QString &defaultCharset)
{
    const QByteArray raw = quotedPrintable ? quotedPrintableDecode(input) : input;
    QString text = decodeWith(raw, CharacterSets::converterForInternetName(defaultCharset));
    if (!decode)
        return text;
    if (!text.contains(QLatin1Char('='))
        || !(text.contains(QLatin1String("=?")) || text.contains(QLatin1String("?="))))
        return text;
    if (text.contains(QLatin1String("=?")) && !text.contains(QLatin1String("?=")))
        text += QLatin1String("?=");

    // Blanks between two encoded words belong to neither (they separate
    // the pieces of one long value), so they go before the words are read.
    static const QRegularExpression between(QStringLiteral(
        R"((=\?[^?\s]+\?[A-Za-z]\?[^?\s]*\?=)[ \t\r\n]+(?==\?[^?\s]+\?[A-Za-z]\?[^?\s]*\?=))"));
    text.replace(between, QStringLiteral("\\1"));

    const QStringList pieces = text.split(QLatin1String("=?"));
    for (qsizetype i = pieces.size() - 1; i >= 1; --i) {
        const QString &piece = pieces[i];
        const qsizetype q1 = piece.indexOf(QLatin1Char('?'));
        if (q1 < 0)
            continue;
        const qsizetype q2 = piece.indexOf(QLatin1Char('?'), q1 + 1);
        if (q2 < 0)
            continue;
        const QString charset = piece.left(q1);
        const QString method = piece.mid(q1 + 1, q2 - q1 - 1);
        const QByteArray converter = CharacterSets::converterForInternetName(charset);
        if (converter.isEmpty())
            continue;
        const QString lead = QLatin1String("=?") + charset + QLatin1Char('?') + method
                             + QLatin1Char('?');
        const qsizetype start = text.indexOf(lead);
        if (start < 0)
            continue;
        const qsizetype payloadStart = start + lead.size();
        const qsizetype end = text.indexOf(QLatin1String("?="), payloadStart);
        if (end < 0)
            continue;
        QString payload = text.mid(payloadStart, end - payloadStart);
        QByteArray bytes;
        if (method.compare(QLatin1String("Q"), Qt::CaseInsensitive) == 0) {
            payload.replace(QLatin1Char('_'), QLatin1Char(' '));
            bytes = quotedPrintableDecode(payload.toLatin1());
        } else if (method.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
            bytes = QByteArray::fromBase64(payload.toLatin1());
        } else {
            continue;
        }
        text.replace(start, end + 2 - start, decodeWith(bytes, converter));
    }
    return text;
}

} // namespace qvl
