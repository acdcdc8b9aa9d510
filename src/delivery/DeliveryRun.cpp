// Starting a run: preparation of the recipient slots, the checks of the
// document, the message and the connections.
#include "delivery/DeliveryRun.h"

#include "app/ErrorLog.h"
#include "app/Prompter.h"
#include "delivery/RunComposer.h"
#include "delivery/SMTP_Finish.h"
#include "delivery/SMTP_IntervalStatusUpdate.h"
#include "delivery/SMTP_Socket.h"
#include "delivery/SmtpProtocol.h"
#include "delivery/SslByteStream.h"
#include "delivery/UnsentMessagesAlert.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "document/RecipientTypes.h"
#include "merge/MergeTags.h"
#include "mime/CharsetCheck.h"
#include "mime/ComposeRun.h"
#include "mime/HTTP_Socket.h"
#include "mime/StyleScrap.h"
#include "merge/RecipientEntry.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

namespace qvl {

namespace {
// The class label under which every guarded section in this file reports.
const char *const kCls = "Dlg_Mail";

// "<!DOCTYPE ", "<HTML " or "<HTML>": the start of the HTML part of a body.
QString htmlStartTag(const QString &text)
{
    // The checks run in this order and fall back to "<HTML>". The caller still tests whether the
    // body contains the returned tag, so a body without any of the three counts as plain text.
    if (text.contains(QLatin1String("<!DOCTYPE "), Qt::CaseInsensitive))
        return QStringLiteral("<!DOCTYPE ");
    if (text.contains(QLatin1String("<HTML "), Qt::CaseInsensitive))
        return QStringLiteral("<HTML ");
    return QStringLiteral("<HTML>");
}

// The styled body as the document keeps it, for a run that no editor
// handed its body to.
StyledText storedStyledBody(const MailingDocument &doc)
{
    // Builds the styled text from the body's stored style runs and alignment. The background
    // colour is copied only when the document holds a valid one.
    StyledText styled =
        StyleScrap::styledText(doc.text(TextField::ED_Body), doc.ED_Body_Style, doc.ED_Body_Alignment);
    if (doc.bodyBackgroundColor.isValid()) {
        const QColor &c = doc.bodyBackgroundColor;
        styled.background = {c.red(), c.green(), c.blue()};
    }
    return styled;
}

// Turns CRLF, then any lone LF, into CR and splits on CR. Any line of 73 or more characters, i.e.
// over 72, counts as long.
bool hasLongLine(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const QStringList lines = t.split(QLatin1Char('\r'));
    for (const QString &l : lines) {
        if (l.size() >= 73)
            return true;
    }
    return false;
}
} // namespace

// Sets up the run's timers and recipient slots. Real run state is created anew by each Mail_Send.
DeliveryRun::DeliveryRun(MailingDocument &doc, RunSettings settings, Prompter *prompter, QObject *parent)
    : QObject(parent)
    , m_doc(doc)
    , m_shared(std::make_shared<RunShared>(std::move(settings)))
    , m_prompter(prompter)
{
    // Until a run starts, connection events find the run marked done and are ignored.
    m_shared->deliveryDone = true;
    // maxConnections + 1 slots. Slot 0 holds the preview's recipients, and slots 1..N hold one
    // list per connection.
    for (int i = 0; i <= m_shared->settings.maxConnections; ++i)
        SMTP_Rcpt.append(RecipientEntries());
    // One-second tick during a run, started in Mail_Send.
    Booster.setInterval(1000);
    connect(&Booster, &QTimer::timeout, this, &DeliveryRun::Booster_Action);
    TimerSchedule.setInterval(60000);
    connect(&TimerSchedule, &QTimer::timeout, this, &DeliveryRun::TimerSchedule_Action);
    // The UI flush fires once, kUiFlushMs after it is scheduled, to show progress gathered while
    // coalescing.
    m_uiFlush.setSingleShot(true);
    m_uiFlush.setInterval(kUiFlushMs);
    connect(&m_uiFlush, &QTimer::timeout, this, [this] { guarded(eventAt(kCls, "UiFlush.Action"), [&] { flushUi(); }); });
}

DeliveryRun::~DeliveryRun()
{
    // The connections call back into the run: they go first.
    for (const QPointer<SMTP_Socket> &s : std::as_const(SMTPSocket))
        delete s.data();
    SMTPSocket.clear();
}

void DeliveryRun::Booster_Action()
{
    // Keeps the event loop waking up during a run; nothing else to do.
    guarded(methodAt(kCls, "Booster.Action"), [] {});
}

int DeliveryRun::connectionCount() const
{
    // The pop-up index is turned into a number of connections by the document's table.
    return DocumentFields::connectionCount(m_doc.choice(ChoiceField::Popup_Connections));
}

int DeliveryRun::deliveryIntervalMs() const
{
    // An override in milliseconds wins. Otherwise the pop-up's minutes are scaled: 5 minutes gives
    // 300000 ms.
    if (intervalOverrideMs)
        return *intervalOverrideMs;
    return DocumentFields::intervalMinutes(m_doc.choice(ChoiceField::Pop_Interval)) * 60 * 1000;
}

void DeliveryRun::pushSend()
{
    // A send pushed by the user starts with no retries, with checks on, and in test mode when the
    // test box is checked.
    SendRetries = 0;
    Mail_Send(m_doc.check(CheckField::CK_TestMode) ? ModeTest : ModeSend, true);
}

void DeliveryRun::setRunning(bool running)
{
    m_running = running;
    // The run holds the table from its first step to its last: a row sorted,
    // expanded or removed meanwhile would take another's status.
    m_doc.LB_AddrList().setHeldByRun(running);
    Q_EMIT runningChanged(running);
}

// The values are stored at once. While the UI coalesces, only a flush is scheduled. Otherwise
// pending UI is flushed first so the signal is not overtaken by older updates.
void DeliveryRun::setProgress(int value, int maximum)
{
    m_progressValue = value;
    m_progressMax = maximum;
    if (coalescingUi()) {
        m_progressPending = true;
        scheduleUiFlush();
        return;
    }
    flushUi();
    Q_EMIT progressChanged(value, maximum);
}

// Starts a run of the given mode. Steps run in order: fresh shared state, counters reset, journal
// and unconfirmed question (send only), recipient slots, cancel check, data checks, and then
// either a web page fetch or message composition and connection.
void DeliveryRun::Mail_Send(Mode mode, bool check)
{
    guarded(methodAt(kCls, "Mail_Send"), [&] {
        // No second run while one goes, or while the unsent-messages alert is still open.
        if (m_running || (m_unsentAlert && !m_unsentAlert->isClosed()))
            return;
        // The scheduled flag is consumed here, so only the run that the schedule started counts as
        // unattended.
        m_unattended = std::exchange(m_scheduledStart, false);
        // A new run state: connections of an earlier run that are still
        // closing keep theirs and can no longer touch this one.
        RunSettings settings = settingsSource ? settingsSource() : m_shared->settings;
        m_shared = std::make_shared<RunShared>(std::move(settings));
        // Connection events are ignored until the checks below have passed and the flag is cleared
        // again.
        m_shared->deliveryDone = true;
        // A script's run has nobody to ask and never trusts on its own.
        m_shared->asksAboutCertificates = m_prompter && !m_shared->settings.scriptDriven && !m_unattended;
        m_certificateAnswers.clear();
        m_certificateWaiting.clear();
        m_reportCreated = false;
        m_reportAccepted = false;
        m_reportAddress.clear();
        runMode = mode;
        m_checks = check;
        setRunning(true);
        // Lets the window show the running state before the long preparation. User input waits.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        Booster.start();
        isCancelled = false;
        isLogLocked = false;
        Report_StartDate = Clock::now();
        Report_ErrorCount = 0;
        Report_ConnectionDropsCount = 0;
        Report_ConnectionStreamsCount = 0;
        Report_DeferredSentCount = 0;
        Report_DeferredFailedCount = 0;
        Report_UnconfirmedCount = 0;
        m_deferred.clear();
        m_cancelDraining = false;
        Interface_ShowStatusMessage(QStringLiteral("アイドル..."), 0, false);
        m_cancelWhilePreparing = false;
        // The question must come before the slots are built: its answers change statuses that
        // decide which rows are eligible.
        if (mode == ModeSend) {
            openJournal();
            askAboutUnconfirmed();
        } else {
            m_journal.reset();
        }
        Mail_PrepareRCPTList(mode);
        SMTP_TotalMailSent = 0;
        if (m_cancelWhilePreparing) {
            // Cancelled while the rows were being prepared: nothing was sent.
            m_cancelWhilePreparing = false;
            m_shared->reportStage = 0;
            m_shared->deliveryDone = false;
            Mail_Cancel();
            return;
        }
        // Runs after the slots are prepared, as it reads SMTP_TotalRecipients.
        if (check && !Mail_CheckData()) {
            Mail_Error();
            return;
        }
        m_log.clear();
        Q_EMIT logCleared(QString());
        setProgress(0, 0);
        Q_EMIT progressVisibleChanged(true);
        Q_EMIT plugStatusChanged(true);
        m_shared->reportStage = 0;
        m_shared->popConnected = false;
        m_shared->deliveryDone = false;
        // A page fetched for an earlier run must not be reused.
        m_webPage.reset();
        // The body's text goes to the fetcher, and the run goes on in its pageReceived handler.
        if (m_doc.SMTP_HTML() == FormatWebPage) {
            fetchWebPage();
            return;
        }
        if (!prepareMessage()) {
            Mail_Error();
            return;
        }
        connectPrepared();
    });
}

// Checks list headers and signing before the charset check, which needs the composed message and
// the filled slots. Only when all pass are the connections opened.
void DeliveryRun::connectPrepared()
{
    if (!Mail_CheckListHeaders() || !Mail_PrepareSigning()) {
        Mail_Error();
        return;
    }
    if (!Mail_CheckCharset()) {
        Mail_Error();
        return;
    }
    Server_Connect();
}

void DeliveryRun::fetchWebPage()
{
    // The fetcher is created once and kept, so its signals are connected only once however many
    // runs fetch.
    if (!HTTPSocket) {
        HTTPSocket = new HTTP_Socket(this);
        connect(HTTPSocket, &HTTP_Socket::status, this,
                [this](const QString &text, int kind) { Interface_ShowStatusMessage(text, kind, false); });
        connect(HTTPSocket, &HTTP_Socket::log, this,
                [this](const QString &line) { Log_Connection(line + QLatin1Char('\n'), 0); });
        connect(HTTPSocket, &HTTP_Socket::pageReceived, this, [this](const QString &page) {
            guarded(methodAt(kCls, "HTTP_Socket.PageReceived"), [&] {
                // A page arriving after the run ended or was cancelled is dropped.
                if (!m_running || isCancelled)
                    return;
                m_webPage = page;
                if (!prepareMessage()) {
                    Mail_Error();
                    return;
                }
                connectPrepared();
            });
        });
        connect(HTTPSocket, &HTTP_Socket::failed, this, [this] {
            // A failure after a cancel is not reported as a run error.
            if (m_running && !isCancelled)
                Mail_Error();
        });
    }
    HTTPSocket->fetch(m_doc.text(TextField::ED_Body));
}

// Collects the document's texts and settings that composition needs. Nothing here is written back
// to the document.
RunTexts DeliveryRun::messageTexts(const RunSettings &settings) const
{
    RunTexts t;
    t.format = m_doc.SMTP_HTML();
    t.encoding = m_doc.choice(ChoiceField::PopUp_Encoding);
    t.charEncoding = m_doc.Prefs_CharEncoding;
    t.subject = m_doc.text(TextField::ED_Subject);
    t.body = m_doc.text(TextField::ED_Body);
    t.signature = m_doc.text(TextField::ED_Signature);
    if (t.format == FormatStyledText)
        t.styledBody = settings.styledBody ? *settings.styledBody : storedStyledBody(m_doc);
    for (const AttachmentEntry &a : std::as_const(m_doc.ListAttachments))
        t.attachments.append({a.name, a.path});
    t.fromName = m_doc.text(TextField::Ed_Name);
    t.fromAddress = m_doc.text(TextField::ED_From);
    t.replyTo = m_doc.text(TextField::ED_ReplyTo);
    t.defaultToHeader = m_doc.text(TextField::ED_DefaultToHeader);
    t.personalised = m_doc.SMTP_Custom();
    t.returnReceipt = m_doc.check(CheckField::Check_ReturnRecept);
    t.priorityIndex = m_doc.choice(ChoiceField::Popup_Priority);
    t.tagNames = m_doc.tagNames();
    // Taken from the run's copy of the preferences, which Mail_CreateReport advances only at the
    // end.
    t.deliveryNumber = settings.prefs.Prefs_DeliveryNumber;
    t.customHeaders = settings.prefs.CustomHeader;
    t.listHeaders = m_doc.listHeaders();
    t.previewOnDelivery = settings.prefs.Prefs_PreviewOnDelivery == 1;
    t.hyperlinks = settings.prefs.hyperlinks;
    t.useNewStyledTextToHTML = settings.useNewStyledTextToHTML;
    return t;
}

// Composes the message for the current run and stores its parts. It returns false, which both
// callers treat as an error, when composition still needs a web page.
bool DeliveryRun::prepareMessage()
{
    RunTexts t = messageTexts(m_shared->settings);
    t.reportStage = m_shared->reportStage;
    t.webPage = m_webPage;
    t.totalRecipients = SMTP_TotalRecipients;
    RunComposition c = composeRun(t, [this](const QString &s) { Interface_ShowStatusMessage(s, 0, false); });
    if (c.needsWebPage) // only composed once the page is in (fetchWebPage)
        return false;
    m_compose = std::move(c.run);
    // The UTF-8 variant belongs to the earlier composition. Mail_CheckCharset builds it again when
    // needed.
    m_composeUtf8.reset();
    m_utf8Recipients.clear();
    m_attachmentTotalSize = c.attachmentTotalSize;
    m_attachmentCount = c.attachmentCount;
    m_attachments = std::move(c.attachments);
    msgSubject = c.msgSubject;
    msgBody = c.msgBody;
    msgSig = c.msgSig;
    return true;
}

// Fills the recipient slots from the table in two passes. The first clears "*" and "Failed"
// statuses and counts eligible rows. The second builds the entries and spreads them over the
// connections in runs of per = b / C, each later run one longer while there is a remainder.
void DeliveryRun::Mail_PrepareRCPTList(Mode mode)
{
    guarded(methodAt(kCls, "Mail_PrepareRCPTList"), [&] {
        // Tens of thousands of rows take longer than the window may stand
        // still: the loop gives the event loop a turn every few milliseconds
        // of work (not after every row, which would make it slow). User input
        // waits; a cancel that arrives meanwhile is acted on afterwards.
        QElapsedTimer slice;
        slice.start();
        m_preparing = true;
        // Checks the clock only every 64th row, and yields only when a full slice has passed.
        auto yieldNow = [&](int r) {
            if ((r & 63) == 0 && slice.elapsed() >= kPrepareSliceMs) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                slice.restart();
            }
        };
        // Clears m_preparing on every way out of the lambda, including the early return for test
        // and report.
        struct Done
        {
            bool &flag;
            ~Done() { flag = false; }
        } done{m_preparing};
        for (RecipientEntries &slot : SMTP_Rcpt)
            slot.clear();
        RecipientTable &t = m_doc.LB_AddrList();
        const int rows = t.rowCount();
        // Detail rows, unchecked rows and addresses without '@' never qualify. With `takeSent`, as
        // in a preview, sent and unconfirmed rows qualify too.
        auto eligible = [&](int r, bool takeSent) {
            if (t.isDetailRow(r) || !t.isChecked(r))
                return false;
            const QString address = t.cell(r, RecipientColumn::Address);
            if (address.isEmpty() || !address.contains(QLatin1Char('@')))
                return false;
            if (takeSent)
                return true;
            // An unconfirmed row may have its message already: only the
            // user's answer (askAboutUnconfirmed) makes it unsent again.
            const QStringView status = t.cellView(r, RecipientColumn::Status);
            return status != QLatin1String(RecipientStatus::Sent)
                   && status != QLatin1String(RecipientStatus::Unconfirmed);
        };
        int b = 0;
        // The report's single entry needs neither the count nor the walk: it
        // keeps the statuses of the run it reports on.
        for (int r = 0; r < rows && mode != ModeReport; ++r) {
            yieldNow(r);
            if (t.isDetailRow(r))
                continue;
            // The report keeps the statuses of the run it reports on.
            const QString s = t.status(r);
            // Rows marked in progress or failed by an earlier run are cleared, so they are counted
            // and sent again.
            if (s == QLatin1String("*") || s == QLatin1String("Failed"))
                t.setStatus(r, QString());
            if (eligible(r, false))
                ++b;
        }
        // At least one connection, so the division below never divides by zero.
        const int C = qMax(1, connectionCount());
        const int per = b / C;
        const int rem = b % C;
        SMTP_TotalRecipients = 0;
        // Test and report send to one built-in entry in slot 1, built from the report address
        // preferences and the sender fields.
        if (mode == ModeTest || mode == ModeReport) {
            const Preferences &p = m_shared->settings.prefs;
            SMTP_Rcpt[1].append(RecipientEntry::testEntry(p.Prefs_DeliveryReportToSender, p.Prefs_DeliveryReportToOther,
                                                          m_doc.text(TextField::Ed_Name),
                                                          m_doc.text(TextField::ED_From), m_doc.tagNames()));
            if (mode == ModeReport)
                m_reportAddress = SMTP_Rcpt[1].constLast().address().toString();
            SMTP_TotalRecipients = 1;
            return;
        }
        int k = 0;
        int s = 1;
        // Trace with b = 10 and C = 3: per 3 and remainder 1, so f is 3, then 7, then 11, and the
        // slots get 3, 4 and 3 rows. With b = 2 and C = 3, per is 0 and k never equals f, so both
        // rows go to slot 1.
        int f = per;
        m_journalPositions.clear();
        // `position` counts every non-detail row, eligible or not. This is the same count
        // askAboutUnconfirmed uses, so journal entries from both line up.
        const bool journalled = m_journal && mode == ModeSend;
        int position = -1;
        for (int r = 0; r < rows; ++r) {
            yieldNow(r);
            if (journalled && !t.isDetailRow(r))
                ++position;
            if (!eligible(r, mode == ModePreview))
                continue;
            RecipientEntry entry =
                RecipientEntry::fromRow(t.rowId(r), r, [&](int column) { return t.cellView(r, column); });
            if (journalled)
                m_journalPositions.insert(entry.id(), position);
            ++k;
            // A preview puts all its rows in slot 0 and is not split.
            if (mode == ModePreview) {
                SMTP_Rcpt[0].append(std::move(entry));
            } else {
                // Clamped to the last slot, so no row falls beyond the slots even when more
                // connections are chosen than there are slots.
                SMTP_Rcpt[qMin(s, int(SMTP_Rcpt.size()) - 1)].append(std::move(entry));
                if (k == f) {
                    ++s;
                    f += per + (rem > 0 ? 1 : 0);
                }
            }
            ++SMTP_TotalRecipients;
        }
    });
}

// Without a journal folder or a saved mailing file the run keeps no journal, and journal() then
// does nothing.
void DeliveryRun::openJournal()
{
    m_journal.reset();
    const QString &folder = m_shared->settings.journalFolder;
    if (folder.isEmpty() || m_doc.Mailfile.isEmpty())
        return;
    m_journal = std::make_unique<StatusJournal>(folder, m_doc.Mailfile);
}

// Records `mark` for a recipient under the position noted when the slots were built. Entries
// without a noted position, such as in test or preview, are skipped. `now` forces the entry to
// disk at once.
void DeliveryRun::journal(StatusJournal::Mark mark, RecipientId id, int row, bool now)
{
    if (!m_journal || row < 0)
        return;
    const auto it = m_journalPositions.constFind(id);
    if (it == m_journalPositions.cend())
        return;
    m_journal->append(mark, *it, m_doc.LB_AddrList().cellView(row, RecipientColumn::Address));
    if (now)
        m_journal->flush();
}

QString DeliveryRun::unconfirmedQuestionText(int count)
{
    return QStringLiteral("前回の送信で、%1 件の受信者へのメールが届いたかどうか確認できませんでした。"
                          "もう一度送信すると、同じメールが二度届くことがあります。")
        .arg(RecipientTable::formatCount(count));
}

// Asks once for all checked rows left unconfirmed by an earlier run. Depending on the answer they
// are cleared to be sent again, marked sent, or left as they are.
void DeliveryRun::askAboutUnconfirmed()
{
    RecipientTable &t = m_doc.LB_AddrList();
    struct Row
    {
        int row;
        int position;
    };
    QList<Row> unconfirmed;
    int position = -1;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.isDetailRow(r))
            continue;
        ++position;
        if (t.isChecked(r) && t.cellView(r, RecipientColumn::Status) == QLatin1String(RecipientStatus::Unconfirmed))
            unconfirmed.append({r, position});
    }
    if (unconfirmed.isEmpty())
        return;
    Prompt p;
    p.id = QStringLiteral("Dlg_AlertUnconfirmed");
    p.message = unconfirmedQuestionText(int(unconfirmed.size()));
    p.buttons = {QStringLiteral("もう一度送信"), QStringLiteral("送信済みにする"), QStringLiteral("スキップ")};
    // Nobody to ask (a script, a scheduled run): a second copy is worse than
    // a missing one, so the rows wait for the user.
    p.defaultButton = Skip;
    p.cancelButton = Skip;
    p.type = 1;
    const int answer = ask(p);
    if (answer != SendAgain && answer != MarkAsSent)
        return;
    const QString status = answer == SendAgain ? QString() : QStringLiteral("Sent");
    const StatusJournal::Mark mark = answer == SendAgain ? StatusJournal::Mark::Unsent : StatusJournal::Mark::Sent;
    // Each changed row is journalled under its position, then the journal is flushed once.
    for (const Row &u : std::as_const(unconfirmed)) {
        t.setStatus(u.row, status);
        if (m_journal)
            m_journal->append(mark, u.position, t.cellView(u.row, RecipientColumn::Address));
    }
    if (m_journal)
        m_journal->flush();
}

// Row counts of slots 1..connections, stopping at the last slot. The preview's slot 0 is not
// included.
QList<int> DeliveryRun::slotSizes(int connections) const
{
    QList<int> out;
    for (int w = 1; w <= connections && w < SMTP_Rcpt.size(); ++w)
        out << int(SMTP_Rcpt.at(w).size());
    return out;
}

// Shows the message as an error status, logs it, and tells the window which page and field to
// focus and which fields to mark.
void DeliveryRun::failCheck(const QString &message, int page, const QString &focus, const QStringList &warn,
                            bool selectAll)
{
    Interface_ShowStatusMessage(message, -1, true);
    Log_Connection(QStringLiteral("*** ERROR ") + message + QLatin1Char('\n'), 0);
    Q_EMIT checkFailed(page, focus, warn, selectAll);
}

// Checks the document in order and stops at the first failure, which reports through failCheck and
// returns false. Long lines ask the user unless the command key is down or a script drives the
// run.
bool DeliveryRun::Mail_CheckData()
{
    return guarded(methodAt(kCls, "Mail_CheckData"), [&]() -> bool {
        // Marks from an earlier failed check are cleared first.
        Q_EMIT fieldsUnmarked({QStringLiteral("ED_Subject"), QStringLiteral("ED_From"),
                               QStringLiteral("ED_AccountID"), QStringLiteral("ED_SMTPHostAdress"),
                               QStringLiteral("ED_POPPassword"), QStringLiteral("ED_POPAccountID"),
                               QStringLiteral("ED_POPHostAddress")});
        const QString body = m_doc.text(TextField::ED_Body);
        const QString tag = htmlStartTag(body);
        const bool hasHtml = body.contains(tag, Qt::CaseInsensitive);
        const int format = m_doc.SMTP_HTML();
        // A plain or styled text format must not carry HTML, and the two HTML formats must.
        if ((format == FormatText || format == FormatStyledText) && hasHtml) {
            failCheck(QStringLiteral("エラー：HTMLコードがありますが、HTMLのオプションが選択されていません"), 0,
                      QStringLiteral("ED_Body"), {});
            return false;
        }
        if ((format == FormatTextAndHTML || format == FormatHTMLOnly) && !hasHtml) {
            failCheck(QStringLiteral("エラー：このメールにHTMLコードがありません。"), 0, QStringLiteral("ED_Body"), {});
            return false;
        }
        if (SMTP_TotalRecipients == 0) {
            failCheck(QStringLiteral("エラー：未配達の受信者がありません！"), 1, QStringLiteral("LB_AddrList"), {});
            return false;
        }
        if (m_doc.text(TextField::ED_Subject).trimmed().isEmpty()) {
            failCheck(QStringLiteral("エラー：件名が指定されていません。"), 0, QStringLiteral("ED_Subject"),
                      {QStringLiteral("ED_Subject")});
            return false;
        }
        const QString from = m_doc.text(TextField::ED_From).trimmed();
        if (from.isEmpty() || !from.contains(QLatin1Char('@')) || !from.contains(QLatin1Char('.'))
            || !smtp::isEnvelopeAddress(from)) {
            failCheck(QStringLiteral("エラー：送信者データがありません！"), 2, QStringLiteral("ED_From"),
                      {QStringLiteral("ED_From")}, true);
            return false;
        }
        if (m_doc.text(TextField::ED_SMTPHostAdress).trimmed().isEmpty()) {
            failCheck(QStringLiteral("エラー：SMTPホストアドレスが指定されていません。"), 2,
                      QStringLiteral("ED_SMTPHostAdress"), {QStringLiteral("ED_SMTPHostAdress")});
            return false;
        }
        const int auth = m_doc.SMTP_Auth();
        QStringList empty;
        auto blank = [&](TextField f) { return m_doc.text(f).trimmed().isEmpty(); };
        // POP-before-SMTP also needs its host. POP and ESMTP need password and account. Every
        // blank field is collected so all get marked, and focus goes to the first.
        if (auth == AuthPOP) {
            if (blank(TextField::ED_POPHostAddress))
                empty << QStringLiteral("ED_POPHostAddress");
        }
        if (auth == AuthPOP || auth == AuthESMTP) {
            if (blank(TextField::ED_POPPassword))
                empty << QStringLiteral("ED_POPPassword");
            if (blank(TextField::ED_POPAccountID))
                empty << QStringLiteral("ED_POPAccountID");
        }
        if (!empty.isEmpty()) {
            failCheck(QStringLiteral("エラー：POPホストアドレスまたはパスワードが指定されていません！"), 2, empty.first(),
                      empty);
            return false;
        }
        // Only the text before the HTML start is measured. A styled-text body is exempt, but the
        // signature is always checked.
        const QString textPart = hasHtml ? body.left(int(body.indexOf(tag, 0, Qt::CaseInsensitive))) : body;
        const bool longLines = (hasLongLine(textPart) && format != FormatStyledText)
                               || hasLongLine(m_doc.text(TextField::ED_Signature));
        if (longLines) {
            const bool command = commandKeyDown && commandKeyDown();
            if (command || m_shared->settings.scriptDriven)
                return true;
            Prompt p;
            p.id = QStringLiteral("Dlg_AlertBadBody");
            p.message = QStringLiteral("メッセージ欄または署名が 72 文字を超えています。 テキストを再ラップしてください！");
            p.buttons = {QStringLiteral("再編集"), QStringLiteral("とにかく送信する")};
            p.defaultButton = 0;
            p.cancelButton = 0;
            p.type = 1;
            // Button 1 sends anyway. The default and cancel answers, 0, return to editing.
            return ask(p) == 1;
        }
        return true;
    });
}

// Finds recipients whose merged texts hold characters the run's charset cannot carry. After an
// optional question, it builds a UTF-8 composition for just those recipients. It returns false
// only when the user chooses to edit.
bool DeliveryRun::Mail_CheckCharset()
{
    return guarded(methodAt(kCls, "Mail_CheckCharset"), [&]() -> bool {
        m_composeUtf8.reset();
        m_utf8Recipients.clear();
        // Nothing composed yet means nothing to check.
        if (!m_compose)
            return true;
        const CharsetCheck check(*m_compose);
        struct Affected
        {
            const RecipientEntry *entry;
            QStringList fields;
        };
        QList<Affected> affected;
        // Every slot is walked, slot 0 included. The pointers kept into the slots stay valid
        // because nothing changes the slots in this function.
        for (const RecipientEntries &slot : std::as_const(SMTP_Rcpt)) {
            for (const RecipientEntry &e : slot) {
                QStringList fields = check.uncarriedFields(e);
                if (!fields.isEmpty())
                    affected.append({&e, std::move(fields)});
            }
        }
        if (affected.isEmpty())
            return true;
        const QString label = m_compose->charset.Prefs_CharSet();
        // Runs started without checks (a script, the resend of the unsent)
        // ask nothing and take UTF-8, as a script-driven one does.
        if (m_checks && !m_shared->settings.scriptDriven) {
            // A few recipients by name, so the user sees whose names or
            // which texts hold the characters; the rest are counted.
            constexpr int kNamed = 10;
            QString message = QStringLiteral("次のメッセージには、文字セット %1 で表せない文字があります。").arg(label)
                              + QLatin1Char('\n');
            for (qsizetype i = 0; i < affected.size() && i < kNamed; ++i) {
                const RecipientEntry &e = *affected.at(i).entry;
                // The name shows as surname then given name. When both are blank, the address
                // alone is shown.
                const QString name = QString(e.surname() + QLatin1Char(' ') + e.givenName()).trimmed();
                const QString address = QLatin1Char('<') + e.address() + QLatin1Char('>');
                message += QStringLiteral("\n・") + (name.isEmpty() ? address : name + QLatin1Char(' ') + address)
                           + QStringLiteral("：") + affected.at(i).fields.join(QStringLiteral("、"));
            }
            // For example, 13 affected recipients show 10 by name and count the other 3.
            if (affected.size() > kNamed)
                message += QStringLiteral("\nほか %1 件").arg(MergeTags::formatCount(affected.size() - kNamed));
            message += QStringLiteral("\n\nこれらのメッセージを UTF-8 で送信しますか？");
            Prompt p;
            p.id = QStringLiteral("Dlg_AlertCharsetUTF8");
            p.message = message;
            p.buttons = {QStringLiteral("再編集"), QStringLiteral("UTF-8で送信")};
            p.defaultButton = 1;
            p.cancelButton = 0;
            p.type = 1;
            if (ask(p) != 1)
                return false;
        }
        // Only the recipients listed here get the UTF-8 composition. Everyone else keeps the run's
        // charset.
        m_composeUtf8 = std::make_shared<const ComposeRun>(inUtf8(*m_compose));
        for (const Affected &a : std::as_const(affected))
            m_utf8Recipients.insert(a.entry->id());
        Log_Connection(QStringLiteral(" ~ Status: %1 message(s) sent in UTF-8: characters outside %2\n")
                           .arg(MergeTags::formatCount(affected.size()), label),
                       0);
        return true;
    });
}

void DeliveryRun::Server_Connect()
{
    const int auth = m_doc.SMTP_Auth();
    // POP-before-SMTP logs in to POP for every connect. APOP does so only until this run has
    // logged in once.
    if (auth == AuthPOP || (auth == AuthAPOP && !m_shared->popConnected))
        Server_POP_Connect();
    else
        Server_SMTP_Connect();
}

// Gathers the account and delivery settings every connection of the run shares. The accepted
// certificate fingerprint is looked up for the same host and port the connections use.
cBulkSettings DeliveryRun::buildSettings() const
{
    cBulkSettings b;
    b.Account_UserID = m_doc.text(TextField::ED_POPAccountID);
    b.Account_Password = m_doc.text(TextField::ED_POPPassword);
    b.Sender_Name = m_doc.text(TextField::Ed_Name);
    // Blanks around it would stand inside the brackets of MAIL FROM.
    b.Sender_Email = m_doc.text(TextField::ED_From).trimmed();
    b.Account_Authentication = m_doc.choice(ChoiceField::PopAuth);
    b.Account_SMTPAuthType = m_doc.choice(ChoiceField::Popup_ESMTPAuth);
    b.Account_POPAddress = m_doc.text(TextField::ED_POPHostAddress);
    b.Account_POPSecureLevel = m_doc.choice(ChoiceField::Popup_POPSSL);
    b.Delivery_Singly = m_doc.check(CheckField::CheckCustom);
    b.Delivery_TestMode = m_doc.check(CheckField::CK_TestMode);
    b.Delivery_Group = DocumentFields::recipientsPerSession(m_doc.choice(ChoiceField::Pop_BulkNum));
    b.Delivery_Interval = deliveryIntervalMs();
    const Endpoint e = smtpEndpoint();
    b.Account_TlsTrust.acceptedFingerprint = m_shared->tls.acceptedFingerprint(e.host, e.port);
    return b;
}

// An explicit port from 1 to 65535 wins, so "host:2525" gives 2525. Otherwise, STARTTLS-required
// gives 587, any other TLS choice 465, and no TLS 25.
DeliveryRun::Endpoint DeliveryRun::smtpEndpoint() const
{
    const QString hostText = m_doc.text(TextField::ED_SMTPHostAdress).trimmed();
    const int ssl = m_doc.choice(ChoiceField::Popup_SMTPSSL);
    Endpoint e;
    e.host = hostText.section(QLatin1Char(':'), 0, 0);
    const int port = hostText.section(QLatin1Char(':'), 1, 1).toInt();
    if (port > 0 && port <= 65535)
        e.port = quint16(port);
    else if (ssl == kStartTlsRequiredIndex)
        e.port = 587; // submission, where STARTTLS is at home
    else
        e.port = ssl > 0 ? 465 : 25;
    return e;
}

// Answers a connection whose server certificate failed. An answer already given in this run for
// the same host, port and fingerprint is replayed. Otherwise the connection waits with others for
// one shared question.
void DeliveryRun::certificateRefused(const ConnectionEvent &event)
{
    if (!event.certificate)
        return;
    const ServerCertificate &c = *event.certificate;
    const QString key = TlsMemory::key(c.host, c.port) + QLatin1Char(' ') + c.fingerprint;
    const auto known = m_certificateAnswers.constFind(key);
    if (known != m_certificateAnswers.cend()) {
        const bool trusted = known.value();
        const QString fp = c.fingerprint;
        QPointer<SMTP_Socket> s = SMTPSocket.value(event.connection);
        // Answered on a later turn of the loop, not from inside the event. The QPointer skips a
        // connection deleted meanwhile.
        QTimer::singleShot(0, this, [s, trusted, fp] {
            if (s)
                s->answerCertificate(trusted, fp);
        });
        return;
    }
    QList<int> &waiting = m_certificateWaiting[key];
    waiting.append(event.connection);
    // The question is asked from a turn of its own, once for all the
    // connections that meet the same certificate meanwhile.
    if (waiting.size() == 1)
        QTimer::singleShot(0, this, [this, cert = event.certificate] {
            guarded(methodAt(kCls, "Certificate_Ask"), [&] { askAboutCertificate(cert); });
        });
}

// Asks the user only while the run goes, is not cancelled and has a prompter. In any other case
// the certificate is refused. The answer is remembered for this run and sent to every connection
// waiting on the same key.
void DeliveryRun::askAboutCertificate(std::shared_ptr<const ServerCertificate> certificate)
{
    const ServerCertificate &c = *certificate;
    const QString key = TlsMemory::key(c.host, c.port) + QLatin1Char(' ') + c.fingerprint;
    bool trusted = false;
    if (m_running && !isCancelled && m_prompter) {
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertCertificate");
        p.title = QStringLiteral("サーバー証明書");
        p.message = QStringLiteral("SMTPサーバー %1:%2 の証明書を確認できませんでした。\n\n"
                                   "発行先: %3\n発行者: %4\n有効期間: %5 ～ %6\n"
                                   "SHA-256 フィンガープリント:\n%7\n\n理由:\n%8\n\n"
                                   "このホストではこの証明書を信頼しますか？")
                        .arg(c.host)
                        .arg(c.port)
                        .arg(c.subject, c.issuer, QLocale::system().toString(c.effective, QLocale::ShortFormat),
                             QLocale::system().toString(c.expiry, QLocale::ShortFormat),
                             SslByteStream::displayFingerprint(c.fingerprint), c.reasons.join(QLatin1Char('\n')));
        p.buttons = {QStringLiteral("信頼しない"), QStringLiteral("信頼する")};
        p.defaultButton = 0;
        p.cancelButton = 0;
        p.type = 1;
        trusted = m_prompter->ask(p) == 1;
    }
    m_certificateAnswers.insert(key, trusted);
    if (trusted) {
        // The answer reports whether the fingerprint was kept beyond this run, which picks the
        // log's wording.
        const bool kept = m_shared->tls.acceptFingerprint(c.host, c.port, c.fingerprint);
        Log_Connection(QStringLiteral(" ~ Status: The certificate of %1:%2 is trusted%3\n")
                           .arg(c.host)
                           .arg(c.port)
                           .arg(kept ? QStringLiteral(" from now on") : QStringLiteral(" for this run")),
                       0);
    }
    // take() removes the waiting list, so later refusals of the same key are answered from
    // m_certificateAnswers.
    const QList<int> waiting = m_certificateWaiting.take(key);
    for (int w : waiting) {
        if (SMTP_Socket *s = SMTPSocket.value(w).data())
            s->answerCertificate(trusted, c.fingerprint);
    }
}

// Replaces the sockets of any earlier connect and opens one connection per non-empty slot from 1
// to C. Sockets and done flags have C + 1 entries, index 0 unused. If no connection starts, the
// run finishes on the next turn.
void DeliveryRun::Server_SMTP_Connect()
{
    guarded(methodAt(kCls, "Server_SMTP_Connect"), [&] {
        const cMessage message{msgSubject, msgBody, msgSig};
        const cBulkSettings settings = buildSettings();
        const int C = qMax(1, connectionCount());
        for (const QPointer<SMTP_Socket> &old : std::as_const(SMTPSocket)) {
            if (old) {
                // Old sockets are detached and closed, and freed through deleteLater rather than
                // at once.
                old->detach();
                old->Close();
                old->deleteLater();
            }
        }
        SMTPSocket.clear();
        m_connectionDone.clear();
        for (int w = 0; w <= C; ++w) {
            SMTPSocket.append(nullptr);
            m_connectionDone.append(false);
        }
        const QString hostText = m_doc.text(TextField::ED_SMTPHostAdress).trimmed();
        const int ssl = m_doc.choice(ChoiceField::Popup_SMTPSSL);
        const Endpoint endpoint = smtpEndpoint();
        const QString address = endpoint.host;
        const int port = endpoint.port;
        // The message factories hold their own copies of these pointers and of the UTF-8 set, so a
        // later composition does not change what a running connection sends.
        std::shared_ptr<const ComposeRun> compose = m_compose;
        std::shared_ptr<const ComposeRun> composeUtf8 = m_composeUtf8;
        const QSet<RecipientId> utf8Ids = m_utf8Recipients;
        int started = 0;
        for (int w = 1; w <= C && w < SMTP_Rcpt.size(); ++w) {
            if (SMTP_Rcpt.at(w).isEmpty())
                continue;
            auto *s = new SMTP_Socket(
                m_shared, [this](const ConnectionEvent &e) { onConnectionEvent(e); }, settings, message, w,
                SMTP_Rcpt.at(w), qMax(0, ssl), {}, this);
            const MessagePreviewHook preview = [this](const RecipientEntry &shown) {
                Q_EMIT previewMessage(shown);
            };
            s->setMessageFactory(
                [compose, composeUtf8, utf8Ids, preview](SMTP_Socket &sock, const RecipientEntry &entry) {
                    // A recipient listed by Mail_CheckCharset gets the UTF-8 composition, everyone
                    // else the run's own.
                    const bool utf8 = composeUtf8 && utf8Ids.contains(entry.id());
                    return makeMessageProducer(utf8 ? composeUtf8 : compose, entry, sock.SMTP_NewMessageID(),
                                               &sock.shared().timeOut, preview);
                });
            s->setReportFactory([this](SMTP_Socket &sock, const RecipientEntry &entry) {
                return makeReportProducer(sock, entry);
            });
            auto *countdown = new SMTP_IntervalStatusUpdate(
                s, [this] { return m_status; },
                [this](const QString &text) { Interface_ShowStatusMessage(text, 0, false); });
            // For example, 300000 ms gives 300 seconds for the countdown.
            const int seconds = settings.Delivery_Interval / 1000;
            QString shown = DocumentFields::entries(ChoiceField::Pop_Interval)
                                .value(m_doc.choice(ChoiceField::Pop_Interval));
            // With an override the pop-up label would be wrong, so hours and minutes are shown
            // instead: 5400 seconds gives "01:30".
            if (intervalOverrideMs)
                shown = QStringLiteral("%1:%2")
                            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                            .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
            s->setIntervalStatusHooks([countdown, seconds, shown](SMTP_Socket &) { countdown->Start(seconds, shown); },
                                      [countdown](SMTP_Socket &) { countdown->Stop(); });
            s->Address = address;
            s->Port = quint16(port);
            s->setPopConnector([this](SMTP_Socket &sock) { startConnectionPop(sock); });
            // An outside hook may adjust each socket before it connects.
            if (configureSocket)
                configureSocket(*s);
            SMTPSocket[w] = s;
            Interface_ShowStatusMessage(QStringLiteral("を検索中 ") + hostText, 0, false);
            Log_Connection(QStringLiteral("--> Connecting socket [%1] with %2 entries to %3 Port:%4\n")
                               .arg(w)
                               .arg(MergeTags::formatCount(SMTP_Rcpt.at(w).size()), hostText)
                               .arg(port),
                           w);
            ++Report_ConnectionStreamsCount;
            ++started;
            s->Connect();
        }
        // Nothing to send (a script's run without checks): no connection
        // will ever finish, so the run ends here.
        if (started == 0)
            QTimer::singleShot(0, this, [this] { guarded(eventAt(kCls, "Finish.Action"), [&] { Mail_Finish(); }); });
    });
}

// Answers a question for the run. An unattended run takes the default button, a run with a
// prompter asks it, and any other run uses a DefaultPrompter.
int DeliveryRun::ask(const Prompt &prompt)
{
    // A scheduled send has nobody in front of it: the default holds.
    if (m_unattended)
        return prompt.defaultButton;
    if (m_prompter)
        return m_prompter->ask(prompt);
    DefaultPrompter fallback;
    return fallback.ask(prompt);
}

} // namespace qvl
