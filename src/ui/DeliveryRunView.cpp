/*
 * Connects a mailing window's widgets to a DeliveryRun. The constructor links each run signal to a
 * small handler that updates whichever widget was handed over, and links the send controls back to
 * the run. Every handler is wrapped by guardedSlot under an event name of "Dlg_Mail". Every widget
 * is checked for null before use, so a window may supply any subset. sendOrCancel and the toolbar
 * items start a run through the optional sendGate or stop it with Mail_Cancel; setRunning, driven
 * by runningChanged, then swaps captions, shortcuts and enabled states.
 */
#include "ui/DeliveryRunView.h"

#include "app/ErrorLog.h"
#include "delivery/DeliveryRun.h"
#include "delivery/UnsentMessagesAlert.h"
#include "ui/Dlg_AlertUnsentMessages.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QIcon>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

namespace qvl {

namespace {
// The two captions shared by the send/cancel button and the menu item; setRunning picks kCancel
// while a run goes on.
const QString kSend = QStringLiteral("送信");
const QString kCancel = QStringLiteral("キャンセル");
} // namespace

DeliveryRunView::DeliveryRunView(DeliveryRun *run, const Widgets &widgets, QObject *parent)
    : QObject(parent)
    , m_run(run)
    , m_w(widgets)
{
    // With no run nothing is connected and the widgets keep their initial state. m_run is a
    // QPointer, so each later use checks it again in case the run has been destroyed.
    if (!m_run)
        return;
    // The window's handlers of the run's events and of its send controls.
    const auto handler = [](const char *name, auto body) {
        // Each handler is wrapped by guardedSlot with the place eventAt names for the window
        // "Dlg_Mail" and the given event name.
        return guardedSlot(eventAt("Dlg_Mail", name), std::move(body));
    };
    if (m_w.PushSendCancel) {
        m_w.PushSendCancel->setText(kSend);
        connect(m_w.PushSendCancel, &QPushButton::clicked, this,
                handler("PushSendCancel.Action", [this] { sendOrCancel(); }));
    }
    if (m_w.ToolbarItem_Send)
        connect(m_w.ToolbarItem_Send, &QAction::triggered, this, handler("ToolbarItem_Send.Action", [this] {
                    // Unlike sendOrCancel, the toolbar Send item only starts a run; while one is
                    // running it does nothing, and stopping is left to ToolbarItem_Cancel.
                    if (!m_run || m_run->isRunning())
                        return;
                    // Captures the QPointer by value and checks the run again, because sendGate
                    // may call `send` later, when the run may be gone or already running.
                    const auto send = [run = m_run] {
                        if (run && !run->isRunning())
                            run->pushSend();
                    };
                    if (sendGate)
                        sendGate(send);
                    else
                        send();
                }));
    if (m_w.ToolbarItem_Cancel) {
        // Starts disabled; setRunning enables it once runningChanged reports a run.
        m_w.ToolbarItem_Cancel->setEnabled(false);
        connect(m_w.ToolbarItem_Cancel, &QAction::triggered, this,
                handler("ToolbarItem_Cancel.Action", [this] {
                    // Disabled at once so a second trigger cannot cancel again before
                    // runningChanged arrives.
                    m_w.ToolbarItem_Cancel->setEnabled(false);
                    if (m_run)
                        m_run->Mail_Cancel();
                }));
    }
    if (m_w.MailSend)
        connect(m_w.MailSend, &QAction::triggered, this, handler("MailSend", [this] { sendOrCancel(); }));
    // Hidden until the run emits progressVisibleChanged.
    if (m_w.SMTP_ProgressBar)
        m_w.SMTP_ProgressBar->setVisible(false);

    connect(m_run, &DeliveryRun::runningChanged, this,
            handler("Interface_RunningChanged", [this](bool running) { setRunning(running); }));
    connect(m_run, &DeliveryRun::sendCancelEnabledChanged, this,
            handler("Interface_SendCancelEnabled", [this](bool on) {
                if (m_w.PushSendCancel)
                    m_w.PushSendCancel->setEnabled(on);
            }));
    connect(m_run, &DeliveryRun::statusMessageChanged, this,
            handler("Interface_ShowStatusMessage", [this](const QString &text, int, bool refreshNow) {
                if (!m_w.StatusMessage)
                    return;
                // The colour is read from the run each time, not passed with the signal, so
                // statusColor must already hold the colour when statusMessageChanged fires; the
                // int argument is ignored.
                QPalette p = m_w.StatusMessage->palette();
                p.setColor(QPalette::WindowText, m_run->statusColor());
                m_w.StatusMessage->setPalette(p);
                m_w.StatusMessage->setText(text);
                // repaint draws the label immediately instead of waiting for the event loop as
                // update would.
                if (refreshNow)
                    m_w.StatusMessage->repaint();
            }));
    // Both sound requests give the same system beep.
    connect(m_run, &DeliveryRun::beepRequested, this, [] { QApplication::beep(); });
    connect(m_run, &DeliveryRun::warningSoundRequested, this, [] { QApplication::beep(); });
    connect(m_run, &DeliveryRun::logAppended, this, handler("ED_Log.Append", [this](const QString &line) {
                if (!m_w.ED_Log)
                    return;
                // The log follows its newest lines, unless the user has
                // scrolled up to read older ones.
                QScrollBar *bar = m_w.ED_Log->verticalScrollBar();
                // The minus one tolerates a scroll bar one step short of the bottom; e.g. with
                // maximum 200, a value of 199 still counts as following.
                const bool following = bar->value() >= bar->maximum() - 1;
                // A cursor insert at the end adds the text as is, with no new paragraph as
                // appendPlainText would add, so any line break must be in `line` itself.
                QTextCursor c(m_w.ED_Log->document());
                c.movePosition(QTextCursor::End);
                c.insertText(line);
                if (following)
                    bar->setValue(bar->maximum());
            }));
    connect(m_run, &DeliveryRun::logCleared, this, handler("ED_Log.Clear", [this](const QString &note) {
                // Clearing replaces the whole log with `note` rather than leaving it empty.
                if (m_w.ED_Log)
                    m_w.ED_Log->setPlainText(note);
            }));
    connect(m_run, &DeliveryRun::progressChanged, this,
            handler("SMTP_ProgressBar.Value", [this](int value, int maximum) {
                if (!m_w.SMTP_ProgressBar)
                    return;
                // The maximum is set first because QProgressBar ignores a value outside its
                // current range; e.g. value 150 with an old maximum of 100 would be dropped.
                m_w.SMTP_ProgressBar->setMaximum(maximum);
                m_w.SMTP_ProgressBar->setValue(value);
            }));
    connect(m_run, &DeliveryRun::progressVisibleChanged, this,
            handler("SMTP_ProgressBar.Visible", [this](bool on) {
                if (m_w.SMTP_ProgressBar)
                    m_w.SMTP_ProgressBar->setVisible(on);
            }));
    connect(m_run, &DeliveryRun::titleCountsChanged, this,
            handler("Interface_UpdateTitle", [this](qint64 sent, qint64 total) {
                // The new title is built from the current title and the two counts, e.g. sent 3 of
                // total 10.
                if (m_w.window)
                    m_w.window->setWindowTitle(
                        DeliveryRun::titleWithCounts(m_w.window->windowTitle(), sent, total));
            }));
    connect(m_run, &DeliveryRun::plugStatusChanged, this,
            handler("CV_ConnectionStatus.Refresh", [this](bool plugged) {
                if (!m_w.CV_ConnectionStatus)
                    return;
                // The picture name is kept as a dynamic property, and a standard network icon is
                // drawn at 16×16, in the disabled mode when unplugged.
                m_w.CV_ConnectionStatus->setProperty("picture", plugged ? QStringLiteral("IconPlugged")
                                                                        : QStringLiteral("IconUnplugged"));
                const QIcon icon = m_w.CV_ConnectionStatus->style()->standardIcon(QStyle::SP_DriveNetIcon);
                m_w.CV_ConnectionStatus->setPixmap(
                    icon.pixmap(16, 16, plugged ? QIcon::Normal : QIcon::Disabled));
                m_w.CV_ConnectionStatus->setToolTip(plugged ? QStringLiteral("接続中")
                                                            : QStringLiteral("未接続"));
            }));
    connect(m_run, &DeliveryRun::attentionRequested, this,
            handler("Interface_RequestAttention", [this](bool on) {
                // Only a request for attention is acted on; a false `on` changes nothing.
                if (on && m_w.window)
                    QApplication::alert(m_w.window);
            }));
    connect(m_run, &DeliveryRun::unsentAlertOpened, this,
            handler("Dlg_AlertUnsentMessages.Open", [this](UnsentMessagesAlert *alert) {
                // Each alert gets its own dialog, parented to the window and deleted when closed;
                // open shows it window-modal and returns at once, so this handler does not block.
                auto *dlg = new Dlg_AlertUnsentMessages(alert, m_w.window);
                dlg->setAttribute(Qt::WA_DeleteOnClose);
                dlg->open();
            }));
}

// One control toggles: when idle it starts a send through sendGate, when running it cancels.
void DeliveryRunView::sendOrCancel()
{
    if (!m_run)
        return;
    if (!m_run->isRunning()) {
        // The check is repeated inside because sendGate may run `send` later, after another
        // control has already started a run.
        const auto send = [this] {
            if (!m_run || m_run->isRunning())
                return;
            if (m_w.PushSendCancel)
                m_w.PushSendCancel->setShortcut(QKeySequence(Qt::Key_Escape));
            m_run->pushSend();
        };
        if (sendGate)
            sendGate(send);
        else
            send();
        return;
    }
    if (m_w.PushSendCancel) {
        // Disabled and stripped of its Escape shortcut so the cancel is not sent twice; the run's
        // sendCancelEnabledChanged may enable it again.
        m_w.PushSendCancel->setEnabled(false);
        m_w.PushSendCancel->setShortcut(QKeySequence());
    }
    m_run->Mail_Cancel();
}

void DeliveryRunView::setRunning(bool running)
{
    // Called on each runningChanged. During a run the menu item's shortcut becomes Ctrl+., which
    // isCancelKey also treats as cancel; when idle it is Ctrl+K.
    const QString caption = running ? kCancel : kSend;
    if (m_w.PushSendCancel) {
        m_w.PushSendCancel->setText(caption);
        if (!running)
            m_w.PushSendCancel->setShortcut(QKeySequence());
    }
    if (m_w.MailSend) {
        m_w.MailSend->setText(caption);
        m_w.MailSend->setShortcut(QKeySequence(running ? QStringLiteral("Ctrl+.") : QStringLiteral("Ctrl+K")));
    }
    if (m_w.ToolbarItem_Send)
        m_w.ToolbarItem_Send->setEnabled(!running);
    if (m_w.ToolbarItem_Cancel)
        m_w.ToolbarItem_Cancel->setEnabled(running);
    // The document's controls are disabled for the whole run so it cannot be edited while it is
    // being sent; null entries are skipped.
    for (QWidget *w : std::as_const(m_w.documentControls)) {
        if (w)
            w->setEnabled(!running);
    }
}

} // namespace qvl
