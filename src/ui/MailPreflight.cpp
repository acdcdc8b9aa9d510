/*
 * Runs the pre-send check of a mailing window. begin builds a PreflightCheck over the recipient
 * table and the run's message texts and, unless it is script-driven, first runs it inside the
 * calling command for up to kInlineMs; when that is not enough, the progress window opens, an
 * application-wide filter takes the cancel keys, and the check goes on in slices. finished routes
 * by purpose: script runs get log lines, the menu gets a clean notice or a report, and a send
 * either starts or waits on the report's answer. The report's signals lead back here to show a
 * row, show a field or uncheck recipients.
 */
#include "ui/MailPreflight.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "ui/CancelKey.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_PreflightReport.h"
#include "ui/MailRecipientsPage.h"
#include "ui/RecipientView.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace qvl {

namespace {
const char *const kCls = "Dlg_Mail";
// Indexes into the window's tab panel.
constexpr int kMessagePage = 0;
constexpr int kRecipientsPage = 1;

// The cancel keys while the progress window is up, whether it or the
// mailing window has the keyboard.
class CancelKeys : public QObject
{
public:
    // Parented to the progress window, so the filter is destroyed along with it.
    CancelKeys(Dlg_FileProgress *progress, QWidget *window)
        : QObject(progress)
        , m_progress(progress)
        , m_window(window)
    {
    }

protected:
    // Only key presses and shortcut overrides aimed at a widget in the progress window or the
    // mailing window are looked at; everything else passes through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::KeyPress && t != QEvent::ShortcutOverride)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || (w->window() != m_progress && w->window() != m_window) ||
            !isCancelKey(static_cast<QKeyEvent *>(event)))
            return false;
        // The override is accepted and swallowed so no shortcut bound to the same key fires; the
        // cancel itself happens once, on the key press that follows.
        if (t == QEvent::KeyPress)
            m_progress->cancel();
        event->accept();
        return true;
    }

private:
    Dlg_FileProgress *m_progress;
    QWidget *m_window;
};
} // namespace

MailPreflight::MailPreflight(Dlg_Mail *window)
    : QObject(window)
    , m_window(window)
{
    // A single progress window is made here and reused by every check this object starts.
    m_progress = new Dlg_FileProgress(window);
    m_progress->setObjectName(QStringLiteral("Dlg_PreflightProgress"));
    m_progress->setWindowTitle(QStringLiteral("送信前チェック"));
    // Not modal, like the other progress windows: the window stays live.
    m_cancelKeys = new CancelKeys(m_progress, window);

    // A script's send starts at once; the check goes along beside it and
    // leaves its findings in the connection log.
    if (DeliveryRun *run = m_window->deliveryRun())
        connect(
            run, &DeliveryRun::logCleared, this, guardedSlot(eventAt(kCls, "Preflight.RunStarted"), [this] {
                // The run is read again when the signal arrives; a check starts only for a
                // script-driven send run and only when none is already running.
                DeliveryRun *r = m_window->deliveryRun();
                if (r && r->settings().scriptDriven && r->runMode == DeliveryRun::ModeSend && !isChecking())
                    begin(Purpose::ScriptLog);
            }));
}

MailPreflight::~MailPreflight() = default;

PreflightOptions MailPreflight::options() const
{
    if (optionsSource)
        return optionsSource();
    PreflightOptions o;
    // Never below 1 MB; the conversion to qint64 before multiplying keeps large settings from
    // overflowing int, e.g. 25 gives 26214400 bytes.
    o.sizeLimit = qint64(qMax(1, Main::instance().prefs.Prefs_PreflightSizeLimitMB)) * 1024 * 1024;
    o.homePath = QDir::homePath();
    return o;
}

void MailPreflight::MailMenuPreflight()
{
    begin(Purpose::Menu);
}

void MailPreflight::checkBeforeSend(std::function<void()> send)
{
    MailingDocument &doc = m_window->document();
    // A test send goes to the sender alone; a script has nobody to ask.
    if (Main::instance().isAEVDriven || doc.check(CheckField::CK_TestMode)) {
        send();
        return;
    }
    // A second send while a check is running is dropped; its send is never called.
    if (isChecking())
        return;
    // With no delivery run to check against, the send goes ahead unchecked.
    if (!begin(Purpose::BeforeSend, send))
        send();
}

bool MailPreflight::begin(Purpose purpose, std::function<void()> send)
{
    DeliveryRun *run = m_window->deliveryRun();
    if (!run || isChecking())
        return false;
    // Any earlier check is deleted later, not at once, because this can run from inside that
    // check's own signal.
    if (m_check)
        m_check->deleteLater();
    // Texts come from the run's settingsSource when one is set, otherwise from its settings.
    RunTexts texts = run->messageTexts(run->settingsSource ? run->settingsSource() : run->settings());
    m_check = new PreflightCheck(m_window->document().LB_AddrList(), std::move(texts), options(), this);
    connect(m_check, &PreflightCheck::finished, this,
            guardedSlot(eventAt(kCls, "Preflight.Finished"),
                        [this, purpose, send = std::move(send)] { finished(purpose, send); }));
    // A script-driven check has no inline try and no progress window; it runs beside the send, and
    // finished only logs its findings.
    if (purpose == Purpose::ScriptLog) {
        m_check->start();
        return true;
    }
    // A document checked within a moment needs no progress window, and a
    // clean one starts its run as it always did, straight from the click.
    m_inline = true;
    // While m_inline is true, a finish reached within runFor calls send straight from the user's
    // click; afterwards finished defers it.
    const bool done = m_check->runFor(kInlineMs);
    m_inline = false;
    if (!done) {
        m_progress->begin(QStringLiteral("送信前にメッセージをチェックしています..."),
                          QStringLiteral("IconDocument"), 0);
        qApp->installEventFilter(m_cancelKeys);
        connect(m_check, &PreflightCheck::progress, this, [this](int done, int total) {
            // The bar is looked up by name each time and simply left alone if absent.
            if (auto *bar = m_progress->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))) {
                bar->setMaximum(total);
                bar->setValue(done);
            }
            // The progress window only notes the cancel; the check stops at
            // its next slice.
            if (m_progress->isCancelled() && m_check)
                m_check->cancel();
        });
        m_check->start();
    }
    // Returns true whether the check finished inline or goes on in slices.
    return true;
}

void MailPreflight::finished(Purpose purpose, const std::function<void()> &send)
{
    // The check may already have been deleted by a newer begin, leaving the QPointer null.
    if (!m_check)
        return;
    if (purpose == Purpose::ScriptLog) {
        logFindings();
        return;
    }
    // Ended and unfiltered on every path, inline or not, before the result is examined.
    m_progress->end();
    qApp->removeEventFilter(m_cancelKeys);
    DeliveryRun *run = m_window->deliveryRun();
    // A cancelled check only leaves a status message; send is never called.
    if (m_check->isCancelled()) {
        if (run)
            run->Interface_ShowStatusMessage(QStringLiteral("操作はユーザーによりキャンセルされました！"), 0,
                                             false);
        return;
    }
    if (m_check->problems().isEmpty()) {
        if (purpose == Purpose::BeforeSend) {
            // After slices, from a turn of its own: the run does not start
            // inside the check's last slice.
            if (m_inline)
                send();
            else
                QTimer::singleShot(0, m_window, send);
            return;
        }
        // Menu command with nothing found: a single-button notice through the recipient table's
        // prompter.
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertPreflightClean");
        p.message = QStringLiteral("送信前チェックで問題は見つかりませんでした。");
        p.buttons = {QStringLiteral("OK")};
        m_window->document().LB_AddrList().prompter().ask(p);
        return;
    }
    showReport(purpose, send);
}

void MailPreflight::showReport(Purpose purpose, const std::function<void()> &send)
{
    // A report left from before is deleted later and replaced.
    if (m_report)
        m_report->deleteLater();
    const RecipientTable &table = m_window->document().LB_AddrList();
    const auto mode = purpose == Purpose::BeforeSend ? Dlg_PreflightReport::Mode::BeforeSend
                                                     : Dlg_PreflightReport::Mode::Report;
    m_report = new Dlg_PreflightReport(
        mode, m_check->problems(),
        [t = QPointer<const RecipientTable>(&table)](RecipientId id) { return t ? t->rowOfId(id) : -1; },
        m_window);
    m_report->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_report, &Dlg_PreflightReport::rowRequested, this,
            guardedSlot(eventAt(kCls, "Preflight.ShowRow"), [this](RecipientId id) { showRow(id); }));
    connect(m_report, &Dlg_PreflightReport::fieldRequested, this,
            guardedSlot(eventAt(kCls, "Preflight.ShowField"), [this](const QString &f) { showField(f); }));
    connect(m_report, &Dlg_PreflightReport::uncheckRequested, this,
            guardedSlot(eventAt(kCls, "Preflight.Uncheck"),
                        [this](const QList<RecipientId> &ids) { uncheck(ids); }));
    // Before a send the report is window-modal, and only the kSendAnyway result starts the run;
    // any other result drops the send.
    if (mode == Dlg_PreflightReport::Mode::BeforeSend) {
        m_report->setWindowModality(Qt::WindowModal);
        connect(m_report, &QDialog::finished, this,
                guardedSlot(eventAt(kCls, "Preflight.Answer"), [send](int result) {
                    if (result == Dlg_PreflightReport::kSendAnyway)
                        send();
                }));
        m_report->open();
    } else {
        m_report->show();
        m_report->raise();
        m_report->activateWindow();
    }
}

void MailPreflight::logFindings()
{
    DeliveryRun *run = m_window->deliveryRun();
    // Nothing is logged for a cancelled check or when the window has no run.
    if (!run || !m_check || m_check->isCancelled())
        return;
    const QList<PreflightProblem> &problems = m_check->problems();
    const RecipientTable &table = m_window->document().LB_AddrList();
    run->Log_Connection(QStringLiteral(" ~ Status: Pre-send check: %1 problem(s) in %2 message(s)\n")
                            .arg(problems.size())
                            .arg(m_check->total()),
                        0);
    // At most kLoggedProblems lines: with 130 problems, 100 are listed and a last line says 30
    // more were not.
    for (qsizetype i = 0; i < problems.size() && i < kLoggedProblems; ++i) {
        const PreflightProblem &p = problems.at(i);
        // Rows are logged 1-based; a problem that belongs to no recipient is logged as "document".
        const QString where = p.id == kNoRecipient ? QStringLiteral("document")
                                                   : QStringLiteral("row %1").arg(table.rowOfId(p.id) + 1);
        run->Log_Connection(QStringLiteral("*** Pre-send check, %1, %2: %3\n").arg(where, p.field, p.text),
                            0);
    }
    if (problems.size() > kLoggedProblems)
        run->Log_Connection(QStringLiteral(" ~ Status: Pre-send check: %1 more not listed\n")
                                .arg(problems.size() - kLoggedProblems),
                            0);
}

void MailPreflight::showRow(RecipientId id)
{
    RecipientTable &table = m_window->document().LB_AddrList();
    const int row = table.rowOfId(id);
    // The recipient may have been deleted since the report was made; then nothing happens.
    if (row < 0)
        return;
    // Switches to the recipients page, selects that single row, and makes column 1 of it current
    // and visible.
    m_window->tabPanel()->setCurrentIndex(kRecipientsPage);
    table.clearSelection();
    table.setSelected(row, true);
    if (RecipientView *view = m_window->recipientsPage()->view()) {
        view->setCurrentIndex(table.index(row, 1));
        view->scrollTo(table.index(row, 1));
        view->viewport()->update();
    }
    // Lets the report show the rows as they now stand.
    if (m_report)
        m_report->refreshRows();
}

void MailPreflight::showField(const QString &field)
{
    const char *name = nullptr;
    // The subject, body and signature fields each map to the widget of that name; attachment and
    // message fields only switch to the message page, and any other field returns without
    // switching.
    if (field == QLatin1String("件名"))
        name = "ED_Subject";
    else if (field == QLatin1String("本文"))
        name = "ED_Body";
    else if (field == QLatin1String("署名"))
        name = "ED_Signature";
    else if (field != PreflightCheck::kAttachmentField && field != PreflightCheck::kMessageField)
        return;
    m_window->tabPanel()->setCurrentIndex(kMessagePage);
    if (name)
        if (QWidget *w = m_window->findChild<QWidget *>(QLatin1String(name)))
            w->setFocus();
}

void MailPreflight::uncheck(const QList<RecipientId> &ids)
{
    MailingDocument &doc = m_window->document();
    RecipientTable &table = doc.LB_AddrList();
    bool changed = false;
    for (RecipientId id : ids) {
        const int row = table.rowOfId(id);
        // Rows that are gone or already unchecked are skipped.
        if (row < 0 || !table.isChecked(row))
            continue;
        table.setChecked(row, false);
        // Counted as a change only when the row really ended up unchecked.
        changed = changed || !table.isChecked(row);
    }
    // The document is marked changed once, and only when some row was unchecked.
    if (changed)
        doc.setDocHasChanged(true);
}

} // namespace qvl
