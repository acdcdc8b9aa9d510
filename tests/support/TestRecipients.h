#pragma once

#include "document/RecipientTypes.h"

#include <QList>
#include <QString>

namespace qvl::test {

// `count` checked recipients "Name0", "Name1", ... whose addresses follow
// `addressPattern` with the row number for %1 (e.g. "r%1@example.net").
inline QList<RecipientRecord> numberedRecipients(int count, const QString &addressPattern)
{
    QList<RecipientRecord> recs;
    recs.reserve(count);
    for (int i = 0; i < count; ++i) {
        RecipientRecord r;
        r.cells[RecipientColumn::Surname] = QStringLiteral("Name%1").arg(i);
        r.cells[RecipientColumn::Address] = addressPattern.arg(i);
        recs << r;
    }
    return recs;
}

} // namespace qvl::test
