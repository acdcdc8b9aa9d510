#include "lists/DelimitedText.h"

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qvl::DelimitedText {

QString Text_csvToTab(const QString &line)
{
    QString in = line;
    in.replace(u'\t', u' ');
    const QStringList pieces = in.split(u',');
    QString out;
    out.reserve(in.size());
    QChar joiner; // null: nothing yet
    bool first = true;
    for (const QString &p : pieces) {
        if (!first)
            out += joiner;
        first = false;
        out += p;
        const QString t = p.trimmed();
        const bool starts = t.startsWith(u'"');
        const bool ends = t.endsWith(u'"');
        if (joiner == u',' && !starts && !ends)
            continue; // a quoted value is still open
        if (t == QLatin1String("\"") || (starts && !ends))
            joiner = u',';
        else
            joiner = u'\t';
    }
    out.remove(u'"');
    return out;
}

bool CsvRecords::atEnd()
{
    if (!m_back.isEmpty())
        return false;
    if (m_lines)
        return m_next >= m_lines->size();
    if (!m_hasPeek)
        m_hasPeek = m_source(m_peek);
    return !m_hasPeek;
}

bool CsvRecords::pull(QString &line)
{
    if (!m_back.isEmpty()) {
        line = m_back.takeFirst();
        ++m_next;
        return true;
    }
    if (m_lines) {
        if (m_next >= m_lines->size())
            return false;
        line = m_lines->at(m_next++);
        return true;
    }
    if (m_hasPeek) {
        // Swapped, not moved: the line given back keeps its room for the
        // next read.
        line.swap(m_peek);
        m_hasPeek = false;
    } else if (!m_source(line)) {
        return false;
    }
    ++m_next;
    return true;
}

QString CsvRecords::next()
{
    QString out;
    next(out);
    return out;
}

void CsvRecords::next(QString &out)
{
    // A value is quoted when its first non-blank character is a quote; the
    // blanks before it stay, as Text_csvToTab keeps them. Outside a quoted
    // value a quote is dropped.
    // The record is written through a pointer into room made for each line
    // (it never grows longer than its lines and their breaks, plus the
    // copy's spill of up to seven units).
    constexpr qsizetype kSpill = 8;
    qsizetype len = 0;
    // Where the field being read started in the line; -1 once a quoted value
    // opened in it (a later quote of the field is then no value's start).
    qsizetype fieldStart = 0;
    bool quoted = false;
    QString &line = m_line;
    m_unclosed = false;
    m_separators.clear();
    // The lines of a record whose quoted value runs over a line end, kept
    // until the value closes.
    QStringList spanned;
    while (pull(line)) {
        if (quoted) {
            spanned << line;
            if (spanned.size() > kMaxRecordLines)
                break;
        }
        const qsizetype n = line.size();
        if (out.size() < len + n + kSpill)
            out.resize(std::max(len + n + kSpill, out.size() * 2));
        char16_t *const base = reinterpret_cast<char16_t *>(out.data());
        char16_t *o = base + len;
        const char16_t *in = reinterpret_cast<const char16_t *>(line.utf16());
        // What a comma, quote or tab does; a quote's return value: how many
        // units it took (a doubled quote in a quoted value takes two) after
        // writing what it stands for at `o`, which moves on by as many as
        // were written.
        const auto field = [&](qsizetype at, qsizetype next) {
            m_separators.push_back(at);
            fieldStart = next;
        };
        const auto quote = [&](qsizetype i) -> qsizetype {
            if (quoted) {
                if (i + 1 < n && in[i + 1] == u'"') {
                    *o++ = u'"';
                    return 2;
                }
                quoted = false;
            } else if (fieldStart >= 0
                       && std::all_of(in + fieldStart, in + i, [](char16_t b) { return b == u' '; })) {
                // Only blanks before it in this field: the value is quoted.
                quoted = true;
                fieldStart = -1;
            }
            // Otherwise a stray quote outside a value: dropped.
            return 1;
        };
        qsizetype i = 0;
#ifdef __SSE2__
        // Eight units at a time: the block is copied as it stands, then the
        // tabs and separating commas among them are written over; a quote
        // (which writes fewer units than it reads) ends the block there.
        const __m128i comma = _mm_set1_epi16(short(u','));
        const __m128i quoteMark = _mm_set1_epi16(short(u'"'));
        const __m128i tab = _mm_set1_epi16(short(u'\t'));
        while (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_cmpeq_epi16(v, quoteMark)), _mm_cmpeq_epi16(v, tab))));
            bool quoteMet = false;
            while (mask != 0) {
                const qsizetype k = std::countr_zero(mask) / 2;
                mask &= mask - 1;
                mask &= mask - 1;
                const char16_t c = in[i + k];
                if (c == u'\t') {
                    o[k] = u' ';
                } else if (c == u',') {
                    if (!quoted) {
                        o[k] = u'\t';
                        field(o - base + k, i + k + 1);
                    }
                } else {
                    o += k;
                    i += k + quote(i + k);
                    quoteMet = true;
                    break;
                }
            }
            if (quoteMet)
                continue;
            o += 8;
            i += 8;
        }
#endif
        while (i < n) {
            const char16_t c = in[i];
            if (c != u',' && c != u'"' && c != u'\t') {
                *o++ = c;
                ++i;
                continue;
            }
            if (c == u'\t') {
                *o++ = u' ';
                ++i;
            } else if (c == u',') {
                if (!quoted)
                    field(o - base, i + 1);
                *o++ = quoted ? u',' : u'\t';
                ++i;
            } else {
                i += quote(i);
            }
        }
        len = o - base;
        if (!quoted) {
            out.truncate(len);
            return;
        }
        if (spanned.isEmpty())
            spanned << line;
        out[len++] = u' '; // the line break inside a quoted value
    }
    out.truncate(len);
    if (!quoted)
        return;
    // Never closed: the first line stands alone, the others are read again.
    m_unclosed = true;
    m_unclosedLine = spanned.first();
    const QStringList again = spanned.mid(1);
    m_back = again + m_back;
    m_next -= again.size();
    out = Text_csvToTab(m_unclosedLine);
}

qsizetype firstTitleCaseChange(QStringView text)
{
    bool wordStart = true;
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight units of ASCII at a time (the names of most lists): a word
    // starts after a blank (the space, or a control from tab to carriage
    // return) and changes when it starts with a-z.
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    const __m128i beyond = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const auto isBlank = [](__m128i u) {
        return _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16(0x20)),
                            _mm_and_si128(_mm_cmpgt_epi16(u, _mm_set1_epi16(0x08)),
                                          _mm_cmplt_epi16(u, _mm_set1_epi16(0x0E))));
    };
    const auto isAscii = [&](__m128i v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, beyond), zero)) == 0xFFFF;
    };
    // The units of `v` that change, as mask bits: a-z right after a blank,
    // the first unit's predecessor being `unitBefore`.
    const auto changes = [&](__m128i v, int unitBefore) {
        const __m128i before = _mm_insert_epi16(_mm_slli_si128(v, 2), unitBefore, 0);
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(u'a' - 1)),
                                            _mm_cmplt_epi16(v, _mm_set1_epi16(u'z' + 1)));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(isBlank(before), lower)));
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (!isAscii(v))
            break; // beyond ASCII: one at a time from here
        // The block's first unit follows a blank when a word starts there.
        if (const unsigned mask = changes(v, wordStart ? 0x20 : 0x41); mask != 0)
            return i + std::countr_zero(mask) / 2;
        wordStart = _mm_movemask_epi8(isBlank(v)) >> 14 != 0;
    }
    // The last units of a longer text: the block ending with the text,
    // overlapping the one before it (whose units gave no change, and give
    // none again).
    if (i < n && i >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 8));
        if (isAscii(v)) {
            const unsigned mask = changes(v, p[n - 9]);
            return mask != 0 ? n - 8 + std::countr_zero(mask) / 2 : -1;
        }
    }
#endif
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            // ASCII, as most names of most lists: blanks are the space and
            // the controls from tab to carriage return, only a-z change.
            const char16_t u = c.unicode();
            if (u == u' ' || (u >= 0x09 && u <= 0x0D)) {
                wordStart = true;
                continue;
            }
            if (wordStart && u >= u'a' && u <= u'z')
                return i;
            wordStart = false;
            continue;
        }
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart && c.toUpper() != c)
            return i;
        wordStart = false;
    }
    return -1;
}

QString titleCase(const QString &text)
{
    // Most names are title case already: the text is shared, not copied,
    // unless a letter changes.
    qsizetype i = firstTitleCaseChange(text);
    if (i < 0)
        return text;
    QString out = text;
    bool wordStart = true;
    for (; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isSpace()) {
            wordStart = true;
        } else {
            if (wordStart)
                out[i] = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

QString DefaultImportOrder()
{
    QString s;
    for (int i = 1; i <= 24; ++i)
        s += QString::number(i) + u'\t';
    return s;
}

QList<int> parseFieldOrder(const QString &order)
{
    QList<int> out;
    const QStringList pieces = order.split(u'\t');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i == pieces.size() - 1 && pieces.at(i).isEmpty())
            break; // after the last number's tab
        out.append(pieces.at(i).trimmed().toInt());
    }
    return out;
}

} // namespace qvl::DelimitedText
