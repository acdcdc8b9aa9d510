#pragma once

#include <QKeyEvent>

namespace qvl {

// Escape or Ctrl+. (Cmd+. on a Mac keyboard): stops a long operation.
[[nodiscard]] inline bool isCancelKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Escape
        || (e->key() == Qt::Key_Period && (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)));
}

// While a long operation runs, its windows take no input. The cancel keys
// call `cancel`; they and every other key are accepted too, so that no menu
// shortcut starts another command. Key releases, shortcuts, clicks, context
// menus and drops go nowhere, but for the clicks `isLiveClick` lets through
// (a progress window's own cancel button). True when `event` was held back.
template<typename Cancel, typename LiveClick>
[[nodiscard]] bool holdInput(QEvent *event, Cancel &&cancel, LiveClick &&isLiveClick)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (isCancelKey(static_cast<QKeyEvent *>(event)))
            cancel();
        event->accept();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return !isLiveClick();
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace qvl
