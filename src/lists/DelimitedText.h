#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Helpers for the delimited and free-text importers: comma-separated lines,
// fields by number, title case.
namespace qvl::DelimitedText {

// One comma-separated line to a tab-separated one: tabs become blanks, commas
// inside quoted values survive, quotes disappear.
[[nodiscard]] QString Text_csvToTab(const QString &line);

// Reads comma-separated records as spreadsheets write them: a quoted value
// may hold commas, doubled quotes (one quote in the value) and line breaks.
// Each call to next() returns one record as a tab-separated line; a line
// break inside a quoted value becomes a blank, as a tab does. Lines without
// quoted line breaks or doubled quotes give what Text_csvToTab gives.
//
// A quote that is never closed (the text ends, or more than kMaxRecordLines
// lines go by, with the value still open) is a broken line, not a value
// holding the rest of the file: that line alone is read with the per-line
// rule of Text_csvToTab, lastWasUnclosed() says so, and the lines after it
// are read again as records of their own.
class CsvRecords
{
public:
    explicit CsvRecords(const QStringList &lines) : m_lines(&lines) {}
    // Lines pulled from `source` one at a time (false: no more), so that a
    // record may span the slices a file is read in.
    explicit CsvRecords(std::function<bool(QString &)> source) : m_source(std::move(source)) {}
    [[nodiscard]] bool atEnd();
    // How many lines were read so far.
    [[nodiscard]] qsizetype position() const { return m_next; }
    QString next();
    // The same into `out`, whose room is reused from record to record (a
    // file of a million lines would otherwise make and free a string per
    // line).
    void next(QString &out);
    // Whether the record next() returned last was a line with an unclosed
    // quote; the line as it stood in the text.
    [[nodiscard]] bool lastWasUnclosed() const { return m_unclosed; }
    [[nodiscard]] const QString &unclosedLine() const { return m_unclosedLine; }
    // Where next(QString &) wrote the tabs between the record's fields (the
    // record holds no other tab), for readers that would otherwise search
    // for them again; null after an unclosed quote's line.
    [[nodiscard]] const std::vector<qsizetype> *separators() const
    {
        return m_unclosed ? nullptr : &m_separators;
    }

    static constexpr int kMaxRecordLines = 100;

private:
    bool pull(QString &line);

    const QStringList *m_lines = nullptr;
    // Lines read ahead for a value that turned out never to close.
    QStringList m_back;
    bool m_unclosed = false;
    QString m_unclosedLine;
    std::function<bool(QString &)> m_source;
    QString m_peek;
    bool m_hasPeek = false;
    QString m_line; // the line being read, its room kept
    std::vector<qsizetype> m_separators;
    qsizetype m_next = 0;
};

// Field n (1-based) of the pieces; 0 or beyond the end gives "".
[[nodiscard]] inline QString field(const QStringList &pieces, int n)
{
    return n >= 1 && n <= pieces.size() ? pieces.at(n - 1) : QString();
}

// First letter of every word upper case; the other letters stay.
[[nodiscard]] QString titleCase(const QString &text);
// Where titleCase() would first change `text`, or -1 when it is title case.
[[nodiscard]] qsizetype firstTitleCaseChange(QStringView text);

// "1\t2\t...\t24\t": the identity field order of a window.
[[nodiscard]] QString DefaultImportOrder();

// The numbers of a field order (each followed by a tab); a piece that is
// not a number counts 0.
[[nodiscard]] QList<int> parseFieldOrder(const QString &order);

} // namespace qvl::DelimitedText
