// What comes before a run's connections: a send held until its scheduled
// moment, and the POP-before-SMTP logins.
#include "delivery/DeliveryRun.h"

#include "app/ErrorLog.h"
#include "delivery/POP3_Socket.h"
#include "delivery/Pop3Protocol.h"
#include "delivery/SMTP_Socket.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"

#include <QLocale>

namespace qvl {

namespace {
// Class name that methodAt and eventAt attach to the guarded calls of this file.
const char *const kCls = "Dlg_Mail";
}

// ------------------------------------------------------------- scheduling

bool DeliveryRun::prepareSchedule()
{
    // Refuses while a run is going; otherwise builds the recipient list as for a real send and
    // returns Mail_CheckData's verdict, so a wait is only offered for data that would pass a send.
    return guarded(methodAt(kCls, "_MailMenuSchedule_Action"), [&]() -> bool {
        if (m_running)
            return false;
        Interface_ShowStatusMessage(QStringLiteral("アイドル..."), 0, false);
        Mail_PrepareRCPTList(ModeSend);
        return Mail_CheckData();
    });
}

DeliveryRun::ScheduleResult DeliveryRun::Mail_Schedule(const QDateTime &when)
{
    return guarded(methodAt("Dlg_Schedule", "PB_Ok_Action"), [&]() -> ScheduleResult {
        if (m_running)
            return ScheduleResult::Invalid;
        // The date is stored before it is checked, so an invalid or past date still replaces the
        // earlier ScheduleDate.
        m_doc.ScheduleDate = when;
        if (!when.isValid())
            return ScheduleResult::Invalid;
        // A moment equal to now is not past: with now 10:00 and when 10:00 the wait is set, and
        // the first timer tick sends, since ScheduleDate > now is then false.
        if (Clock::now() > when)
            return ScheduleResult::Past;
        m_scheduled = true;
        // The timer only polls; each tick compares ScheduleDate with the clock in
        // TimerSchedule_Action.
        TimerSchedule.start();
        const QLocale locale = QLocale::system();
        // The status line joins the system locale's short date and short time with " @ ".
        const QString text = QStringLiteral("送信予定は ") + locale.toString(when.date(), QLocale::ShortFormat)
                             + QStringLiteral(" @ ") + locale.toString(when.time(), QLocale::ShortFormat);
        Interface_ShowStatusMessage(text, 0, false);
        m_log.clear();
        Q_EMIT logCleared(text);
        // The run's look and its hold on the table, from now until the send
        // has ended or the wait is cancelled.
        setRunning(true);
        setProgress(0, 0);
        Q_EMIT progressVisibleChanged(true);
        return ScheduleResult::Scheduled;
    });
}

void DeliveryRun::TimerSchedule_Action()
{
    guarded(eventAt(kCls, "TimerSchedule.Action"), [&] {
        // A cancelled wait can leave a tick queued: with m_scheduled cleared the tick only stops
        // the timer.
        if (!m_scheduled) {
            TimerSchedule.stop();
            return;
        }
        if (m_doc.ScheduleDate > Clock::now())
            return;
        // Stopped before the send starts: the send yields to the event loop,
        // and a clock that jumped ahead must not start it twice.
        TimerSchedule.stop();
        m_scheduled = false;
        // m_running is cleared without setRunning(false), so the visible state stays; Mail_Send
        // sets m_running again when it really starts, which the check after it relies on.
        m_running = false; // the look stays: the send takes it over
        m_scheduledStart = true;
        Mail_Send(ModeSend, false);
        // A send that could not start lets go of the table and the look.
        if (!m_running)
            setRunning(false);
    });
}

// Stops the timer and clears m_scheduled before anything else, so no later tick can start the
// send; isCancelled also keeps a POP login that answers afterwards from going on to SMTP.
void DeliveryRun::cancelSchedule()
{
    TimerSchedule.stop();
    m_scheduled = false;
    Log_Connection(QStringLiteral(" ~ Status: Canceling process...\n"), 0);
    isCancelled = true;
    setRunning(false);
    Q_EMIT progressVisibleChanged(false);
    Log_Connection(QStringLiteral(" ~ Status: Finished.\n"), 0);
    Interface_ShowStatusMessage(QStringLiteral("操作はユーザーによりキャンセルされました！"), 0, false);
    Q_EMIT sendCancelEnabledChanged(true);
    Q_EMIT runFinished();
}

// -------------------------------------------------------- POP-before-SMTP

POP3_Socket *DeliveryRun::makePopSocket(int securityIndex, const QString &hostText,
                                        std::function<void(const Pop3Event &)> sink, QObject *parent)
{
    // The login method comes from SMTP_Auth() and is compared in POP3_Socket with MethodUser (1)
    // and MethodApop (3); any other value sends no credentials at all.
    POP3_Socket::Login login;
    login.user = m_doc.text(TextField::ED_POPAccountID);
    login.password = m_doc.text(TextField::ED_POPPassword);
    login.method = m_doc.SMTP_Auth();
    // An empty stream factory makes the socket use SslByteStream::factory(); the parent owns the
    // socket.
    auto *pop = new POP3_Socket(m_shared, std::move(sink), securityIndex, login, {}, parent);
    const pop3::Endpoint e = pop3::endpoint(hostText, securityIndex > 0);
    pop->Address = e.host;
    pop->Port = e.port;
    // A fingerprint the shared TLS state has already accepted for this host and port is trusted
    // again.
    pop->trust.acceptedFingerprint = m_shared->tls.acceptedFingerprint(e.host, e.port);
    // Runs last, so it may override the address, the port, the trust or the stream factory.
    if (configurePop)
        configurePop(*pop);
    return pop;
}

void DeliveryRun::Server_POP_Connect()
{
    guarded(methodAt(kCls, "Server_POP_Connect"), [&] {
        // Close keeps the old login from reporting anything more; deletion is deferred because
        // this may run inside one of its events.
        if (m_popSocket) {
            m_popSocket->Close();
            m_popSocket->deleteLater();
        }
        const QString hostText = m_doc.text(TextField::ED_POPHostAddress);
        POP3_Socket *pop = makePopSocket(m_doc.choice(ChoiceField::Popup_POPSSL), hostText,
                                         [this](const Pop3Event &e) { onWindowPopEvent(e); }, this);
        m_popSocket = pop;
        Interface_ShowStatusMessage(QStringLiteral("を検索中 ") + hostText, 0, false);
        Log_Connection(QStringLiteral("--> Connecting socket with ") + hostText + QLatin1Char('\n'), 0);
        pop->Connect();
    });
}

// Only this window-level login drives the run: LoggedIn opens SMTP and Refused or Failed end the
// run, both only while the run is on and not cancelled. Closed is ignored because SMTP has already
// started before QUIT is answered.
void DeliveryRun::onWindowPopEvent(const Pop3Event &e)
{
    using K = Pop3Event::Kind;
    switch (e.kind) {
    case K::Status:
        Interface_ShowStatusMessage(e.text, e.statusKind, false);
        break;
    case K::Log:
        Log_Connection(e.text, 0);
        break;
    case K::LoggedIn:
        if (m_running && !isCancelled)
            Server_SMTP_Connect();
        break;
    case K::Refused:
    case K::Failed:
        if (m_running && !isCancelled)
            popLoginEnded();
        break;
    case K::Closed:
        break;
    }
}

void DeliveryRun::popLoginEnded()
{
    // deliveryDone in the shared state marks the run as done for everything that reads it.
    Booster.stop();
    m_shared->deliveryDone = true;
    flushUi(); // the server's refusal stays on the status line
    setRunning(false);
    Q_EMIT progressVisibleChanged(false);
    Q_EMIT plugStatusChanged(false);
    Q_EMIT sendCancelEnabledChanged(true);
    Q_EMIT runFinished();
}

// Each login is a child of its SMTP socket, which is how findChildren finds the earlier one to
// close and how the login is deleted along with the connection.
void DeliveryRun::startConnectionPop(SMTP_Socket &socket)
{
    // One login per connection at a time.
    for (POP3_Socket *old : socket.findChildren<POP3_Socket *>(Qt::FindDirectChildrenOnly)) {
        old->Close();
        old->deleteLater();
    }
    const QString hostText = socket.BulkSettings.Account_POPAddress;
    // The connection may be destroyed before the login answers; the QPointer turns null then, and
    // the sink does not connect a destroyed connection or one that is already done.
    QPointer<SMTP_Socket> origin(&socket);
    POP3_Socket *pop = makePopSocket(
        socket.BulkSettings.Account_POPSecureLevel, hostText,
        [this, origin](const Pop3Event &e) {
            switch (e.kind) {
            case Pop3Event::Kind::Status:
                InterfaceHandler_UpdateStatusMsg(e.text, e.statusKind);
                break;
            case Pop3Event::Kind::Log:
                Log_Connection(e.text, 0);
                break;
            case Pop3Event::Kind::LoggedIn:
                if (origin && !origin->isDeliveryDone())
                    origin->Connect();
                break;
            default:
                // A refused or failed login leaves the connection waiting:
                // its time-out connects it again without POP.
                break;
            }
        },
        &socket);
    InterfaceHandler_UpdateStatusMsg(QStringLiteral("を検索中 ") + hostText, 0);
    pop->Connect();
}

// Closes without deleting: the window login and each live connection's own logins; connections
// that are gone are skipped. Closed logins report nothing more.
void DeliveryRun::closePopLogins()
{
    if (m_popSocket)
        m_popSocket->Close();
    for (const QPointer<SMTP_Socket> &s : std::as_const(SMTPSocket)) {
        if (!s)
            continue;
        for (POP3_Socket *pop : s->findChildren<POP3_Socket *>(Qt::FindDirectChildrenOnly))
            pop->Close();
    }
}

} // namespace qvl
