#include "lists/DelimitedText.h"

#include <algorithm>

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
        QChar *const base = out.data();
        QChar *o = base + len;
        const QChar *in = line.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = in[i];
            if (quoted) {
                if (c == u'"') {
                    if (i + 1 < n && in[i + 1] == u'"') {
                        *o++ = u'"';
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    *o++ = c == u'\t' ? QChar(u' ') : c;
                }
                continue;
            }
            if (c == u',') {
                *o++ = u'\t';
                atFieldStart = true;
                fieldStart = o - base;
                continue;
            }
            if (c == u'"') {
                if (atFieldStart && std::all_of(base + fieldStart, o, [](QChar b) { return b.isSpace(); }))
                    quoted = true, atFieldStart = false;
                continue;
            }
            if (c != u' ')
                atFieldStart = false;
            *o++ = c == u'\t' ? QChar(u' ') : c;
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

QString titleCase(const QString &text)
{
    // Most names are title case already: the text is shared, not copied,
    // unless a letter changes.
    QString out = text;
    bool wordStart = true;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            wordStart = true;
        } else {
            if (wordStart) {
                const QChar upper = c.toUpper();
                if (upper != c)
                    out[i] = upper;
            }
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
