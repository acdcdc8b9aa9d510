/*
 * Puts the program on the session bus and handles incoming script calls one at a time. Each script
 * method except Open goes through enqueue(), which marks the bus reply as delayed, keeps the
 * message and queues a Pending entry; schedule() then posts processNext() to the event loop.
 * processNext() takes one entry at a time while m_ready is set and m_handling is clear. While a
 * modal dialog is up or the mail window's list commands are busy, it retries every 100 ms through
 * m_retry. A script entry is answered by reply() once the handler's callback reports the result,
 * and only then can the next entry start.
 */
#include "ui/ScriptService.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "ui/DesktopApplication.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailListCommands.h"
#include "ui/MainUi.h"

#include "application_adaptor.h"
#include "script_adaptor.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>

namespace qvl {

namespace {

// How long a second start waits for the first one to take its documents.
constexpr int kHandOffTimeoutMs = 10000;
// How often a call waiting for the user looks again.
constexpr int kRetryMs = 100;

// For example "SUBJ/AESC", used in error texts.
QString describe(const ScriptEvent &e)
{
    return e.eventClass + u'/' + e.eventId;
}

} // namespace

ScriptService::ScriptService(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_handler(this)
{
    // Single-shot, so each wait produces one retry; start() while the timer runs restarts it.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ScriptService::processNext);
}

ScriptService::~ScriptService()
{
    // Whoever still waits learns that nobody will answer.
    for (const Pending &p : std::as_const(m_queue))
        if (p.message.type() == QDBusMessage::MethodCallMessage)
            m_connection.send(p.message.createErrorReply(QLatin1String(kErrorFailed),
                                                         QStringLiteral("the program is quitting")));
}

ScriptService::Start ScriptService::start()
{
    // With no connection, or no bus interface to ask for the name, the program runs alone.
    if (!m_connection.isConnected() || !m_connection.interface())
        return Start::NoBus;
    // The adaptor is a child of this object and exports its slots under the object path.
    new ScriptAdaptor(this);
    m_connection.registerObject(QLatin1String(kObjectPath), this);
    m_desktop = new DesktopApplication(*this);
    new ApplicationAdaptor(m_desktop);
    m_connection.registerObject(QLatin1String(kDesktopPath), m_desktop);
    // Objects first: a call that comes the moment the name is ours finds them.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(QLatin1String(kServiceName),
                                                  QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the bus did not answer the request. Since DontQueueService means the
    // request is never queued, any value other than ServiceRegistered means another process holds
    // the name.
    if (!reply.isValid())
        return Start::NoBus;
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Start::Registered;
    // The objects registered above are withdrawn, so none are left exported without the name.
    m_connection.unregisterObject(QLatin1String(kObjectPath));
    m_connection.unregisterObject(QLatin1String(kDesktopPath));
    return Start::Taken;
}

bool ScriptService::handOff(const QStringList &paths, QDBusConnection connection)
{
    QStringList absolute;
    // Paths are made absolute against this process's folder, since Open() rejects relative ones.
    for (const QString &p : paths)
        absolute.append(QFileInfo(p).absoluteFilePath());
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kObjectPath),
                                       QLatin1String(kInterface), QStringLiteral("Open"));
    call << absolute;
    // Blocks for up to 10 s. An error reply, a timeout or a missing owner all give a type other
    // than ReplyMessage, and so false.
    const QDBusMessage answer = connection.call(call, QDBus::Block, kHandOffTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

void ScriptService::setReady()
{
    // Entries queued before now start being handled.
    m_ready = true;
    schedule();
}

// ---- The interface -----------------------------------------------------------

void ScriptService::HandleEvent(const QString &eventClass, const QString &eventId,
                                const QDBusVariant &parameter)
{
    // The parameter is taken out of its bus variant before queuing.
    enqueue(eventClass, eventId, parameter.variant());
}

void ScriptService::AddRecord(const QString &record)
{
    // Each fixed method maps to a fixed class/id pair, with its argument as the parameter.
    enqueue(QStringLiteral("AddR"), QStringLiteral("DATA"), record);
}

void ScriptService::NewDocument()
{
    enqueue(QStringLiteral("NDOC"), QStringLiteral("AESC"), {});
}

void ScriptService::CloseDocument()
{
    enqueue(QStringLiteral("CDOC"), QStringLiteral("AESC"), {});
}

void ScriptService::SetSubject(const QString &subject)
{
    enqueue(QStringLiteral("SUBJ"), QStringLiteral("AESC"), subject);
}

void ScriptService::SetBody(const QString &body)
{
    enqueue(QStringLiteral("MSGC"), QStringLiteral("AESC"), body);
}

void ScriptService::SetFormat(int format)
{
    enqueue(QStringLiteral("FORM"), QStringLiteral("AESC"), format);
}

void ScriptService::SetPriority(int priority)
{
    enqueue(QStringLiteral("PRIO"), QStringLiteral("AESC"), priority);
}

void ScriptService::SetAttachmentEncoding(int encoding)
{
    enqueue(QStringLiteral("ATTE"), QStringLiteral("AESC"), encoding);
}

void ScriptService::Attach(const QString &path)
{
    enqueue(QStringLiteral("ATTC"), QStringLiteral("AESC"), path);
}

void ScriptService::ChooseAccount(const QString &name)
{
    enqueue(QStringLiteral("ACCO"), QStringLiteral("AESC"), name);
}

void ScriptService::SelectList(const QString &name)
{
    enqueue(QStringLiteral("SELE"), QStringLiteral("AESC"), name);
}

void ScriptService::SaveList()
{
    enqueue(QStringLiteral("SLIS"), QStringLiteral("AESC"), {});
}

void ScriptService::SaveListAs(const QString &name)
{
    enqueue(QStringLiteral("SLIA"), QStringLiteral("AESC"), name);
}

void ScriptService::AddRecipients(const QString &text)
{
    enqueue(QStringLiteral("ADDF"), QStringLiteral("AESC"), text);
}

void ScriptService::DeleteRecipients(const QString &text)
{
    enqueue(QStringLiteral("DELE"), QStringLiteral("AESC"), text);
}

void ScriptService::Send(int returnReceipt)
{
    enqueue(QStringLiteral("SEND"), QStringLiteral("AESC"), returnReceipt);
}

void ScriptService::Open(const QStringList &paths)
{
    // Paths relative to the caller's folder mean nothing here.
    for (const QString &p : paths) {
        // The first relative path rejects the whole call with InvalidParameter, and no path is
        // opened.
        if (!QFileInfo(p).isAbsolute()) {
            sendErrorReply(QLatin1String(kErrorInvalidParameter),
                           QStringLiteral("not an absolute path: %1").arg(p));
            return;
        }
    }
    // Answered at once: a document may ask the user something while it
    // opens, and the caller (a second start) is not to wait for that.
    openPaths(paths);
}

void ScriptService::openPaths(const QStringList &paths)
{
    Pending p;
    // Open entries carry no message, so no reply is sent for them later.
    p.open = true;
    p.paths = paths;
    m_queue.append(p);
    schedule();
}

// ---- The queue ---------------------------------------------------------------

void ScriptService::enqueue(const QString &eventClass, const QString &eventId, const QVariant &parameter)
{
    Pending p;
    // A direct call, not over the bus, leaves p.message empty, and reply() then sends nothing.
    if (calledFromDBus()) {
        // A delayed reply stops QtDBus from answering when the slot returns; the stored message is
        // answered later.
        setDelayedReply(true);
        p.message = message();
    }
    p.event = {eventClass, eventId, parameter};
    m_queue.append(p);
    schedule();
}

void ScriptService::schedule()
{
    // Never handled inside the call that queued it: the caller may be the
    // adaptor, or a handler's own turn of the event loop.
    QTimer::singleShot(0, this, &ScriptService::processNext);
}

bool ScriptService::mustWait() const
{
    if (QApplication::activeModalWidget())
        return true;
    const Dlg_Mail *target = MainUi::instance().MailDlg();
    return target && target->listCommands() && target->listCommands()->isBusy();
}

void ScriptService::processNext()
{
    // m_handling stays set until the handler's callback runs, so a second entry cannot start while
    // the first is still answering.
    if (!m_ready || m_handling || m_queue.isEmpty())
        return;
    if (mustWait()) {
        // Checked again in 100 ms rather than at once, which would spin.
        m_retry.start();
        return;
    }
    // The entry leaves the queue before it is handled.
    const Pending p = m_queue.takeFirst();
    m_handling = true;
    if (p.open) {
        guarded(eventAt("Main", "OpenDocument"), [&] {
            MainUi &ui = MainUi::instance();
            bool opened = false;
            // Missing paths and folders are skipped.
            for (const QString &path : p.paths)
                if (QFileInfo(path).isFile()) {
                    ui.OpenDocument(path);
                    opened = true;
                }
            if (opened)
                return;
            // With nothing opened, the active window, else the mail dialog, is raised if it is an
            // open document; otherwise a new document is made.
            Dlg_Mail *front = ui.ActiveWindow() ? ui.ActiveWindow() : ui.MailDlg();
            if (front && Main::instance().openedDocuments().contains(front)) {
                front->show();
                front->raise();
                front->activateWindow();
                return;
            }
            ui.FileNew();
        });
        // Opening finishes inside this call, so the flag is cleared here and the next entry is
        // posted.
        m_handling = false;
        schedule();
        return;
    }
    // The callback may run later, so p is captured by copy: the entry has already left the queue.
    m_handler.HandleAppleEvent(p.event, [this, p](ScriptAnswer answer) {
        reply(p.message, answer, p.event);
        m_handling = false;
        schedule();
    });
}

void ScriptService::reply(const QDBusMessage &message, ScriptAnswer answer, const ScriptEvent &event)
{
    // Entries with no bus call behind them get no reply.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return;
    switch (answer) {
    case ScriptAnswer::Handled:
        m_connection.send(message.createReply());
        return;
    case ScriptAnswer::NotHandled:
        m_connection.send(message.createErrorReply(
            QLatin1String(kErrorNotHandled), QStringLiteral("event %1 not handled").arg(describe(event))));
        return;
    case ScriptAnswer::InvalidParameter:
        m_connection.send(message.createErrorReply(
            QLatin1String(kErrorInvalidParameter),
            QStringLiteral("event %1: the parameter has the wrong type").arg(describe(event))));
        return;
    case ScriptAnswer::Failed:
        m_connection.send(message.createErrorReply(
            QLatin1String(kErrorFailed),
            QStringLiteral("event %1 failed; the error log has the details").arg(describe(event))));
        return;
    }
}

} // namespace qvl
