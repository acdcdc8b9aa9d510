#pragma once

#include "document/RecipientTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>

namespace qvl {

// One recipient of a delivery run, preview or check as merge and delivery
// read it: the fields by name, the id of the table row it came from and that
// row's number when the entry was made. A value: made once when a run
// starts, then copied cheaply (the texts share one block).
//
// The texts sit one after another in a single string with the end offset of
// each field beside them, so an entry of a list of 100,000 costs one
// allocation, and reading a field makes no copy.
class RecipientEntry
{
public:
    enum class Field : std::uint8_t {
        Surname,
        Address,
        GivenName,
        Company,
        FirstTag, // tag n is FirstTag + n - 1
        LastTag = FirstTag + 19,
    };
    static constexpr int kFieldCount = int(Field::LastTag) + 1;
    static constexpr int kTagCount = 20;
    // Row number of the single entry of a test send or a delivery report.
    static constexpr int kTestRow = -1;

    // The texts of an entry by name.
    struct Values
    {
        QString surname, address, givenName, company;
        std::array<QString, kTagCount> tags;
    };

    RecipientEntry() = default;
    RecipientEntry(RecipientId id, int row, const Values &values);

    // The entry of table row `row` with id `id`; `cell(column)` gives the
    // text of a column of that row (recipient table numbering).
    [[nodiscard]] static RecipientEntry fromRow(RecipientId id, int row,
                                                const std::function<QStringView(int column)> &cell);
    // Same, from the row's cells in column order (missing columns are empty).
    [[nodiscard]] static RecipientEntry fromCells(RecipientId id, int row, const QStringList &cells);

    // The one entry of a test send and of the delivery report. It goes to the
    // sender, with the tag names standing in for the tag values, unless the
    // report is set to go to another valid-looking address, in which case it
    // is the postmaster entry of that address. It names no row.
    [[nodiscard]] static RecipientEntry testEntry(int Prefs_DeliveryReportToSender,
                                                  const QString &Prefs_DeliveryReportToOther,
                                                  const QString &senderName, const QString &senderAddress,
                                                  const std::array<QString, 20> &Tag_Opt);

    [[nodiscard]] QStringView field(Field f) const noexcept;
    [[nodiscard]] QStringView surname() const noexcept { return field(Field::Surname); }
    [[nodiscard]] QStringView address() const noexcept { return field(Field::Address); }
    [[nodiscard]] QStringView givenName() const noexcept { return field(Field::GivenName); }
    [[nodiscard]] QStringView company() const noexcept { return field(Field::Company); }
    // Tag n, 1..20; empty outside that range.
    [[nodiscard]] QStringView tag(int n) const noexcept
    {
        return n >= 1 && n <= kTagCount ? field(Field(int(Field::FirstTag) + n - 1)) : QStringView();
    }

    [[nodiscard]] RecipientId id() const noexcept { return m_id; }
    [[nodiscard]] int rowNumber() const noexcept { return m_row; }
    [[nodiscard]] bool isTestEntry() const noexcept { return m_row == kTestRow; }

    friend bool operator==(const RecipientEntry &a, const RecipientEntry &b) noexcept
    {
        return a.m_id == b.m_id && a.m_row == b.m_row && a.m_ends == b.m_ends && a.m_text == b.m_text;
    }

private:
    void assign(const std::array<QStringView, kFieldCount> &fields);

    QString m_text;
    std::array<std::uint32_t, kFieldCount> m_ends{};
    RecipientId m_id = kNoRecipient;
    int m_row = kTestRow;
};

using RecipientEntries = QList<RecipientEntry>;

} // namespace qvl
