#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>

namespace qvl {

// One recipient of a delivery run as the connections carry it: a single
// string of 25 tab-separated fields, built from a row of the recipient table
// when the run starts.
//
//   1 surname (column 1)      2 e-mail address (column 3)   3 row number
//   4 given name (column 2)   5 company (column 26)         6..25 tags 1..20 (columns 4..23)
//
// Cells are written as they are: a tab inside a cell shifts every later
// field, which is why readers go by field number and tolerate short entries.
class RecipientEntry
{
public:
    static constexpr int kFieldCount = 25;
    static constexpr int kRowNumberField = 3;
    // Row number of the single entry of a test send or a delivery report.
    static constexpr int kTestRow = -1;

    // Splits `entry`; the views point into it, so it must outlive this object.
    explicit RecipientEntry(QStringView entry) noexcept;

    // Field n (1-based); empty when the entry is shorter.
    [[nodiscard]] QStringView field(int n) const noexcept
    {
        return n >= 1 && n <= kFieldCount ? m_fields[size_t(n - 1)] : QStringView();
    }
    // How many fields the entry really had (more than 25 when cells held tabs).
    [[nodiscard]] int fieldCount() const noexcept { return m_count; }

    // The entry of row `row`; `cell(column)` gives the text of a column of
    // that row (recipient table numbering).
    [[nodiscard]] static QString build(int row, const std::function<QString(int column)> &cell);
    // Same, from the row's cells in column order (missing columns are empty).
    [[nodiscard]] static QString build(int row, const QStringList &cells);

    // The one entry of a test send and of the delivery report. It goes to the
    // sender, with the tag names standing in for the tag values, unless the
    // report is set to go to another valid-looking address, in which case it
    // is the postmaster entry of that address.
    [[nodiscard]] static QString testEntry(int Prefs_DeliveryReportToSender,
                                           const QString &Prefs_DeliveryReportToOther,
                                           const QString &senderName, const QString &senderAddress,
                                           const std::array<QString, 20> &Tag_Opt);

private:
    std::array<QStringView, kFieldCount> m_fields{};
    int m_count = 0;
};

} // namespace qvl
