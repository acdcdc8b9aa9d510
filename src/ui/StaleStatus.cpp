#include "ui/StaleStatus.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace qvl {

StaleStatus::StaleStatus(QLabel *statusLine, QWidget *window)
    : QObject(window)
    , m_status(statusLine)
    , m_window(window)
{
    // Key presses go to the focused field, clicks to the control under the
    // mouse: only the application sees them all.
    qApp->installEventFilter(this);
}

StaleStatus::~StaleStatus()
{
    qApp->removeEventFilter(this);
}

bool StaleStatus::isCancelMessage(const QString &text)
{
    return text == QStringLiteral("操作はユーザーによりキャンセルされました！");
}

bool StaleStatus::isRunResult(const QString &text)
{
    return text.startsWith(QStringLiteral("メールの送信が成功しました！")) || isCancelMessage(text);
}

void StaleStatus::statusesReset()
{
    if (m_status && isRunResult(m_status->text()))
        m_status->clear();
}

bool StaleStatus::eventFilter(QObject *watched, QEvent *event)
{
    // The press that cancels comes before its message: only a later one
    // finds the message and clears it.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && m_status && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == m_window && isCancelMessage(m_status->text()))
        m_status->clear();
    return QObject::eventFilter(watched, event);
}

} // namespace qvl
