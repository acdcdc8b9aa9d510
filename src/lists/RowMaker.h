#pragma once

#include "document/AddressRegistry.h"
#include "document/RecipientTypes.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvl {

// What the file importer makes of one record of a delimited file.
struct MadeRow
{
    enum class Kind : std::uint8_t {
        None,    // nothing to add or report: the skipped first record, a stray line
        Row,     // a row for the table, if its address is one
        BadLine, // a line with no address in it whose mapped address cell is refused as "悪い"
    };
    Kind kind = Kind::None;
    // Where each cell is in MadeRows' text.
    std::array<std::uint32_t, RecipientColumn::Count> starts{};
    std::array<std::uint32_t, RecipientColumn::Count> sizes{};
    // The address folded for the registry (AddressRegistry::makeKey).
    std::uint32_t keyFrom = 0;
    std::uint32_t keyEnd = 0;
    std::uint32_t hash = 0;
};

// The rows made of a batch of records, with their texts and address keys.
class MadeRows
{
public:
    void clear()
    {
        m_rows.clear();
        m_text.clear();
        m_folded.clear();
    }
    [[nodiscard]] std::size_t size() const { return m_rows.size(); }
    [[nodiscard]] std::size_t textUnits() const { return m_text.size(); }
    [[nodiscard]] const MadeRow &at(std::size_t i) const { return m_rows[i]; }
    // Views into this store: valid until it is next changed.
    [[nodiscard]] RecipientRecordView view(std::size_t i) const;
    [[nodiscard]] QStringView address(std::size_t i) const;
    [[nodiscard]] AddressRegistry::Key key(std::size_t i) const
    {
        const MadeRow &r = m_rows[i];
        return {QStringView(m_folded.data() + r.keyFrom, qsizetype(r.keyEnd - r.keyFrom)), r.hash};
    }

private:
    friend class RowMaker;
    std::vector<MadeRow> m_rows;
    std::u16string m_text;
    std::u16string m_folded;
};

// Turns the records of a delimited file into rows: the fields split and
// mapped to the columns (or the automatic shapes), the names cleaned and
// put in title case, the address cleaned and folded for the duplicate
// check. An import runs this on its reading thread (RecordPipe); the
// address check and the duplicate check are left to the thread that fills
// the table, the less busy of the two.
class RowMaker
{
public:
    struct Settings
    {
        // Between a record's fields (a tab for comma files, whose records
        // arrive tab-separated).
        QString delimiter = QStringLiteral("\t");
        // Field order: numbers each followed by a tab (ignored when
        // `automatic`).
        QString order;
        bool automatic = false;
        // Names are cleaned (and put in title case) only for an import with
        // the duplicate check, as the importer always did.
        bool checkDuplicates = true;
        bool titleCase = false;
        bool extractName = false;
        bool skipFirstRecord = false;
    };
    explicit RowMaker(const Settings &settings);

    // Appends what `record` makes to `out` (one MadeRow per record).
    // `separators`: where the record's delimiters are, when its reader
    // knows (CsvRecords::separators()).
    void make(QStringView record, MadeRows &out, const std::vector<qsizetype> *separators = nullptr);

private:
    void split(QStringView record, const std::vector<qsizetype> *separators);
    // Field n (1-based) of the record split last; empty beyond its end.
    [[nodiscard]] QStringView piece(int n) const
    {
        if (m_byBounds) {
            const auto [from, to] = fieldBounds(n);
            return QStringView(m_record.utf16() + from, to - from);
        }
        return n >= 1 && std::size_t(n) <= m_pieces.size() ? m_pieces[std::size_t(n - 1)] : QStringView();
    }
    // With the reader's separators: where field n lies in the record, an
    // empty range at its end when there is no such field.
    [[nodiscard]] std::pair<qsizetype, qsizetype> fieldBounds(int n) const
    {
        if (n < 1 || std::size_t(n) >= m_bounds.size())
            return {m_record.size(), m_record.size()};
        return {m_bounds[std::size_t(n - 1)] + 1, m_bounds[std::size_t(n)]};
    }

    Settings m_settings;
    // The field each destination takes (0: none): the first field whose
    // order number names it.
    std::array<int, 25> m_source{};
    bool m_oneChar;
    char16_t m_delimiterChar;
    bool m_skip;
    // The fields the tags take (m_source[5] on), the lowest and highest.
    int m_tagFieldLow = 0;
    int m_tagFieldHigh = 0;
    // The record split last: by the reader's separators when it gave them
    // (m_byBounds: the fields are then found as they are asked for, field n
    // lying between bounds n - 1 and n, the first bound before the record
    // and the last at its end), else into pieces.
    QStringView m_record;
    bool m_byBounds = false;
    std::vector<qsizetype> m_bounds;
    std::vector<QStringView> m_pieces;
    std::u16string m_keyBuffer;
};

} // namespace qvl
