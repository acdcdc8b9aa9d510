/*
 * Shows the label of an EncodingState and changes the encoding from a contextual menu. Each time
 * the menu opens it is built anew from CharacterSets::all(). The text of the chosen item is mapped
 * back to its code, applied through applyEncoding, and announced with encodingChosen.
 */
#include "ui/EncodingStatus.h"

#include "app/ErrorLog.h"
#include "mime/CharacterSets.h"
#include "mime/EncodingState.h"
#include "ui/Dlg_AlertEncodingInitFail.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace qvl {

EncodingStatus::EncodingStatus(EncodingState &state, QWidget *parent)
    : QLabel(parent), m_state(state)
{
    setObjectName(QStringLiteral("ST_CurrentEncoding"));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setToolTip(QStringLiteral("文字コード"));
    refresh();
}

void EncodingStatus::refresh()
{
    setText(m_state.statusText());
}

bool EncodingStatus::applyEncoding(int code)
{
    const bool ok = m_state.SetEncoding(code);
    // The label is refreshed even when SetEncoding fails, so the window shows the failed state's
    // text.
    refresh();
    if (!ok) {
        QWidget *w = window();
        // Only one alert exists at a time. m_alert is a QPointer and the alert deletes itself on
        // close, so an open alert is reused and a later failure makes a new one.
        if (!m_alert) {
            m_alert = new Dlg_AlertEncodingInitFail(w);
            m_alert->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_alert->centreOn(w);
        m_alert->open(); // window-modal, so no nested event loop
    }
    return ok;
}

QMenu *EncodingStatus::createMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const CharacterSet &c : CharacterSets::all()) {
        QAction *a = menu->addAction(c.menuItem);
        a->setCheckable(true);
        // No item is checked when the state has no converter.
        a->setChecked(m_state.hasConverter() && c.code == m_state.Prefs_CharEncoding());
        // The item's menu text is captured rather than its code; choose maps it back and ignores
        // any text that yields a negative code.
        connect(a, &QAction::triggered, this, [this, item = c.menuItem] { choose(item); });
    }
    return menu;
}

void EncodingStatus::contextMenuEvent(QContextMenuEvent *event)
{
    guarded(eventPlace("ST_CurrentEncoding", "ConstructContextualMenu"), [&] {
        QMenu *menu = createMenu(this);
        // Deleted on close, so each popup frees its own menu.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        event->accept();
    });
}

void EncodingStatus::choose(const QString &item)
{
    guarded(eventPlace("ST_CurrentEncoding", "ContextualMenuAction"), [&] {
        const int code = CharacterSets::codeOfMenuItem(item);
        if (code < 0)
            return;
        applyEncoding(code);
        Q_EMIT encodingChosen(code);
    });
}

} // namespace qvl
