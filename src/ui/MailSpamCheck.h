#pragma once

#include "checks/SpamAssassin.h"
#include "ui/Dlg_SpamReport.h"

#include <QObject>
#include <QPointer>

namespace qvl {

class Dlg_Mail;
class Dlg_SpamReport;
class HTTP_Socket;
struct RunTexts;

// The spam check of a mailing window: the rules over the document as it
// stands, the report window, and SpamAssassin's opinion on the message a
// run would write for the first checked recipient.
class MailSpamCheck : public QObject
{
    Q_OBJECT

public:
    explicit MailSpamCheck(Dlg_Mail *window);

    // Every rule over the document; the report text.
    [[nodiscard]] QString Mail_SpamChecker();
    // The command: the report shown, or the message that nothing was found.
    void Mail_SpamCheck();
    // The message a run would write for the first checked recipient (the
    // sender's test message when none is checked) through SpamAssassin;
    // the answer goes into the report window.
    void checkWithSpamAssassin();

    [[nodiscard]] Dlg_SpamReport *reportWindow() const { return m_report; }
    [[nodiscard]] SpamAssassin *spamAssassin() const { return m_spamAssassin; }

private:
    [[nodiscard]] Dlg_SpamReport *ensureReport();
    void compose(const RunTexts &texts);

    Dlg_Mail *m_window;
    QPointer<Dlg_SpamReport> m_report;
    SpamAssassin *m_spamAssassin = nullptr;
    QPointer<HTTP_Socket> m_fetcher;
};

} // namespace qvl
