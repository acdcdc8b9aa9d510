#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qvl {

class ProgressReporter;
class RecipientTable;

// What the spam rules read from a mailing, as it stands (merge tags
// unprocessed). The window fills it from its document.
struct SpamCheckInput
{
    QString subject;         // ED_Subject
    QString body;            // ED_Body
    QString signature;       // ED_Signature
    QString smtpHost;        // ED_SMTPHostAdress
    QString groupEntry;      // the text of the chosen Pop_BulkNum entry
    QString from;            // ED_From
    QString replyTo;         // ED_ReplyTo
    QString defaultToHeader; // ED_DefaultToHeader
    bool personalised = true; // CheckCustom
    // The recipient rows, column 3 of each; none when null.
    const RecipientTable *table = nullptr;
};

// The lists the rules compare with.
struct SpamLists
{
    QStringList words;              // SpamWords
    QStringList freeMailDomains;    // free web-mail services
    QStringList reportingDomains;   // spam-reporting services: the whole domain
    QStringList registryDomains;    // anti-spam registries: contained in the domain
};

// The rule-based spam check. Each rule that fires adds one finding, a line
// "severity|message": 0 a mark of ordinary mail is missing, 1 a warning, 2 a
// sign of spam. Findings come in rule order, each ended by a line end.
namespace SpamChecker {

// The address of the DNS and reverse look-up page the local-server finding
// points to.
extern const QString kReverseLookupPage;

// Runs every rule and returns the report. The progress is told after each
// word-list entry, subject piece and table row, so that the window and any
// open connections stay live.
[[nodiscard]] QString Mail_SpamChecker(const SpamCheckInput &in, const SpamLists &lists,
                                       ProgressReporter *progress = nullptr);

// Whole-word match: W alone, or after the start, a blank or a line end and
// followed by a blank, ".", "!", "?" or a line end (ignoring case).
[[nodiscard]] bool Mail_SpamCheckSingle(QStringView text, QStringView word);
// A month name ("12月") or a date written with "/", "-" or ".".
[[nodiscard]] bool Mail_SpamCheckDateinSubject(QStringView subject);
// A blank-separated piece starting with a number from 1 to 99999998.
[[nodiscard]] bool Mail_SpamCheckSerialInSubject(QStringView subject, ProgressReporter *progress = nullptr);
[[nodiscard]] bool Mail_SpamCheckAnonymousSender(QStringView domain, const QStringList &freeMailDomains);

// The number a text starts with (sign, digits, decimal part); 0 when it
// starts with none.
[[nodiscard]] double leadingNumber(QStringView text);
// Address parts: before the first "@" (all of it without one), and between
// the first "@" and the next one or the end (empty without one), untrimmed
// or trimmed.
[[nodiscard]] QStringView localPart(QStringView address);
[[nodiscard]] QStringView rawDomain(QStringView address);
[[nodiscard]] QStringView domainPart(QStringView address);

} // namespace SpamChecker

} // namespace qvl
