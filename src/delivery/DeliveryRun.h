#pragma once

#include "delivery/ConnectionEvent.h"
#include "delivery/ConnectionLog.h"
#include "delivery/POP3_Socket.h"
#include "delivery/RunSettings.h"
#include "delivery/cBulkSettings.h"
#include "delivery/cMessage.h"
#include "document/StatusJournal.h"
#include "merge/RecipientEntry.h"
#include "mime/MessageProducer.h"

#include <QColor>
#include <QHash>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qvl {

class AttachmentList;
class MailingDocument;
class HTTP_Socket;
class Prompter;
struct Prompt;
class SMTP_Finish;
class SMTP_Socket;
class UnsentMessagesAlert;
struct ComposeRun;
struct RunTexts;

// A delivery run of one mailing window: validation, preparation, the
// division of the recipients among parallel connections, what the
// connections report (marking rows "Sent" or "Failed" in the recipient
// table), the connection log, the report and the finishing. The window shows
// what the signals tell it and calls Mail_Send / Mail_Cancel; nothing here
// needs a widget, so scripts and tests run deliveries headless.
//
// A run names its recipients by row id, never by row number, and holds the
// recipient table while it goes on: nothing else changes rows or statuses
// until it ends.
class DeliveryRun : public QObject
{
    Q_OBJECT

public:
    // `settings` are the values a run reads besides the document (see
    // settingsSource); `prompter` answers the questions of a run (the
    // long-line alert).
    DeliveryRun(MailingDocument &doc, RunSettings settings, Prompter *prompter = nullptr,
                QObject *parent = nullptr);
    ~DeliveryRun() override;

    // Run modes.
    enum Mode { ModeReport = -1, ModeTest = 0, ModePreview = 1, ModeSend = 2 };

    // Where a new run takes its settings from when it starts (the window
    // side reads the application's values); the ones given last when unset.
    std::function<RunSettings()> settingsSource;
    [[nodiscard]] const RunSettings &settings() const { return m_shared->settings; }

    // ---- Operations of the window --------------------------------------
    void Mail_Send(Mode mode, bool check);
    void Mail_PrepareRCPTList(Mode mode);
    [[nodiscard]] bool Mail_CheckData();
    // The check of the composed messages against the document's character
    // set, before every run: messages with characters the set has no code
    // for are named and the user is asked to send them in UTF-8 (the answer
    // of script-driven runs and of runs started without checks). False when
    // the user goes back to edit.
    [[nodiscard]] bool Mail_CheckCharset();
    // The unsubscribe addresses of every recipient of the run, merged as
    // their messages will carry them: a scheme other than mailto, http or
    // https, a line break from a merge value or an address too long for a
    // header stops the run before anything is sent.
    [[nodiscard]] bool Mail_CheckListHeaders();
    // Reads the DKIM key when the document signs; a key that cannot be
    // used stops the run before anything is sent.
    [[nodiscard]] bool Mail_PrepareSigning();
    // Recipients whose messages go out in UTF-8 after Mail_CheckCharset.
    [[nodiscard]] const QSet<RecipientId> &utf8Recipients() const { return m_utf8Recipients; }
    // What a run composes its messages from: the document's texts as they
    // are now and `settings` (the browser preview composes from the same).
    [[nodiscard]] RunTexts messageTexts(const RunSettings &settings) const;
    void Server_Connect();
    void Server_SMTP_Connect();
    // POP-before-SMTP from the window, before the first connection starts;
    // the SMTP connections start once the server has let us in.
    void Server_POP_Connect();
    void Mail_Finish();
    void Mail_Cancel();
    void Mail_Error();
    void Mail_Report();
    void Mail_CreateReport();
    void Interface_ShowStatusMessage(const QString &text, int kind, bool refreshNow);
    void Log_Connection(const QString &text, int connection);
    // The send button pressed ("送信"): a new run, test or normal.
    void pushSend();

    // ---- Scheduling ----------------------------------------------------
    // The schedule command before its dialog: the recipients prepared for a
    // normal send and the document checked (a failed check shows as for a
    // send). True when the dialog may open.
    [[nodiscard]] bool prepareSchedule();
    enum class ScheduleResult { Scheduled, Past, Invalid };
    // Holds a normal send until `when` (ScheduleDate): the window looks as
    // during a run and the schedule is checked once a minute. A moment
    // already past, or no valid moment, schedules nothing.
    ScheduleResult Mail_Schedule(const QDateTime &when);
    [[nodiscard]] bool isScheduled() const { return m_scheduled; }
    // The once-a-minute check: a due schedule starts its send, once.
    void TimerSchedule_Action();
    [[nodiscard]] QTimer &timerSchedule() { return TimerSchedule; }

    // ---- What the connections report -----------------------------------
    // The one way a connection's news reaches the run: statuses of rows,
    // log lines, the status line, progress and the end of the connection.
    void onConnectionEvent(const ConnectionEvent &event);
    // A status line from a connection (shown unless it repeats the one
    // shown, in any case).
    void InterfaceHandler_UpdateStatusMsg(const QString &text, int kind);

    // ---- State of the run ----------------------------------------------
    QList<RecipientEntries> SMTP_Rcpt;         // slots 0..MaxConnections
    QList<QPointer<SMTP_Socket>> SMTPSocket;   // slots 1..C (index 0 unused)
    int SMTP_TotalRecipients = 0;
    int SMTP_TotalMailSent = 0;
    // Report_Stage: 0 report not yet sent, 1 being sent, 2 done or abandoned.
    [[nodiscard]] int reportStage() const { return m_shared->reportStage; }
    [[nodiscard]] bool isDeliveriesDone() const { return m_shared->deliveryDone; }
    bool isCancelled = false;
    int SendRetries = 0;
    QDateTime Report_StartDate;
    QDateTime Report_EndDate;
    int Report_ErrorCount = 0;
    int Report_ConnectionDropsCount = 0;
    int Report_ConnectionStreamsCount = 0;
    // Recipients refused for now and queued again that were then sent, or
    // failed all the same.
    int Report_DeferredSentCount = 0;
    int Report_DeferredFailedCount = 0;
    // Recipients whose message was written but whose answer never came.
    int Report_UnconfirmedCount = 0;
    QString Report_Body;
    QString DeliveryStatus;
    bool isLogLocked = false;
    int runMode = ModeSend;

    // Prepared texts of the run (Mail_Prepare).
    QString msgSubject, msgBody, msgSig;

    // ---- What the window shows -----------------------------------------
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] QString StatusMessage() const { return m_status; }
    [[nodiscard]] int statusKind() const { return m_statusKind; }
    [[nodiscard]] QColor statusColor() const { return m_statusColor; }
    // The colour of a status kind; none for the kinds that keep the colour.
    [[nodiscard]] static std::optional<QColor> colorForKind(int kind);
    [[nodiscard]] QString ED_Log() const { return m_log.text(); }
    [[nodiscard]] int progressValue() const { return m_progressValue; }
    [[nodiscard]] int progressMaximum() const { return m_progressMax; }
    // The window title with the sent count: its part before " – ", then
    // " – " + sent + "/" + total.
    [[nodiscard]] static QString titleWithCounts(const QString &title, qint64 sent, qint64 total);
    // The background of a field that failed the checks.
    static QColor warningBackground() { return QColor(254, 243, 237); }

    // ---- Hooks ---------------------------------------------------------
    // The pause between groups in milliseconds instead of the one chosen in
    // Pop_Interval (tests and demonstrations); the menu values stay.
    std::optional<int> intervalOverrideMs;
    // Whether the Command key is held (the long-line alert is skipped).
    std::function<bool()> commandKeyDown;
    // Whether the application is the active one (attention request).
    std::function<bool()> applicationActive;
    // Where the connections go; the real socket when unset (tests may
    // inject a scripted stream).
    std::function<void(SMTP_Socket &)> configureSocket;
    // The same for the POP-before-SMTP logins.
    std::function<void(POP3_Socket &)> configurePop;
    // The window's own POP login while it is open.
    [[nodiscard]] POP3_Socket *popSocket() const { return m_popSocket.data(); }

    // The recipient entries of the connection slots as built by the last
    // preparation (tests).
    [[nodiscard]] QList<int> slotSizes(int connections) const;

    // Texts of the question about unconfirmed recipients at the start of a
    // send, and its buttons: send again, mark as sent, skip.
    [[nodiscard]] static QString unconfirmedQuestionText(int count);
    enum UnconfirmedAnswer { SendAgain = 0, MarkAsSent = 1, Skip = 2 };

    // The alert about unsent recipients while it is open.
    [[nodiscard]] UnsentMessagesAlert *unsentAlert() const { return m_unsentAlert; }

    // "###,###.00" and the like: groups of three digits, `decimals`
    // places, no leading zero before the point.
    [[nodiscard]] static QString formatDecimal(double value, int decimals);
    // Item 16 of the report: "1時間, 5秒".
    [[nodiscard]] static QString durationText(qint64 seconds);

    // The finishing action of SMTP_Finish.
    void finishAction();

Q_SIGNALS:
    void statusMessageChanged(const QString &text, int kind, bool refreshNow);
    void beepRequested();
    void warningSoundRequested();
    void logAppended(const QString &line);
    void logCleared(const QString &note);
    void progressChanged(int value, int maximum);
    void progressVisibleChanged(bool visible);
    void titleCountsChanged(qint64 sent, qint64 total);
    // Caption "キャンセル" and the controls disabled while true.
    void runningChanged(bool running);
    void sendCancelEnabledChanged(bool enabled);
    void plugStatusChanged(bool connected);
    void attentionRequested(bool on);
    // A check failed: show page `page`, focus `focusField`, give the fields
    // in `warnFields` the warning background (empty: focus only).
    void checkFailed(int page, const QString &focusField, const QStringList &warnFields, bool selectAll);
    void fieldsUnmarked(const QStringList &fields);
    // The offer to send to the unsent rows; the window shows it modally.
    void unsentAlertOpened(qvl::UnsentMessagesAlert *alert);
    // A run ended and the window is idle again.
    void runFinished();
    // Send_PreviewMessage: the message for `entry` is being written
    // (Prefs_PreviewOnDelivery on). Emitted from within the connection's
    // writing: a receiver only takes note.
    void previewMessage(const qvl::RecipientEntry &entry);
    // Results that belong to the application's preferences: the window side
    // stores them.
    void deliveryNumberAdvanced(qint64 number);
    void reconnectSettingsChosen(int reconnectOnDrop, const QString &delay);

private:
    // The window's answer, or the default button without a window.
    [[nodiscard]] int ask(const Prompt &prompt);
    void connectionFinished(int connection);
    // Asks what to do with the rows left "Unconfirmed" by an earlier run.
    void askAboutUnconfirmed();
    // The journal of this run's document, when it has a file and a folder.
    void openJournal();
    void journal(StatusJournal::Mark mark, RecipientId id, int row, bool now = false);
    void journalRow(StatusJournal::Mark mark, int row, bool now = false);
    // The row a run's recipient is in now; -1 (and a log line) when the row
    // is gone.
    [[nodiscard]] int rowOf(RecipientId id, const char *what);
    void setRecipientStatus(RecipientId id, const QString &status);
    [[nodiscard]] bool prepareMessage();
    // After the message is prepared: the character-set check, then the
    // connections.
    void connectPrepared();
    // The web-page format: fetches the page once; the connections start
    // when it is in, a failed fetch ends the run through Mail_Error.
    void fetchWebPage();
    [[nodiscard]] cBulkSettings buildSettings() const;
    // A POP login with the document's credentials, reporting to `sink`.
    [[nodiscard]] POP3_Socket *makePopSocket(int securityIndex, const QString &hostText,
                                             std::function<void(const Pop3Event &)> sink, QObject *parent);
    void onWindowPopEvent(const Pop3Event &event);
    // A connection's POP login before its next session (SMTP_Socket::POP_Connect).
    void startConnectionPop(SMTP_Socket &socket);
    void closePopLogins();
    // The window's POP login failed: the run does not start and the send
    // controls are as before it.
    void popLoginEnded();
    void cancelSchedule();
    // The SMTP host and port of ED_SMTPHostAdress; without a port the one
    // of the security chosen in Popup_SMTPSSL.
    struct Endpoint
    {
        QString host;
        quint16 port = 25;
    };
    [[nodiscard]] Endpoint smtpEndpoint() const;
    // A connection's server certificate failed verification: the user is
    // asked once per run and certificate, and every connection waiting for
    // that certificate gets the answer.
    void certificateRefused(const ConnectionEvent &event);
    void askAboutCertificate(std::shared_ptr<const ServerCertificate> certificate);
    [[nodiscard]] int connectionCount() const;
    [[nodiscard]] int deliveryIntervalMs() const;
    void closeConnections();
    void setRunning(bool running);
    void setProgress(int value, int maximum);
    void failCheck(const QString &message, int page, const QString &focus, const QStringList &warn,
                   bool selectAll = false);
    void afterUnsentAlert(bool sendAnyway);
    void finishTail(bool newRunStarted);
    void Booster_Action();
    [[nodiscard]] bool coalescingUi() const;
    void scheduleUiFlush();
    void flushUi();
    [[nodiscard]] std::unique_ptr<MessageProducer> makeReportProducer(SMTP_Socket &socket,
                                                                    const RecipientEntry &entry);

    MailingDocument &m_doc;
    std::shared_ptr<RunShared> m_shared;
    std::unique_ptr<StatusJournal> m_journal;
    // Each entry's place among the recipient rows, as the journal names it.
    QHash<RecipientId, int> m_journalPositions;
    QSet<RecipientId> m_deferred;
    // A cancel waits for answers still on their way.
    bool m_cancelDraining = false;
    // Which connection of the current set has finished; a set replaced by a
    // new one (the report's) reports nothing more.
    QList<bool> m_connectionDone;
    Prompter *m_prompter = nullptr;
    // Answers about certificates in this run, by host:port and fingerprint,
    // and the connections waiting for one.
    QHash<QString, bool> m_certificateAnswers;
    QHash<QString, QList<int>> m_certificateWaiting;
    ConnectionLog m_log;
    QTimer Booster;
    // Checks a scheduled send once a minute while it waits.
    QTimer TimerSchedule;
    bool m_scheduled = false;
    // The run was started by the schedule: nobody is there to answer.
    bool m_scheduledStart = false;
    bool m_unattended = false;
    QPointer<POP3_Socket> m_popSocket;
    SMTP_Finish *SMTPFinish = nullptr;
    UnsentMessagesAlert *m_unsentAlert = nullptr;
    std::shared_ptr<ComposeRun> m_compose;
    // The run in UTF-8 for m_utf8Recipients (Mail_CheckCharset).
    std::shared_ptr<const ComposeRun> m_composeUtf8;
    QSet<RecipientId> m_utf8Recipients;
    bool m_checks = false; // Mail_Send's `check`
    QPointer<HTTP_Socket> HTTPSocket;
    std::optional<QString> m_webPage;
    std::shared_ptr<AttachmentList> m_attachments;
    // What the report says of the run's attachments.
    qint64 m_attachmentTotalSize = 0;
    int m_attachmentCount = 0;
    bool m_running = false;
    bool m_reportCreated = false;
    // Where the report of this run went, once its server took it: the last
    // status line names it, so the user knows to look there.
    QString m_reportAddress;
    bool m_reportAccepted = false;
    // The recipient rows are being prepared (the loop yields to the event
    // loop); a cancel then waits until they are.
    bool m_preparing = false;
    bool m_cancelWhilePreparing = false;
    static constexpr qint64 kPrepareSliceMs = 8;
    // What the window is told while connections work, gathered between two
    // flushes (see flushUi).
    static constexpr int kUiFlushMs = 100;
    QTimer m_uiFlush;
    QString m_pendingLog;
    bool m_statusPending = false;
    bool m_progressPending = false;
    bool m_titlePending = false;
    qint64 m_titleSent = 0;
    qint64 m_titleTotal = 0;
    QString m_status;
    int m_statusKind = 0;
    QColor m_statusColor = Qt::black;
    int m_progressValue = 0;
    int m_progressMax = 0;
};

} // namespace qvl
