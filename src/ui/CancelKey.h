#pragma once

#include <QKeyEvent>

namespace qvl {

// Escape or Ctrl+. (Cmd+. on a Mac keyboard): stops a long operation.
[[nodiscard]] inline bool isCancelKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Escape
        || (e->key() == Qt::Key_Period && (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)));
}

} // namespace qvl
