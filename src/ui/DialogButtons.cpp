/*
 * Builds the right-aligned Cancel/OK row of a small dialog and returns both buttons so the caller
 * can connect them; the buttons are children of `dialog`, the row belongs to `layout`.
 */
#include "ui/DialogButtons.h"

#include <QBoxLayout>
#include <QPushButton>

namespace qvl {

CancelOkButtons addCancelOkRow(QWidget *dialog, QBoxLayout *layout, const QString &okText)
{
    CancelOkButtons b;
    auto *row = new QHBoxLayout;
    row->addStretch();
    b.cancel = new QPushButton(QStringLiteral("キャンセル"), dialog);
    b.cancel->setObjectName(QStringLiteral("PB_Cancel"));
    b.ok = new QPushButton(okText, dialog);
    b.ok->setObjectName(QStringLiteral("PB_Ok"));
    b.ok->setDefault(true);
    row->addWidget(b.cancel);
    row->addWidget(b.ok);
    layout->addLayout(row);
    return b;
}

} // namespace qvl
