/*
 * Runs a mailing window's spam check in two stages. Mail_SpamChecker gathers the document's
 * subject, body, signature, headers, server and recipient table into a SpamCheckInput. It hands
 * that, with the shipped word lists and the window's progress window, to SpamChecker, whose text
 * becomes the report. Mail_SpamCheck shows the text in a report window made on first use, or a
 * prompt when the text is empty. The report's SpamAssassin request leads through
 * checkWithSpamAssassin and compose to one message for SpamAssassin, whose finished signal writes
 * back into the report.
 */
#include "ui/MailSpamCheck.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "checks/SpamCheckMessage.h"
#include "checks/SpamChecker.h"
#include "checks/SpamWordLists.h"
#include "delivery/DeliveryRun.h"
#include "delivery/RunComposer.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "mime/HTTP_Socket.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_SpamReport.h"

#include <QApplication>

namespace qvl {

namespace {
// The class name under which the guarded slots here log their events.
const char *const kCls = "Dlg_Mail";
}

MailSpamCheck::MailSpamCheck(Dlg_Mail *window)
    : QObject(window)
    , m_window(window)
    , m_spamAssassin(new SpamAssassin(this))
{
    // The result comes back later; if the report window has been deleted by then, the QPointer is
    // null and the result is not shown.
    connect(m_spamAssassin, &SpamAssassin::finished, this,
            guardedSlot(eventAt(kCls, "SpamAssassin.Finished"), [this](const SpamAssassin::Result &r) {
                if (m_report)
                    m_report->showSpamAssassin(r);
            }));
}

QString MailSpamCheck::Mail_SpamChecker()
{
    const MailingDocument &doc = m_window->document();
    SpamCheckInput in;
    in.subject = doc.text(TextField::ED_Subject);
    in.body = doc.text(TextField::ED_Body);
    in.signature = doc.text(TextField::ED_Signature);
    in.smtpHost = doc.text(TextField::ED_SMTPHostAdress);
    // The checker gets the text of the entry at the chosen index of the bulk-number choice, not
    // the index itself.
    in.groupEntry = DocumentFields::entries(ChoiceField::Pop_BulkNum).value(doc.choice(ChoiceField::Pop_BulkNum));
    in.from = doc.text(TextField::ED_From);
    in.replyTo = doc.text(TextField::ED_ReplyTo);
    in.defaultToHeader = doc.text(TextField::ED_DefaultToHeader);
    in.personalised = doc.SMTP_Custom();
    // The input only points at the document's table, so it is used within this call and not kept.
    in.table = &doc.LB_AddrList();
    return SpamChecker::Mail_SpamChecker(in, SpamWordLists::shipped(), m_window->progressWindow());
}

Dlg_SpamReport *MailSpamCheck::ensureReport()
{
    // The report window is made on first use and parented to the mailing window. Once that window
    // deletes it, the QPointer is null, so the next call makes a new one and connects its
    // SpamAssassin request again.
    if (!m_report) {
        m_report = new Dlg_SpamReport(m_window);
        connect(m_report, &Dlg_SpamReport::spamAssassinRequested, this,
                guardedSlot(eventAt(kCls, "SpamAssassin.Check"), [this] { checkWithSpamAssassin(); }));
    }
    return m_report;
}

void MailSpamCheck::Mail_SpamCheck()
{
    const QString report = Mail_SpamChecker();
    // The beep sounds in both outcomes, before either the prompt or the report window appears.
    QApplication::beep();
    if (report.isEmpty()) {
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertNoSpam");
        p.message = QStringLiteral("このテキストは迷惑メール用語を含んでない");
        p.buttons = {QStringLiteral("OK")};
        m_window->document().LB_AddrList().prompter().ask(p);
        return;
    }
    Dlg_SpamReport *w = ensureReport();
    w->show();
    w->raise();
    w->activateWindow();
    // A report window that is already open is raised and activated, then given the new report
    // text.
    w->showReport(report);
}

void MailSpamCheck::checkWithSpamAssassin()
{
    DeliveryRun *run = m_window->deliveryRun();
    // Without a delivery run there is nothing to build a message from, and the report window is
    // not even made.
    if (!run)
        return;
    ensureReport()->setSpamAssassinBusy(true);
    // The run's settings source, when it has one, gives the settings for the texts; otherwise the
    // run's stored settings are used.
    RunTexts texts = run->messageTexts(run->settingsSource ? run->settingsSource() : run->settings());
    // The recipient count comes from the document's checked rows, not from the run.
    texts.totalRecipients = m_window->document().LB_AddrList().gCheckedRecipients();
    if (texts.format != FormatWebPage) {
        compose(texts);
        return;
    }
    // A page by address is fetched first, as a run fetches it.
    if (m_fetcher)
        m_fetcher->deleteLater();
    // Each check gets its own fetcher; one from an earlier check is left to the event loop to
    // delete, and only the latest is held in m_fetcher.
    m_fetcher = new HTTP_Socket(this);
    connect(m_fetcher, &HTTP_Socket::pageReceived, this,
            guardedSlot(eventAt(kCls, "SpamAssassin.PageReceived"), [this, texts](const QString &page) {
                RunTexts withPage = texts;
                withPage.webPage = page;
                compose(withPage);
            }));
    connect(m_fetcher, &HTTP_Socket::failed, this, [this] {
        SpamAssassin::Result r;
        r.error = QStringLiteral("page not fetched");
        m_report->showSpamAssassin(r);
    });
    // For the web-page format the body holds the page's address, and that address is what gets
    // fetched.
    m_fetcher->fetch(texts.body);
}

void MailSpamCheck::compose(const RunTexts &texts)
{
    const MailingDocument &doc = m_window->document();
    const RecipientTable &t = doc.LB_AddrList();
    RecipientEntry entry;
    bool found = false;
    // Takes the first row that is not a detail row, is checked and has an '@' in its address cell;
    // the loop stops at the first such row. For example, with row 0 unchecked, row 1 a detail row
    // and row 2 checked with "a@b", row 2 is used.
    for (int r = 0; r < t.rowCount() && !found; ++r) {
        if (t.isDetailRow(r) || !t.isChecked(r) || !t.cellView(r, RecipientColumn::Address).contains(u'@'))
            continue;
        entry = RecipientEntry::fromRow(t.rowId(r), r, [&](int column) { return t.cellView(r, column); });
        found = true;
    }
    // If no row qualifies, a test entry is built from the preferences' delivery-report settings
    // and the document's name, sender and tag names.
    if (!found) {
        const Preferences &p = Main::instance().prefs;
        entry = RecipientEntry::testEntry(p.Prefs_DeliveryReportToSender, p.Prefs_DeliveryReportToOther,
                                          doc.text(TextField::Ed_Name), doc.text(TextField::ED_From),
                                          doc.tagNames());
    }
    const QByteArray message = composeCheckMessage(texts, entry);
    // An empty message is shown as an error in the report instead of being passed to SpamAssassin.
    if (message.isEmpty()) {
        SpamAssassin::Result r;
        r.error = QStringLiteral("no message");
        m_report->showSpamAssassin(r);
        return;
    }
    m_spamAssassin->check(message);
}

} // namespace qvl
