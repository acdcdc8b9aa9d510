#pragma once

#include <QString>

#include <array>

namespace qvl {

// What personalising one text needs besides the text and the recipient
// entry: the document's settings and the run's counters. Built once per run
// (or preview) and then shared by every message, so the optional tag texts
// are composed here once rather than for every message.
class MergeContext
{
public:
    MergeContext();
    explicit MergeContext(const std::array<QString, 20> &Tag_Opt);

    // One message per recipient with every tag filled (CheckCustom).
    bool SMTP_Custom = true;
    // Deliveries made so far; "[配信番号]" shows the next one.
    qint64 Prefs_DeliveryNumber = 0;
    // Entries of the run.
    qint64 SMTP_TotalRecipients = 0;

    void setTagNames(const std::array<QString, 20> &Tag_Opt);
    // Tag_Opt, entry i at index i - 1.
    [[nodiscard]] const std::array<QString, 20> &tagNames() const { return m_names; }
    // "[" + Tag_Opt entry i + "]" for i = 1..20.
    [[nodiscard]] const QString &optionalTag(int i) const { return m_tags[size_t(i - 1)]; }

private:
    std::array<QString, 20> m_names;
    std::array<QString, 20> m_tags;
};

} // namespace qvl
