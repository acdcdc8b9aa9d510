#pragma once

#include "ui/AppleScript_Handler.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace qvl {

class DesktopApplication;

// The program on the session bus: the script interface
// (org.quorvel.Mailer1.Script, frozen in ui/dbus/), the desktop's
// activation interface, and the bus name that makes the program run once
// per session.
//
// Calls are answered with delayed replies and handled one after the other
// on the event loop: a call that arrives while another is handled, while
// the user answers a dialog or while the window fills its table waits in
// line; nothing here blocks or spins a loop of its own.
class ScriptService : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr const char *kServiceName = "org.quorvel.Mailer1";
    static constexpr const char *kObjectPath = "/org/quorvel/Mailer1";
    static constexpr const char *kInterface = "org.quorvel.Mailer1.Script";
    // The path of org.freedesktop.Application: our desktop file's id
    // ("quorvel-mailer") as an object path.
    static constexpr const char *kDesktopPath = "/quorvel_mailer";
    static constexpr const char *kErrorNotHandled = "org.quorvel.Mailer1.Error.NotHandled";
    static constexpr const char *kErrorFailed = "org.quorvel.Mailer1.Error.Failed";
    static constexpr const char *kErrorInvalidParameter = "org.quorvel.Mailer1.Error.InvalidParameter";

    explicit ScriptService(QDBusConnection connection = QDBusConnection::sessionBus(),
                           QObject *parent = nullptr);
    ~ScriptService() override;

    enum class Start {
        Registered, // we own the bus name: the first instance
        Taken,      // another process has it: hand the documents over
        NoBus,      // no session bus: run on our own
    };
    // Puts the objects on the bus, then asks for the name.
    Start start();
    // Hands `paths` (made absolute) to the instance that owns the bus name;
    // false when it did not answer.
    static bool handOff(const QStringList &paths, QDBusConnection connection = QDBusConnection::sessionBus());

    // Calls are handled from now on (the program has started up); those
    // that came before wait until then.
    void setReady();

    // Opens documents as the desktop does (a double-click): not
    // script-driven. No file: brings a window to the front, a new one when
    // none is open.
    void openPaths(const QStringList &paths);

    [[nodiscard]] AppleScript_Handler &handler() { return m_handler; }

public Q_SLOTS:
    // org.quorvel.Mailer1.Script, called by the adaptor.
    void HandleEvent(const QString &eventClass, const QString &eventId, const QDBusVariant &parameter);
    void AddRecord(const QString &record);
    void NewDocument();
    void CloseDocument();
    void SetSubject(const QString &subject);
    void SetBody(const QString &body);
    void SetFormat(int format);
    void SetPriority(int priority);
    void SetAttachmentEncoding(int encoding);
    void Attach(const QString &path);
    void ChooseAccount(const QString &name);
    void SelectList(const QString &name);
    void SaveList();
    void SaveListAs(const QString &name);
    void AddRecipients(const QString &text);
    void DeleteRecipients(const QString &text);
    void Send(int returnReceipt);
    void Open(const QStringList &paths);

private:
    struct Pending
    {
        QDBusMessage message; // empty: nobody waits for a reply
        ScriptEvent event;
        bool open = false;
        QStringList paths;
    };
    void enqueue(const QString &eventClass, const QString &eventId, const QVariant &parameter);
    void schedule();
    void processNext();
    // Whether the next call has to wait: the user answers a dialog, or the
    // window the events go to is filling its table.
    [[nodiscard]] bool mustWait() const;
    void reply(const QDBusMessage &message, ScriptAnswer answer, const ScriptEvent &event);

    QDBusConnection m_connection;
    AppleScript_Handler m_handler;
    DesktopApplication *m_desktop = nullptr;
    QList<Pending> m_queue;
    QTimer m_retry;
    bool m_ready = false;
    bool m_handling = false;
};

} // namespace qvl
