/*
 * Packs the 24 fields of an entry, in Field order, into one string and records where each field
 * ends. The value constructor, fromRow and fromCells all gather the fields as views and pass them
 * to assign, and field() later cuts a field back out by those offsets. testEntry chooses the
 * fields of a test send or delivery report.
 */
#include "merge/RecipientEntry.h"

namespace qvl {

namespace {
// Where each field comes from in the recipient table.
constexpr std::array<int, RecipientEntry::kFieldCount> kColumns = [] {
    std::array<int, RecipientEntry::kFieldCount> c{};
    c[0] = RecipientColumn::Surname;
    c[1] = RecipientColumn::Address;
    c[2] = RecipientColumn::GivenName;
    c[3] = RecipientColumn::Company;
    for (int n = 1; n <= RecipientEntry::kTagCount; ++n)
        c[size_t(3 + n)] = RecipientColumn::forTag(n);
    return c;
}();
} // namespace

void RecipientEntry::assign(const std::array<QStringView, kFieldCount> &fields)
{
    // The total is summed first so that the one reserve covers every append.
    qsizetype total = 0;
    for (const QStringView f : fields)
        total += f.size();
    m_text.clear();
    m_text.reserve(total);
    for (size_t i = 0; i < fields.size(); ++i) {
        m_text += fields[i];
        // Ends are cumulative: fields "Ito" and "a@b" give ends 3 and 6, and an empty field
        // repeats the previous end.
        m_ends[i] = std::uint32_t(m_text.size());
    }
}

RecipientEntry::RecipientEntry(RecipientId id, int row, const Values &values)
    : m_id(id)
    , m_row(row)
{
    std::array<QStringView, kFieldCount> f{};
    f[0] = values.surname;
    f[1] = values.address;
    f[2] = values.givenName;
    f[3] = values.company;
    for (int n = 0; n < kTagCount; ++n)
        f[size_t(int(Field::FirstTag) + n)] = values.tags[size_t(n)];
    assign(f);
}

RecipientEntry RecipientEntry::fromRow(RecipientId id, int row, const std::function<QStringView(int column)> &cell)
{
    RecipientEntry e;
    e.m_id = id;
    e.m_row = row;
    std::array<QStringView, kFieldCount> f{};
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = cell(kColumns[i]);
    e.assign(f);
    return e;
}

RecipientEntry RecipientEntry::fromCells(RecipientId id, int row, const QStringList &cells)
{
    return fromRow(id, row, [&cells](int column) {
        // Columns past the list read as empty; the views only have to outlive assign, which copies
        // them into m_text.
        return column < cells.size() ? QStringView(cells.at(column)) : QStringView();
    });
}

QStringView RecipientEntry::field(Field f) const noexcept
{
    const auto i = size_t(f);
    if (i >= m_ends.size())
        return {};
    const std::uint32_t start = i == 0 ? 0 : m_ends[i - 1];
    return QStringView(m_text).sliced(start, m_ends[i] - start);
}

RecipientEntry RecipientEntry::testEntry(int Prefs_DeliveryReportToSender, const QString &Prefs_DeliveryReportToOther,
                                         const QString &senderName, const QString &senderAddress,
                                         const std::array<QString, 20> &Tag_Opt)
{
    Values v;
    // The postmaster entry is used only when the report is not set to the sender and the other
    // address is non-empty and holds an "@"; it then carries that surname and address alone, with
    // no tags.
    if (Prefs_DeliveryReportToSender == 1 || Prefs_DeliveryReportToOther.isEmpty()
        || !Prefs_DeliveryReportToOther.contains(u'@')) {
        v.surname = senderName;
        v.address = senderAddress;
        v.tags = Tag_Opt;
    } else {
        v.surname = QStringLiteral("Postmaster");
        v.address = Prefs_DeliveryReportToOther;
    }
    return RecipientEntry(kNoRecipient, kTestRow, v);
}

} // namespace qvl
