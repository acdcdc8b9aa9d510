/*
 * Ties a tool button's drop-down menu of tag captions to a body text widget. Each item inserts its
 * caption in square brackets through insertIntoTextField, inside guardedSlot under the
 * PopupTags.Action event name. An event filter on the body enables the tag button and the
 * conditional button when the body gains focus and disables them when it loses focus. The widgets
 * are held in QPointer, so a deleted one reads as null.
 */
#include "ui/PopupTags.h"

#include "app/ErrorLog.h"
#include "ui/TextInsertion.h"

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QToolButton>

namespace qvl {

// The button is the parent, so this object is deleted together with the button.
PopupTags::PopupTags(QToolButton *button, QWidget *body, QWidget *conditionalButton)
    : QObject(button)
    , m_button(button)
    , m_body(body)
    , m_conditional(conditionalButton)
{
    // An existing menu is kept; otherwise one owned by the button is created, so
    // Interface_UpdateTags always finds a menu.
    if (!button->menu())
        button->setMenu(new QMenu(button));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFocusPolicy(Qt::NoFocus);
    if (m_conditional)
        m_conditional->setFocusPolicy(Qt::NoFocus);
    // Without a body no filter is installed, and both buttons start disabled.
    if (m_body)
        m_body->installEventFilter(this);
    setActive(m_body && m_body->hasFocus());
}

void PopupTags::Interface_UpdateTags(const std::array<QString, 20> &Tag_Opt)
{
    QMenu *menu = m_button->menu();
    // Removes the earlier items so that repeated refills do not pile up.
    menu->clear();
    // Each slot captures its caption by value and reads m_body when it is triggered, not when the
    // item is built.
    auto add = [this, menu](const QString &text) {
        QAction *a = menu->addAction(text);
        connect(a, &QAction::triggered, this,
                guardedSlot(eventAt("Dlg_Mail", "PopupTags.Action"),
                            [this, text] { insertIntoTextField(m_body, u'[' + text + u']'); }));
    };
    for (const char *t : {"氏名", "姓", "名", "会社", "メールアドレス"})
        add(QString::fromUtf8(t));
    menu->addSeparator();
    for (const char *t : {"年.月.日.曜日", "年.月.日", "年.月.日.(曜日)", "時:分:秒 AM/PM", "時:分 AM/PM", "曜日", "日",
                          "月", "年", "通週", "通日", "時", "分", "秒"})
        add(QString::fromUtf8(t));
    menu->addSeparator();
    // The document's twenty names follow the second separator in array order, empty ones included.
    for (const QString &name : Tag_Opt)
        add(name);
}

QStringList PopupTags::itemTexts() const
{
    QStringList texts;
    for (QAction *a : m_button->menu()->actions())
        texts += a->isSeparator() ? QString() : a->text();
    return texts;
}

bool PopupTags::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body) {
        if (event->type() == QEvent::FocusIn)
            setActive(true);
        else if (event->type() == QEvent::FocusOut
                 && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            setActive(false); // a menu opening over the body leaves the focus there
    }
    // The event is never consumed, so the body still receives its focus events.
    return QObject::eventFilter(watched, event);
}

void PopupTags::setActive(bool active)
{
    if (m_button)
        m_button->setEnabled(active);
    if (m_conditional)
        m_conditional->setEnabled(active);
}

} // namespace qvl
