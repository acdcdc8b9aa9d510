#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

namespace qvl {

// A batch of result rows of a remote query as one block of text: the values
// row by row, one after another, and where each ends. The reading thread
// fills it and the window's thread reads it in place; passing it between
// them shares the block instead of copying a string per value, and the
// window's thread frees one block per batch, not thousands of small ones
// allocated by another thread.
class RemoteRows
{
public:
    RemoteRows() = default;
    // `charsHint`: characters expected in all, to grow the block once.
    explicit RemoteRows(int columns, qsizetype rowsHint = 0, qsizetype charsHint = 0)
        : m_columns(columns)
    {
        m_ends.reserve(rowsHint * columns);
        m_text.reserve(charsHint);
    }

    // The next value: row by row, `columns` values a row.
    void append(QStringView value)
    {
        m_text.append(value);
        m_ends.append(m_text.size());
    }

    // A row read and not kept (see RemoteQuery::Request::rowFilter).
    void leaveOut() { ++m_leftOut; }

    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int leftOut() const { return m_leftOut; }
    [[nodiscard]] qsizetype rowCount() const { return m_columns > 0 ? m_ends.size() / m_columns : 0; }
    [[nodiscard]] bool isEmpty() const { return m_ends.isEmpty() && m_leftOut == 0; }
    [[nodiscard]] qsizetype chars() const { return m_text.size(); }
    // Valid while this batch (or a copy of it) lives.
    [[nodiscard]] QStringView value(qsizetype row, int column) const
    {
        const qsizetype i = row * m_columns + column;
        const qsizetype start = i > 0 ? m_ends.at(i - 1) : 0;
        return QStringView(m_text).mid(start, m_ends.at(i) - start);
    }

private:
    QString m_text;
    QList<qsizetype> m_ends;
    int m_columns = 0;
    int m_leftOut = 0;
};

} // namespace qvl

Q_DECLARE_METATYPE(qvl::RemoteRows)
