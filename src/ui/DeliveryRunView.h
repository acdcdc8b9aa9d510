#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qvl {

class DeliveryRun;

// What a mailing window shows of its delivery run: the send/cancel button
// and toolbar items, the progress bar, the status line with its colours and
// sounds, the connection log, the connection picture, the title with the
// sent count, the controls disabled during a run, and the unsent-recipients
// alert. The window hands over its widgets; any of them may be missing.
class DeliveryRunView : public QObject
{
public:
    struct Widgets
    {
        QWidget *window = nullptr;            // title, attention, parent of alerts
        QPushButton *PushSendCancel = nullptr;
        QAction *ToolbarItem_Send = nullptr;
        QAction *ToolbarItem_Cancel = nullptr;
        QAction *MailSend = nullptr;          // the Mail menu's send item
        QProgressBar *SMTP_ProgressBar = nullptr;
        QLabel *StatusMessage = nullptr;
        QLabel *CV_ConnectionStatus = nullptr;
        QPlainTextEdit *ED_Log = nullptr;
        QList<QWidget *> documentControls;   // disabled while a run goes on
    };

    DeliveryRunView(DeliveryRun *run, const Widgets &widgets, QObject *parent = nullptr);

    // The send button, toolbar item or menu item was chosen.
    void sendOrCancel();

    // Asked before a send from these controls starts: it calls `send` when
    // the run may go (at once or later, or never). Unset: the run starts at
    // once.
    std::function<void(std::function<void()> send)> sendGate;

private:
    void setRunning(bool running);

    QPointer<DeliveryRun> m_run;
    Widgets m_w;
    QString m_baseTitle;
};

} // namespace qvl
