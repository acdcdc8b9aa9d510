#pragma once

// Recipient entries written the way older fixtures were: one string of
// tab-separated fields (surname, address, row, given name, company, tags
// 1..20). Split at every tab, so a fixture whose value holds a tab produces
// the same fields, and the same messages, as it always did.

#include "merge/RecipientEntry.h"

#include <QStringList>

namespace qvl::test {

inline RecipientEntry entryFromTabbed(const QString &tabbed)
{
    const QStringList f = tabbed.split(QLatin1Char('\t'));
    RecipientEntry::Values v;
    v.surname = f.value(0);
    v.address = f.value(1);
    v.givenName = f.value(3);
    v.company = f.value(4);
    for (int i = 0; i < RecipientEntry::kTagCount; ++i)
        v.tags[size_t(i)] = f.value(5 + i);
    bool ok = false;
    const int row = f.value(2).trimmed().toInt(&ok);
    return RecipientEntry(RecipientId(ok ? row + 1 : 1), ok ? row : 0, v);
}

} // namespace qvl::test
