/*
 * Converts between a mailing document's account fields and one TAB-separated store line, by
 * position. build reads the document, passes the password through the vault when there is one, and
 * appends the DKIM fields only for a signing account. apply does the reverse and accepts short
 * lines. passwordKey derives the keyring key from the same four values whether given a line or a
 * document.
 */
#include "document/AccountLine.h"

#include "app/PasswordVault.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"

#include <QStringList>

namespace qvl::AccountLine {

namespace {

// Field numbers of the line, 1-based as the store's layout counts them.
enum Field {
    // Name is field 1, so each field's index in the split line is its value minus one; the last
    // three fields exist only on the lines of signing accounts.
    Name = 1, AccountID, SMTPHost, From, ReplyTo, SenderName, Signature, Auth, POPHost, Password,
    Connections, POPAccountID, BulkNum, Precedence, DefaultToHeader, Custom, Interval, SMTPSSL, POPSSL,
    ESMTPAuth, DkimDomain, DkimSelector, DkimKeyFile,
};

const QChar kLineBreakMark(1);

QString field(const QStringList &fields, Field f)
{
    // A field beyond the line's end reads as empty, which is how an older 20-field line yields no
    // DKIM settings.
    return f - 1 < fields.size() ? fields.at(f - 1) : QString();
}

QString signatureForLine(QString text)
{
    // The CRLF pair is replaced first; replacing the single characters first would turn each CRLF
    // into two marks.
    text.replace(QStringLiteral("\r\n"), QString(kLineBreakMark));
    text.replace(u'\r', kLineBreakMark);
    text.replace(u'\n', kLineBreakMark);
    return text;
}

QString keyOf(int auth, const QString &smtpHost, const QString &popHost, const QString &user)
{
    return PasswordVault::mailKey(auth, smtpHost, popHost, user);
}

int authIndex(const QString &text)
{
    // Only the exact texts "1" to "3" count; anything else, " 2" included, means no authentication
    // (0).
    if (text == QLatin1String("1") || text == QLatin1String("2") || text == QLatin1String("3"))
        return text.toInt();
    return 0;
}

} // namespace

QString build(const MailingDocument &doc, const QString &name, PasswordVault *vault)
{
    const auto t = [&doc](TextField f) { return doc.text(f); };
    const auto n = [&doc](ChoiceField f) { return QString::number(doc.choice(f)); };
    QString password = t(TextField::ED_POPPassword);
    if (vault)
        password = vault->fieldFor(passwordKey(doc), password);
    // The order must match the Field enum, because apply reads the fields back by position.
    const QStringList fields = {
        name,
        t(TextField::ED_AccountID),
        t(TextField::ED_SMTPHostAdress),
        t(TextField::ED_From),
        t(TextField::ED_ReplyTo),
        t(TextField::Ed_Name),
        signatureForLine(t(TextField::ED_Signature)),
        n(ChoiceField::PopAuth),
        t(TextField::ED_POPHostAddress),
        password,
        n(ChoiceField::Popup_Connections),
        t(TextField::ED_POPAccountID),
        QString::number(DocumentFields::bulkNumCode(doc.choice(ChoiceField::Pop_BulkNum))),
        n(ChoiceField::Pop_Precedence),
        t(TextField::ED_DefaultToHeader),
        doc.check(CheckField::CheckCustom) ? QStringLiteral("1") : QStringLiteral("0"),
        QString::number(DocumentFields::intervalCode(doc.choice(ChoiceField::Pop_Interval))),
        n(ChoiceField::Popup_SMTPSSL),
        n(ChoiceField::Popup_POPSSL),
        n(ChoiceField::Popup_ESMTPAuth),
    };
    // Signing goes with the account only when it is on: every other line
    // stays the 20 fields older readers know.
    const DkimSettings &dkim = doc.dkim();
    // Signing that is on but has no domain writes the plain 20 fields, since apply treats an empty
    // domain as no signing.
    if (dkim.on && !dkim.domain.isEmpty())
        return (QStringList(fields) << dkim.domain << dkim.selector << dkim.keyFile).join(u'\t');
    return fields.join(u'\t');
}

void apply(MailingDocument &doc, const QString &line, PasswordVault *vault)
{
    const QStringList fields = line.split(u'\t');
    const auto text = [&](TextField f, Field at) { doc.setText(f, field(fields, at)); };
    // The field is trimmed and parsed; an empty or non-numeric field gives 0, the menu's first
    // entry.
    const auto number = [&](Field at) { return field(fields, at).trimmed().toInt(); };
    text(TextField::ED_AccountID, AccountID);
    text(TextField::ED_SMTPHostAdress, SMTPHost);
    text(TextField::ED_From, From);
    text(TextField::ED_ReplyTo, ReplyTo);
    text(TextField::Ed_Name, SenderName);
    QString signature = field(fields, Signature);
    // Marks come back as a bare CR, so a signature saved with CRLF returns with CR only.
    signature.replace(kLineBreakMark, u'\r');
    doc.setText(TextField::ED_Signature, signature);
    text(TextField::ED_POPHostAddress, POPHost);
    if (!field(fields, Connections).isEmpty())
        doc.setChoice(ChoiceField::Popup_Connections, number(Connections));
    text(TextField::ED_POPAccountID, POPAccountID);
    doc.setChoice(ChoiceField::Pop_BulkNum, DocumentFields::bulkNumIndexForCode(number(BulkNum)));
    doc.setChoice(ChoiceField::Pop_Precedence, number(Precedence));
    text(TextField::ED_DefaultToHeader, DefaultToHeader);
    const QString custom = field(fields, Custom);
    // An empty field, as on a line that lacks it, means on; "1" also means on, and anything else
    // means off.
    doc.setCheck(CheckField::CheckCustom, custom.isEmpty() || custom == QLatin1String("1"));
    doc.setChoice(ChoiceField::Pop_Interval, DocumentFields::intervalIndexForCode(number(Interval)));
    doc.setChoice(ChoiceField::Popup_SMTPSSL, number(SMTPSSL));
    doc.setChoice(ChoiceField::Popup_POPSSL, number(POPSSL));
    doc.setChoice(ChoiceField::Popup_ESMTPAuth, number(ESMTPAuth));
    doc.setChoice(ChoiceField::PopAuth, authIndex(field(fields, Auth)));
    QString password = field(fields, Password);
    if (vault)
        password = vault->passwordFor(passwordKey(line), password);
    doc.setText(TextField::ED_POPPassword, password);
    // An account that signs brings its signing; one that does not leaves
    // the document's as it is.
    if (!field(fields, DkimDomain).isEmpty())
        doc.setDkim({true, field(fields, DkimDomain), field(fields, DkimSelector), field(fields, DkimKeyFile)});
}

QString passwordKey(const QString &line)
{
    const QStringList fields = line.split(u'\t');
    return keyOf(authIndex(field(fields, Auth)), field(fields, SMTPHost), field(fields, POPHost),
                 field(fields, POPAccountID));
}

QString passwordKey(const MailingDocument &doc)
{
    return keyOf(doc.choice(ChoiceField::PopAuth), doc.text(TextField::ED_SMTPHostAdress),
                 doc.text(TextField::ED_POPHostAddress), doc.text(TextField::ED_POPAccountID));
}

QString movePasswordOut(const QString &line, PasswordVault &vault)
{
    QStringList fields = line.split(u'\t');
    const QString password = field(fields, Password);
    // When there is nothing to move, or fieldFor still returns a non-empty field because the
    // keyring did not take the password, the line stays as read.
    if (password.isEmpty() || !vault.fieldFor(passwordKey(line), password).isEmpty())
        return line;
    // A non-empty password means the line has at least ten fields, so index 9 exists.
    fields[Password - 1].clear();
    return fields.join(u'\t');
}

} // namespace qvl::AccountLine
