#include "lists/DelimitedText.h"

#include "merge/TextSearch.h"

#include <algorithm>
#include <cstring>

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
        line = std::move(m_peek);
        m_hasPeek = false;
    } else if (!m_source(line)) {
        return false;
    }
    ++m_next;
    return true;
}

QString CsvRecords::next()
{
    // A value is quoted when its first non-blank character is a quote; the
    // blanks before it stay, as Text_csvToTab keeps them. Outside a quoted
    // value a quote is dropped.
    // The record is written through a pointer into room made for each line
    // (it never grows longer than its lines and their breaks): this runs
    // for every line of a file of a million.
    QString out;
    qsizetype len = 0;
    bool atFieldStart = true;
    bool quoted = false;
    qsizetype fieldStart = 0;
    QString line;
    m_unclosed = false;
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
        if (out.size() < len + n + 1)
            out.resize(std::max(len + n + 1, out.size() * 2));
        char16_t *const base = reinterpret_cast<char16_t *>(out.data());
        char16_t *o = base + len;
        const char16_t *in = reinterpret_cast<const char16_t *>(line.utf16());
        qsizetype i = 0;
        while (i < n) {
            // The characters that mean nothing here are copied a run at a
            // time, up to the next comma, quote or tab.
            const qsizetype hit = quoted ? TextSearch::indexOfAny(line, u'"', u'\t', u'\t', i)
                                         : TextSearch::indexOfAny(line, u',', u'"', u'\t', i);
            const qsizetype end = hit < 0 ? n : hit;
            if (end > i) {
                if (!quoted && atFieldStart)
                    atFieldStart = std::all_of(in + i, in + end, [](char16_t b) { return b == u' '; });
                std::memcpy(o, in + i, std::size_t(end - i) * sizeof(char16_t));
                o += end - i;
                i = end;
                if (i == n)
                    break;
            }
            const char16_t c = in[i++];
            if (c == u'\t') {
                *o++ = u' ';
                atFieldStart = atFieldStart && quoted;
            } else if (quoted) {
                if (i < n && in[i] == u'"') {
                    *o++ = u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (c == u',') {
                *o++ = u'\t';
                atFieldStart = true;
                fieldStart = o - base;
            } else if (atFieldStart
                       && std::all_of(base + fieldStart, o, [](char16_t b) { return QChar(b).isSpace(); })) {
                quoted = true;
                atFieldStart = false;
            }
        }
        len = o - base;
        if (!quoted) {
            out.truncate(len);
            return out;
        }
        if (spanned.isEmpty())
            spanned << line;
        out[len++] = u' '; // the line break inside a quoted value
    }
    out.truncate(len);
    if (!quoted)
        return out;
    // Never closed: the first line stands alone, the others are read again.
    m_unclosed = true;
    m_unclosedLine = spanned.first();
    const QStringList again = spanned.mid(1);
    m_back = again + m_back;
    m_next -= again.size();
    return Text_csvToTab(m_unclosedLine);
}

qsizetype firstTitleCaseChange(QStringView text)
{
    bool wordStart = true;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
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
