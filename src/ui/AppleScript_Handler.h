#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

namespace qvl {

class Dlg_Mail;

// An event another program sends: two four-character codes and the direct
// parameter (a text or an integer).
struct ScriptEvent
{
    QString eventClass;
    QString eventId;
    QVariant parameter;
};

// How an event was answered. Failed is the neutral value on purpose: a
// fault caught and logged inside a handler answers it.
enum class ScriptAnswer { Failed, Handled, NotHandled, InvalidParameter };

// The events other programs drive the mailer with: the data event, which
// adds the recipients of one database record, and the script commands that
// build and send a mailing step by step. Every event acts on the mailing
// window created last (MailDlg) and runs script-driven (isAEVDriven): the
// prompters answer with their defaults and import errors gather in one
// shared window.
class AppleScript_Handler : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(ScriptAnswer)>;

    explicit AppleScript_Handler(QObject *parent = nullptr);

    // HandleAppleEvent: dispatches by class and ID and calls `done` with the
    // answer once the event's work is over: at once for every event but a
    // close that first waits for the window's delivery run to stop.
    void HandleAppleEvent(const ScriptEvent &event, const Done &done);

    // The target of the command being handled.
    [[nodiscard]] Dlg_Mail *MailDlg() const;

private:
    // The application's MailDlg, or a new window when there is none open.
    Dlg_Mail *targetWindow();
    void dataEvent(const ScriptEvent &event, const Done &done);
    void Handle_AppleScriptAE(Dlg_Mail *window, const ScriptEvent &event, const Done &done);

    // CDOC: its reply waits until the window's delivery run has stopped.
    void Handle_CDOC(const Done &done);

    // CDOC's second half: empty the table, close without questions.
    ScriptAnswer closeWindow(Dlg_Mail *window);

    QPointer<Dlg_Mail> m_mailDlg;
};

} // namespace qvl
