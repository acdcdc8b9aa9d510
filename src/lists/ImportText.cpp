#include "lists/ImportText.h"

#include "platform/AsciiText.h"
#include "platform/Charset.h"

#include <QFile>

#include <unicode/ucsdet.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace qvl::ImportText {

namespace {

// How much of a file the detector looks at: enough for a verdict, and it
// keeps a 200 MB file from stalling the window.
constexpr qsizetype kDetectorSample = 1 << 20;

QByteArray bomEncoding(const QByteArray &b)
{
    if (b.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (b.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (b.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    return {};
}

QByteArray bestDetectorMatch(const QByteArray &bytes)
{
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> det(ucsdet_open(&err),
                                                                          ucsdet_close);
    if (U_FAILURE(err))
        return {};
    const QByteArray sample = bytes.left(kDetectorSample);
    ucsdet_setText(det.get(), sample.constData(), int32_t(sample.size()), &err);
    const UCharsetMatch *m = ucsdet_detect(det.get(), &err);
    if (U_FAILURE(err) || !m)
        return {};
    const char *name = ucsdet_getName(m, &err);
    return U_SUCCESS(err) && name ? QByteArray(name) : QByteArray();
}

// Seven-bit bytes with the escapes that switch to JIS X 0208 (or JIS
// X 0201 Roman): Japanese mail-era text files are often ISO-2022-JP, which
// is also valid UTF-8 and would otherwise show its escapes as text.
bool looksLikeIso2022Jp(const QByteArray &head)
{
    const bool escapes = head.contains("\x1B$B") || head.contains("\x1B$@") || head.contains("\x1B(J");
    if (!escapes)
        return false;
    return std::none_of(head.cbegin(), head.cend(), [](char c) { return (c & 0x80) != 0; });
}

bool isUtf16(const QByteArray &enc)
{
    return enc.toUpper().startsWith("UTF-16");
}

} // namespace

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        unsigned int cp = 0;
        if (c >= 0xC2 && c <= 0xDF)
            len = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 3, cp = c & 0x07;
        else
            return false;
        for (int k = 1; k <= len; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (len == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (len == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        i += len + 1;
    }
    return true;
}

QByteArray detectEncoding(const QByteArray &bytes)
{
    if (const QByteArray bom = bomEncoding(bytes); !bom.isEmpty())
        return bom;
    if (isValidUtf8(bytes))
        return looksLikeIso2022Jp(bytes.left(kDetectorSample)) ? "ISO-2022-JP" : "UTF-8";
    return detectLegacyEncoding(bytes.left(kDetectorSample));
}

QByteArray detectLegacyEncoding(const QByteArray &bytes)
{
    const QByteArray sample = bytes.left(kDetectorSample);
    if (QByteArray jp = Charset::guessJapanese(sample); !jp.isEmpty() && jp != "UTF-8")
        return jp;
    if (QByteArray best = bestDetectorMatch(sample); !best.isEmpty() && best != "UTF-8"
        && Charset::isKnown(best.constData()))
        return best;
    return "windows-1252";
}

QStringList splitLines(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = d[i];
        if (c != u'\r' && c != u'\n')
            continue;
        QString line(d + start, i - start);
        line.remove(QChar(0));
        out.append(std::move(line));
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n) {
        QString line(d + start, n - start);
        line.remove(QChar(0));
        out.append(std::move(line));
    }
    return out;
}

Lines decode(const QByteArray &bytes, const QByteArray &encoding)
{
    Lines r;
    QByteArray enc = encoding;
    if (!enc.isEmpty() && !Charset::isKnown(enc.constData()))
        enc.clear();
    if (enc.isEmpty())
        enc = detectEncoding(bytes);
    r.encoding = enc;
    const QByteArray upper = enc.toUpper();
    if (upper == "UTF-8" || upper == "UTF8") {
        // Line by line from the bytes: no second copy of a large file.
        const char *d = bytes.constData();
        const qsizetype n = bytes.size();
        qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        for (qsizetype i = start; i < n; ++i) {
            const char c = d[i];
            if (c != '\r' && c != '\n')
                continue;
            QString line = QString::fromUtf8(d + start, i - start);
            if (line.contains(QChar(0)))
                line.remove(QChar(0));
            r.lines.append(std::move(line));
            if (c == '\r' && i + 1 < n && d[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        if (start < n) {
            QString line = QString::fromUtf8(d + start, n - start);
            line.remove(QChar(0));
            r.lines.append(std::move(line));
        }
        return r;
    }
    QString text = Charset::toUnicode(bytes, enc.constData());
    if (isUtf16(enc) && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    r.lines = splitLines(text);
    return r;
}

Lines readFile(const QString &path, const QByteArray &encoding)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Lines r;
        r.ok = false;
        r.error = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        Lines r;
        r.ok = false;
        r.error = f.errorString();
        return r;
    }
    return decode(bytes, encoding);
}

namespace {

// Whether the whole file is valid UTF-8, read a slice at a time (a sequence
// cut by a slice end is checked with the next slice). `head` gets the first
// bytes for the BOM and detector.
bool fileIsValidUtf8(QFile &f, qsizetype slice, QByteArray &head, bool &readOk)
{
    QByteArray carry;
    readOk = true;
    while (true) {
        QByteArray chunk = f.read(std::max<qsizetype>(slice, 4));
        if (f.error() != QFileDevice::NoError) {
            readOk = false;
            return false;
        }
        if (head.size() < kDetectorSample)
            head += chunk.left(kDetectorSample - head.size());
        const bool end = chunk.isEmpty();
        QByteArray bytes = carry + chunk;
        carry.clear();
        if (!end) {
            // Hold back a sequence that may go on in the next slice.
            qsizetype cut = bytes.size();
            for (qsizetype k = 1; k <= 3 && k <= bytes.size(); ++k) {
                const auto c = static_cast<unsigned char>(bytes.at(bytes.size() - k));
                if ((c & 0xC0) == 0xC0) {
                    cut = bytes.size() - k;
                    break;
                }
                if ((c & 0x80) == 0)
                    break;
            }
            carry = bytes.mid(cut);
            bytes.truncate(cut);
        }
        if (!isValidUtf8(bytes))
            return false;
        if (end)
            return true;
    }
}

} // namespace

LineReader::LineReader(const QString &path, const QByteArray &encoding, qsizetype slice)
    : m_file(path), m_slice(std::max<qsizetype>(slice, 1))
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        fail();
        return;
    }
    m_size = m_file.size();
    QByteArray enc = encoding;
    if (!enc.isEmpty() && !Charset::isKnown(enc.constData()))
        enc.clear();
    if (enc.isEmpty()) {
        // As detectEncoding(): a BOM, then valid UTF-8, then the detectors
        // (on the whole file, only for files that are not UTF-8).
        QByteArray head;
        bool readOk = true;
        const bool utf8 = fileIsValidUtf8(m_file, m_slice, head, readOk);
        if (!readOk) {
            fail();
            return;
        }
        if (!bomEncoding(head).isEmpty())
            enc = bomEncoding(head);
        else if (utf8)
            enc = looksLikeIso2022Jp(head) ? "ISO-2022-JP" : "UTF-8";
        m_file.seek(0);
    }
    const QByteArray upper = enc.toUpper();
    if (upper == "UTF-8" || upper == "UTF8") {
        m_encoding = enc;
        m_streaming = true;
        fill();
        if (m_buf.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
        return;
    }
    if (enc.isEmpty()) {
        // Neither a BOM nor UTF-8: the detectors look at the start of the
        // file.
        QByteArray head = m_file.read(kDetectorSample);
        if (m_file.error() != QFileDevice::NoError) {
            fail();
            return;
        }
        enc = detectLegacyEncoding(head);
        m_file.seek(0);
    }
    m_decoder = std::make_unique<Charset::StreamDecoder>(enc.constData());
    if (!m_decoder->isValid()) {
        // Only a name ICU knew a moment ago gets here; read it as the
        // fallback of the detector.
        enc = "windows-1252";
        m_decoder = std::make_unique<Charset::StreamDecoder>(enc.constData());
    }
    m_encoding = enc;
    // A BOM of the encoding in use is not part of the first line.
    m_bomPending = isUtf16(enc);
}

void LineReader::fail()
{
    m_ok = false;
    m_error = m_file.errorString();
    m_streaming = false;
    m_decoder.reset();
    m_text.clear();
    m_textPos = 0;
}

bool LineReader::readSlice(QByteArray &chunk)
{
    chunk = m_file.read(m_slice);
    if (m_file.error() != QFileDevice::NoError) {
        fail();
        m_eof = true;
        return false;
    }
    m_bytesRead += chunk.size();
    return true;
}

bool LineReader::fill()
{
    if (m_eof)
        return false;
    // Drop what was used; keep the unfinished line.
    if (m_pos > 0) {
        m_bufStart += m_pos;
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    QByteArray chunk;
    if (!readSlice(chunk))
        return false;
    if (chunk.isEmpty()) {
        m_eof = true;
        return false;
    }
    m_buf += chunk;
    return true;
}

bool LineReader::fillText()
{
    if (m_eof)
        return false;
    // Drop what was used; keep the unfinished line.
    if (m_textPos > 0) {
        m_charsUsed += m_textPos;
        m_text.remove(0, m_textPos);
        m_textPos = 0;
    }
    const qsizetype before = m_text.size();
    QByteArray chunk;
    if (!readSlice(chunk))
        return false;
    if (chunk.isEmpty()) {
        // The end: a sequence left unfinished still becomes a character.
        m_eof = true;
        m_decoder->decode(nullptr, 0, true, m_text);
    } else {
        m_decoder->decode(chunk.constData(), chunk.size(), false, m_text);
    }
    if (m_bomPending && !m_text.isEmpty()) {
        m_bomPending = false;
        if (m_text.front() == QChar(0xFEFF))
            m_text.remove(0, 1);
    }
    m_charsDecoded += m_text.size() - before;
    return !m_eof || m_text.size() > before;
}

namespace {

// The first CR or LF at or after `i`, or `n`.
qsizetype findLineEnd(const QChar *d, qsizetype i, qsizetype n)
{
    while (i < n && d[i] != u'\n' && d[i] != u'\r')
        ++i;
    return i;
}

// The same in bytes, sixteen at a time: a line of a large file is found and
// decoded for each row.
qsizetype findLineEnd(const char *d, qsizetype i, qsizetype n)
{
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask != 0)
            return i + std::countr_zero(unsigned(mask));
    }
#endif
    while (i < n && d[i] != '\n' && d[i] != '\r')
        ++i;
    return i;
}

// UTF-8 bytes as the line. A line of ASCII (most lines of most lists) is
// widened directly into the line's own room, which is reused from line to
// line.
void lineFromUtf8(const char *d, qsizetype n, QString &line)
{
    line.resize(n);
    if (!widenAscii(d, n, reinterpret_cast<char16_t *>(line.data())))
        line = QString::fromUtf8(d, n);
}

// NUL characters are taken out of every line: `line` made of the `n` units
// at `d`, which are looked at instead (UTF-8 bytes are half the size of the
// line, and a NUL in them is a zero byte and nothing else).
void dropNuls(const char *d, qsizetype n, QString &line)
{
    if (std::memchr(d, 0, std::size_t(n)))
        line.remove(QChar(0));
}

void dropNuls(const QChar *, qsizetype, QString &line)
{
    if (line.contains(QChar(0)))
        line.remove(QChar(0));
}

// Takes the next line out of `buf` from `pos`: LF, CR and CR LF end a line,
// and a CR at the very end of what is there waits for what follows it
// unless the input has ended. `fill` adds to `buf` (it may drop what lies
// before `pos` and move `pos`); false at the end or on an error, which `ok`
// tells apart. `toText` turns a run of `buf` into the line; NUL characters
// are taken out.
template<typename Buf, typename Fill, typename ToText>
bool takeLine(const Buf &buf, qsizetype &pos, const bool &eof, const bool &ok, Fill fill, ToText toText,
              QString &line)
{
    qsizetype from = pos;
    while (true) {
        const auto *d = buf.constData();
        const qsizetype n = buf.size();
        qsizetype i = findLineEnd(d, from, n);
        if (i < n && !(d[i] == u'\r' && i + 1 == n && !eof)) {
            toText(d + pos, i - pos, line);
            dropNuls(d + pos, i - pos, line);
            if (d[i] == u'\r' && i + 1 < n && d[i + 1] == u'\n')
                ++i;
            pos = i + 1;
            return true;
        }
        // No whole line left: read on, or end with the rest.
        const qsizetype scanned = i - pos;
        if (!fill()) {
            if (!ok)
                return false;
            if (i < n) {
                // The CR at the very end: now known to end a line.
                from = pos + scanned;
                continue;
            }
            if (pos >= buf.size())
                return false;
            toText(buf.constData() + pos, buf.size() - pos, line);
            dropNuls(buf.constData() + pos, buf.size() - pos, line);
            pos = buf.size();
            return true;
        }
        // A CR left at the end is looked at again with what follows it.
        from = pos + scanned;
    }
}

} // namespace

bool LineReader::nextText(QString &line)
{
    return takeLine(
        m_text, m_textPos, m_eof, m_ok, [this] { return fillText(); },
        [](const QChar *d, qsizetype n, QString &out) {
            out.resize(n);
            std::copy_n(d, n, out.data());
        },
        line);
}

bool LineReader::next(QString &line)
{
    if (!m_streaming)
        return m_decoder && nextText(line);
    return takeLine(
        m_buf, m_pos, m_eof, m_ok, [this] { return fill(); },
        [](const char *d, qsizetype n, QString &out) { lineFromUtf8(d, n, out); }, line);
}

qint64 LineReader::estimatedLines(qint64 linesRead) const
{
    const qint64 used = consumed();
    if (linesRead <= 0 || used <= 0)
        return linesRead;
    // A little over, so that rounding does not leave the last rows to one
    // more move; never beyond what a table can index.
    const qint64 estimate = m_size / std::max<qint64>(used / linesRead, 1) * 9 / 8 + 16;
    return std::clamp<qint64>(estimate, linesRead, 1 << 27);
}

qint64 LineReader::consumed() const
{
    if (!m_streaming) {
        // Bytes stand for characters in the proportion read so far.
        const qint64 used = m_charsUsed + m_textPos;
        return m_charsDecoded > 0 ? m_bytesRead * used / m_charsDecoded : m_bytesRead;
    }
    return m_bufStart + m_pos;
}

} // namespace qvl::ImportText
