#include "merge/RecipientEntry.h"

namespace qvl {

RecipientEntry::RecipientEntry(QStringView entry) noexcept
{
    // One pass over the characters: the fields are short, and an entry is
    // split for every text of every message.
    const char16_t *const d = entry.utf16();
    const qsizetype n = entry.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] != u'\t')
            continue;
        if (m_count < kFieldCount)
            m_fields[size_t(m_count)] = entry.sliced(start, i - start);
        ++m_count;
        start = i + 1;
    }
    if (m_count < kFieldCount)
        m_fields[size_t(m_count)] = entry.sliced(start);
    ++m_count;
}

QString RecipientEntry::build(int row, const std::function<QString(int column)> &cell)
{
    QString e;
    e.reserve(128);
    e += cell(1);
    e += u'\t';
    e += cell(3);
    e += u'\t';
    e += QString::number(row);
    e += u'\t';
    e += cell(2);
    e += u'\t';
    e += cell(26);
    for (int column = 4; column <= 23; ++column) {
        e += u'\t';
        e += cell(column);
    }
    return e;
}

QString RecipientEntry::build(int row, const QStringList &cells)
{
    return build(row, [&cells](int column) { return column < cells.size() ? cells.at(column) : QString(); });
}

QString RecipientEntry::testEntry(int Prefs_DeliveryReportToSender, const QString &Prefs_DeliveryReportToOther,
                                  const QString &senderName, const QString &senderAddress,
                                  const std::array<QString, 20> &Tag_Opt)
{
    const QChar tab = u'\t';
    if (Prefs_DeliveryReportToSender == 1 || Prefs_DeliveryReportToOther.isEmpty()
        || !Prefs_DeliveryReportToOther.contains(u'@')) {
        QString e = senderName + tab + senderAddress + tab + QString::number(kTestRow) + tab + tab;
        for (const QString &name : Tag_Opt)
            e += tab + name;
        return e;
    }
    return QStringLiteral("Postmaster") + tab + Prefs_DeliveryReportToOther + tab + QString::number(kTestRow);
}

} // namespace qvl
