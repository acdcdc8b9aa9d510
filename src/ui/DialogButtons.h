#pragma once

#include <QString>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace qvl {

struct CancelOkButtons
{
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
};

// The button row at the foot of a small dialog: "キャンセル" then the
// default button (`PB_Cancel`, `PB_Ok`), right-aligned.
CancelOkButtons addCancelOkRow(QWidget *dialog, QBoxLayout *layout, const QString &okText = QStringLiteral("OK"));

} // namespace qvl
