// The connections' callbacks and the end of a run: finishing, cancel,
// validation failure, the report connection, the status line and the log.
#include "delivery/DeliveryRun.h"

#include "app/ErrorLog.h"
#include "delivery/SMTP_Finish.h"
#include "mime/HTTP_Socket.h"
#include "delivery/SMTP_Socket.h"
#include "delivery/UnsentMessagesAlert.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "document/RecipientTypes.h"

#include <QMetaMethod>

#include <cmath>

namespace qvl {

namespace {
// The class name given to methodAt for the guarded calls below, so a failure inside
// Log_Connection, Mail_Finish or Mail_Cancel is reported under it.
const char *const kCls = "Dlg_Mail";
}

// ------------------------------------------------- what connections report

int DeliveryRun::rowOf(RecipientId id, const char *what)
{
    // The single message of a test send or a report has no row: -1 without a log line.
    if (id == kNoRecipient)
        return -1;
    // Looked up by id each time, so rows moved since the run began still resolve; a negative row
    // means the row was removed.
    const int row = m_doc.LB_AddrList().rowOfId(id);
    if (row < 0)
        Log_Connection(QStringLiteral(" ~ Status: The row of a recipient is gone; %1 not recorded\n")
                           .arg(QLatin1String(what)),
                       0);
    return row;
}

void DeliveryRun::setRecipientStatus(RecipientId id, const QString &status)
{
    // When the row is gone nothing is written; the log line from rowOf is the only trace.
    const int row = rowOf(id, "status");
    if (row >= 0)
        m_doc.LB_AddrList().setStatus(row, status);
}

void DeliveryRun::onConnectionEvent(const ConnectionEvent &e)
{
    using K = ConnectionEvent::Kind;
    switch (e.kind) {
    // Taken puts the id into the shared taken set and shows "*" while a connection holds it.
    case K::Taken:
        if (e.recipient != kNoRecipient) {
            m_shared->taken.insert(e.recipient);
            setRecipientStatus(e.recipient, QStringLiteral("*"));
        }
        break;
    case K::Accepted: {
        if (e.recipient == kNoRecipient) {
            // the single message of a test send or a report; once the
            // report is made, the report is all that is still sent
            if (m_reportCreated)
                m_reportAccepted = true;
            break;
        }
        // Removed from the taken set before the row lookup, so a vanished row still leaves the set
        // right.
        m_shared->taken.remove(e.recipient);
        const int row = rowOf(e.recipient, "\"Sent\"");
        RecipientTable &t = m_doc.LB_AddrList();
        // A row already "Sent" is skipped, so a repeated acceptance is neither counted nor
        // journaled twice.
        if (row < 0 || t.status(row) == QLatin1String("Sent"))
            break;
        journal(StatusJournal::Mark::Sent, e.recipient, row);
        if (m_deferred.remove(e.recipient))
            ++Report_DeferredSentCount;
        ++SMTP_TotalMailSent;
        // qMax keeps an empty run from dividing by zero; e.g. 3 of 8 sent gives 37.5, rounded to
        // 38, and the maximum stays m_progressMax.
        const int total = qMax(1, SMTP_TotalRecipients);
        setProgress(int(std::lround(double(SMTP_TotalMailSent) / total * 100.0)), m_progressMax);
        if (e.updateTitle) {
            m_titleSent = SMTP_TotalMailSent;
            m_titleTotal = SMTP_TotalRecipients;
            // While coalescing, only the latest counts are kept and go out with the next flush.
            if (coalescingUi()) {
                m_titlePending = true;
                scheduleUiFlush();
            } else {
                Q_EMIT titleCountsChanged(m_titleSent, m_titleTotal);
            }
        }
        t.setStatus(row, QStringLiteral("Sent"));
        break;
    }
    case K::Refused: {
        // A refused test or report message has no row and does not count in Report_ErrorCount.
        if (e.recipient == kNoRecipient)
            break;
        m_shared->taken.remove(e.recipient);
        const int row = rowOf(e.recipient, "\"Failed\"");
        if (row < 0)
            break;
        ++Report_ErrorCount;
        m_doc.LB_AddrList().setStatus(row, QStringLiteral("Failed"));
        journal(StatusJournal::Mark::Failed, e.recipient, row);
        // A recipient deferred earlier and refused now also counts among the deferred failures.
        if (m_deferred.remove(e.recipient))
            ++Report_DeferredFailedCount;
        break;
    }
    case K::Released:
        // Taken for commands written ahead and never sent: unsent again.
        if (e.recipient != kNoRecipient) {
            m_shared->taken.remove(e.recipient);
            const int row = rowOf(e.recipient, "a released recipient");
            // Only a row still showing "*" is cleared; a row that already has a final status keeps
            // it.
            if (row >= 0 && m_doc.LB_AddrList().status(row) == QLatin1String("*"))
                m_doc.LB_AddrList().setStatus(row, QString());
        }
        break;
    case K::Lost:
        // Still the connection's: its next session sends it again, so the
        // row keeps its "*".
        break;
    case K::Written:
        // On disk before the end of the message goes out (see StatusJournal).
        if (e.recipient != kNoRecipient)
            journal(StatusJournal::Mark::Written, e.recipient, rowOf(e.recipient, "the end of a message"), true);
        break;
    case K::Deferred:
        // Still the connection's ("*") until its next try.
        if (e.recipient != kNoRecipient) {
            // Remembered so that a later Accepted or Refused counts among the deferred sent or
            // failed.
            m_deferred.insert(e.recipient);
            journal(StatusJournal::Mark::Unsent, e.recipient, rowOf(e.recipient, "a deferral"));
        }
        break;
    case K::Unconfirmed: {
        if (e.recipient == kNoRecipient)
            break;
        m_shared->taken.remove(e.recipient);
        const int row = rowOf(e.recipient, "\"Unconfirmed\"");
        if (row < 0)
            break;
        ++Report_UnconfirmedCount;
        m_doc.LB_AddrList().setStatus(row, QLatin1String(RecipientStatus::Unconfirmed));
        // Journaled at once, as for Written, rather than waiting for the next flush.
        journal(StatusJournal::Mark::Unconfirmed, e.recipient, row, true);
        break;
    }
    case K::Connected:
        break;
    case K::Status:
        InterfaceHandler_UpdateStatusMsg(e.text, e.statusKind);
        break;
    case K::Log:
        Log_Connection(e.text, e.connection);
        break;
    case K::Progress:
        setProgress(e.value, e.maximum);
        break;
    case K::Dropped:
        ++Report_ConnectionDropsCount;
        break;
    case K::GaveUp:
        // Automatic resumes stop at once after a fatal server error.
        SendRetries = 1000;
        break;
    case K::Finished:
        // Every connection's end tries Mail_Finish, which returns while another slot is still
        // busy.
        connectionFinished(e.connection);
        break;
    case K::CertificateRefused:
        certificateRefused(e);
        break;
    }
}

void DeliveryRun::InterfaceHandler_UpdateStatusMsg(const QString &text, int kind)
{
    // A text differing from the shown one only in letter case is not shown again.
    if (text.compare(m_status, Qt::CaseInsensitive) != 0)
        Interface_ShowStatusMessage(text, kind, false);
}

void DeliveryRun::connectionFinished(int connection)
{
    // An index outside the current set marks nothing, but Mail_Finish is still tried.
    if (connection >= 0 && connection < m_connectionDone.size())
        m_connectionDone[connection] = true;
    Mail_Finish();
}

QString DeliveryRun::titleWithCounts(const QString &title, qint64 sent, qint64 total)
{
    const QString dash = QStringLiteral(" – ");
    // Only the first " – " counts: "Mailing – 3/10" with 5 of 10 becomes "Mailing – 5/10"; a title
    // without it keeps its whole text as the base.
    const qsizetype at = title.indexOf(dash);
    const QString base = at < 0 ? title : title.left(at);
    auto f = [](qint64 n) { return RecipientTable::formatCount(n); };
    return base + dash + f(sent) + QLatin1Char('/') + f(total);
}

// ----------------------------------------------------- status line and log

std::optional<QColor> DeliveryRun::colorForKind(int kind)
{
    // -1 and 2 are red, 0 black, 1 blue; other kinds return none and the status keeps its colour.
    switch (kind) {
    case -1:
    case 2:
        return QColor(255, 0, 0);
    case 0:
        return QColor(0, 0, 0);
    case 1:
        return QColor(0, 0, 255);
    default:
        return std::nullopt;
    }
}

void DeliveryRun::Interface_ShowStatusMessage(const QString &text, int kind, bool refreshNow)
{
    if (kind == -1)
        Q_EMIT beepRequested();
    else if (kind == 2)
        Q_EMIT warningSoundRequested();
    if (const auto c = colorForKind(kind))
        m_statusColor = *c;
    m_status = text;
    m_statusKind = kind;
    // A non-urgent status while coalescing only marks itself pending; refreshNow bypasses the
    // wait.
    if (coalescingUi() && !refreshNow) {
        m_statusPending = true;
        scheduleUiFlush();
        return;
    }
    // Pending log lines, progress and title go out first, so the window sees events in order
    // before this status.
    flushUi();
    Q_EMIT statusMessageChanged(text, kind, refreshNow);
}

// While connections work, a status, a log line, the progress and the title
// change several times per message, thousands of times a second: far more
// than anybody reads, and each redraw costs the window more than the message
// cost to send. They reach the window together a few times a second; the log
// keeps every line and the status shows the latest text.
bool DeliveryRun::coalescingUi() const
{
    // Coalescing lasts until finishAction or Mail_Error sets deliveryDone.
    return !isDeliveriesDone();
}

void DeliveryRun::scheduleUiFlush()
{
    // Started only when idle, so later events do not push the flush back and the window hears
    // within one interval.
    if (!m_uiFlush.isActive())
        m_uiFlush.start();
}

void DeliveryRun::flushUi()
{
    m_uiFlush.stop();
    if (!m_pendingLog.isEmpty()) {
        QString lines;
        // The swap empties the buffer and hands every gathered line over in one signal.
        lines.swap(m_pendingLog);
        Q_EMIT logAppended(lines);
    }
    if (m_statusPending) {
        m_statusPending = false;
        // Only the latest status is emitted; intermediate ones are dropped.
        Q_EMIT statusMessageChanged(m_status, m_statusKind, false);
    }
    if (m_progressPending) {
        m_progressPending = false;
        Q_EMIT progressChanged(m_progressValue, m_progressMax);
    }
    if (m_titlePending) {
        m_titlePending = false;
        Q_EMIT titleCountsChanged(m_titleSent, m_titleTotal);
    }
}

void DeliveryRun::Log_Connection(const QString &text, int connection)
{
    guarded(methodAt(kCls, "Log_Connection"), [&] {
        isLogLocked = true;
        // The document's CheckLogOutput decides whether the line also goes to a file in
        // connectionLogFolder.
        const bool toFile = m_doc.check(CheckField::CheckLogOutput);
        const ConnectionLog::Appended a =
            m_log.append(text, connection, toFile, m_shared->settings.connectionLogFolder);
        if (a.cleared) {
            // What was waiting would be wiped at once anyway.
            m_pendingLog.clear();
            Q_EMIT logCleared(a.note);
        } else if (coalescingUi()) {
            m_pendingLog += a.line;
            scheduleUiFlush();
        } else {
            // Earlier lines still pending go out before this one.
            flushUi();
            Q_EMIT logAppended(a.line.toString());
        }
        isLogLocked = false;
    });
    // Cleared again outside the guarded call, so the flag is false even when the lambda does not
    // reach its last line.
    isLogLocked = false;
}

// ------------------------------------------------------------- finishing

void DeliveryRun::closeConnections()
{
    // Slot 0 and sockets already deleted are null QPointers and are skipped.
    for (const QPointer<SMTP_Socket> &s : std::as_const(SMTPSocket)) {
        if (!s)
            continue;
        // A closed connection must not come back through its timers.
        if (s->TimeOut)
            s->TimeOut->Stop();
        if (s->IntervalTimer)
            s->IntervalTimer->Stop();
        s->Close();
    }
}

void DeliveryRun::Mail_Finish()
{
    guarded(methodAt(kCls, "Mail_Finish"), [&] {
        // Once SMTPFinish exists the run is finishing, so the calls of the other connections'
        // Finished events do nothing.
        if (!m_running || SMTPFinish)
            return;
        // Each draining socket's own Finished event calls back here once its answer has come.
        if (isCancelled) {
            // Answers to messages already written come in first.
            for (const QPointer<SMTP_Socket> &s : std::as_const(SMTPSocket)) {
                if (s && s->isDraining())
                    return;
            }
            if (m_cancelDraining) {
                m_cancelDraining = false;
                // A cancel that sent nothing and has drained sends no report.
                if (SMTP_TotalMailSent == 0)
                    m_shared->reportStage = 2;
            }
        } else {
            // One character per slot 1..C: '?' no socket, '~' timed out, '!' dropped, '+'
            // connected, '-' not; e.g. "[+!?]" for three slots.
            const int C = qMax(1, connectionCount());
            QString chars;
            bool busy = false;
            for (int w = 1; w <= C; ++w) {
                SMTP_Socket *s = SMTPSocket.value(w).data();
                if (!s) {
                    chars += QLatin1Char('?');
                    continue;
                }
                if (s->Connected)
                    chars += QLatin1Char(s->hasTimedOut ? '~' : s->hasDropped ? '!' : '+');
                else
                    chars += QLatin1Char(s->hasTimedOut ? '~' : s->hasDropped ? '!' : '-');
                // A slot with no entry in m_connectionDone counts as busy.
                if (!m_connectionDone.value(w, false))
                    busy = true;
            }
            Log_Connection(QStringLiteral(" ~ Status: [") + chars + QStringLiteral("]\n"), 0);
            if (busy)
                return;
        }
        // A report connection that ended before its DATA phase abandoned
        // the report.
        if (m_shared->reportStage == 1)
            m_shared->reportStage = 2;
        const int report = m_shared->settings.prefs.Prefs_DeliveryReport;
        // The connections are closed before the report is built, and the report is built only once
        // even though the report connection calls back here.
        if (!m_reportCreated) {
            Log_Connection(QStringLiteral(" ~ Status: Closing all streams\n"), 0);
            closeConnections();
            Log_Connection(QStringLiteral(" ~ Status: Creating report...\n"), 0);
            Mail_CreateReport();
            m_reportCreated = true;
        }
        // A report not yet sent and asked for goes out on a new connection; otherwise the run
        // finishes.
        if (m_shared->reportStage == 0 && report == 1) {
            Log_Connection(QStringLiteral(" ~ Status: Sending report...\n"), 0);
            Mail_Report();
        } else if (m_shared->reportStage == 2 || report == 0) {
            Log_Connection(QStringLiteral(" ~ Status: Finishing...\n"), 0);
            // SMTP_Finish gets the run and settings.sendWaitMs; its action, finishAction, deletes
            // it.
            SMTPFinish = new SMTP_Finish(this, m_shared->settings.sendWaitMs);
        }
    });
}

void DeliveryRun::Mail_Report()
{
    // Once a report was started or given up, only Mail_Finish decides what follows.
    if (m_shared->reportStage != 0) {
        Mail_Finish();
        return;
    }
    // Stage 1 is set before connecting, so a Mail_Finish meanwhile does not start a second report.
    m_shared->reportStage = 1;
    Mail_PrepareRCPTList(ModeReport);
    Server_SMTP_Connect();
}

void DeliveryRun::Mail_Cancel()
{
    guarded(methodAt(kCls, "Mail_Cancel"), [&] {
        if (!m_running)
            return;
        // A send still waiting for its time only has its schedule cancelled; no connection exists
        // yet.
        if (m_scheduled) {
            cancelSchedule();
            return;
        }
        // During preparation the cancel is only noted for the preparing loop to act on.
        if (m_preparing) {
            m_cancelWhilePreparing = true;
            return;
        }
        closePopLogins();
        if (HTTPSocket)
            HTTPSocket->abort();
        Booster.stop();
        // No message starts any more; a connection whose message end is
        // written waits for its answer, the others close now.
        bool draining = false;
        for (const QPointer<SMTP_Socket> &s : std::as_const(SMTPSocket)) {
            if (!s)
                continue;
            // cancelRun is true for a connection whose message end is written and whose answer is
            // awaited.
            if (s->cancelRun()) {
                draining = true;
            } else {
                if (s->TimeOut)
                    s->TimeOut->Stop();
                s->Close();
            }
        }
        m_cancelDraining = draining;
        if (SMTP_TotalMailSent == 0 && !draining)
            m_shared->reportStage = 2;
        Log_Connection(QStringLiteral(" ~ Status: Canceling process...\n"), 0);
        // Set before Mail_Finish so it takes the cancel path.
        isCancelled = true;
        Mail_Finish();
        Interface_ShowStatusMessage(QStringLiteral("操作はユーザーによりキャンセルされました！"), 0, false);
    });
}

void DeliveryRun::Mail_Error()
{
    // An error in the document ends the run without a report or finishAction; deliveryDone ends
    // coalescing, so the next log line goes out at once.
    setRunning(false);
    TimerSchedule.stop();
    m_scheduled = false;
    Booster.stop();
    Q_EMIT plugStatusChanged(false);
    m_shared->deliveryDone = true;
    Q_EMIT progressVisibleChanged(false);
    Log_Connection(QStringLiteral(" ~ Status: Error in document.\n"), 0);
    Q_EMIT runFinished();
}

void DeliveryRun::finishAction()
{
    QString body = Report_Body;
    // The report's CRLF line ends become LF for the log, written under connection -1.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Log_Connection(QStringLiteral("\n") + body, -1);

    TimerSchedule.stop();
    m_scheduled = false;
    setRunning(false);
    Q_EMIT progressVisibleChanged(false);
    m_shared->reportStage = 2;
    // Ends coalescing; the flushUi below sends what was still gathered.
    m_shared->deliveryDone = true;
    if (m_journal)
        m_journal->flush();
    flushUi();
    Q_EMIT plugStatusChanged(false);
    closeConnections();

    // DeliveryStatus is read as "sent/failed/total", a missing part being 0; "95/3/100" leaves 2
    // unsent and opens the alert.
    const QStringList counts = DeliveryStatus.split(QLatin1Char('/'));
    const int sent = counts.value(0).toInt();
    const int failed = counts.value(1).toInt();
    const int total = counts.value(2).toInt();
    Booster.stop();
    // Asked only when the hook is set and says the application is not active.
    if (applicationActive && !applicationActive())
        Q_EMIT attentionRequested(true);
    if (SMTPFinish) {
        SMTPFinish->deleteLater();
        SMTPFinish = nullptr;
    }

    const bool testMode = runMode == ModeTest || m_doc.check(CheckField::CK_TestMode);
    // Unsent rows after a normal run that was not cancelled; test runs and cancels finish
    // directly.
    if (sent + failed < total && !isCancelled && !testMode) {
        m_unsentAlert = new UnsentMessagesAlert(this);
        connect(m_unsentAlert, &UnsentMessagesAlert::closed, this, &DeliveryRun::afterUnsentAlert);
        connect(m_unsentAlert, &UnsentMessagesAlert::settingsSaved, this,
                [this](int reconnect, const QString &delay) {
                    m_shared->settings.prefs.Prefs_ReconnectOnConnectionDrop = reconnect;
                    m_shared->settings.prefs.Prefs_ReconnectOnConnectionDropDelay = delay;
                    Q_EMIT reconnectSettingsChosen(reconnect, delay);
                });
        // Automatic resumes stop after the number of re-runs the report
        // counts against (and at once after a fatal server error), so a
        // server that is gone for good is not tried forever.
        const bool allowAuto = SendRetries < qMax(1, connectionCount()) + 5;
        const Preferences &prefs = m_shared->settings.prefs;
        m_unsentAlert->open(prefs.Prefs_ReconnectOnConnectionDrop, prefs.Prefs_ReconnectOnConnectionDropDelay,
                            allowAuto);
        Q_EMIT unsentAlertOpened(m_unsentAlert);
        // Nobody shows the alert and it will not answer by itself: answer
        // with its cancel button.
        if (!isSignalConnected(QMetaMethod::fromSignal(&DeliveryRun::unsentAlertOpened))
            && !m_unsentAlert->isCountingDown())
            m_unsentAlert->cancel();
        // finishTail follows from afterUnsentAlert once the alert closes.
        return;
    }
    finishTail(false);
}

void DeliveryRun::afterUnsentAlert(bool sendAnyway)
{
    if (m_unsentAlert) {
        m_unsentAlert->deleteLater();
        m_unsentAlert = nullptr;
    }
    if (sendAnyway) {
        // The new run sets m_running again, so finishTail below is told a run started and keeps
        // the window busy.
        ++SendRetries;
        Mail_Send(ModeSend, false);
    }
    finishTail(m_running);
}

void DeliveryRun::finishTail(bool newRunStarted)
{
    Log_Connection(QStringLiteral(" ~ Status: Finished.\n"), 0);
    // The report's address is appended only when no new run started, its server accepted it and an
    // address is known.
    if (!newRunStarted && m_reportAccepted && !m_reportAddress.isEmpty())
        Interface_ShowStatusMessage(m_status + QStringLiteral("（配信レポートを %1 に送信しました）").arg(m_reportAddress),
                                    m_statusKind, true);
    if (!newRunStarted) {
        Q_EMIT sendCancelEnabledChanged(true);
        Q_EMIT runFinished();
    }
    // Cleared in both cases, after any attention asked for in finishAction.
    Q_EMIT attentionRequested(false);
}

} // namespace qvl
