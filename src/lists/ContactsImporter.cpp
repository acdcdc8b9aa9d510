/*
 * Imports recipients into a MailingDocument's recipient table, from vCard bytes or from
 * address-book contacts. Each import runs inside guardedImport(), resets m_report, and stops at
 * once when a delivery run holds the table. Rows collect in a PendingRows, which an ImportSlicer
 * flushes between slices and which is flushed once more at the end. addRow() decides whether each
 * address becomes a row or a line of the returned error text. end() marks the document changed and
 * sets the final status line.
 */
#include "lists/ContactsImporter.h"

#include "app/ErrorLog.h"
#include "app/Preferences.h"
#include "document/MailParsing.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/PendingRows.h"
#include "platform/Charset.h"
#include "platform/VCard.h"

#include <QFile>
#include <QFileInfo>

namespace qvl {

namespace C = RecipientColumn;

namespace {

// The property names passed to VCard::parse; the card loop reads N, ORG and EMAIL.
const QList<QByteArray> kCardProperties = {"N", "ORG", "EMAIL"};

} // namespace

// A preference of 1 turns title case or the duplicate check on; without an activity, progress and
// status go to the member m_silent.
ContactsImporter::ContactsImporter(MailingDocument &document, const Preferences &prefs,
                                   ListActivity *activity)
    : m_doc(document)
    , m_titleCase(prefs.Prefs_Recipients_Titlecase == 1)
    , m_duplicateCheck(prefs.Prefs_Recipients_DupCheck == 1)
    , m_activity(activity ? activity : &m_silent)
{
}

template <typename Body> QString ContactsImporter::guardedImport(const char *name, Body &&body)
{
    // done is set only when body returns through the lambda; otherwise the progress the body
    // showed is hidden here so that it does not stay up.
    bool done = false;
    QString errors = guarded(methodAt("Dlg_Mail", name), [&] {
        QString e = body();
        done = true;
        return e;
    });
    if (!done)
        m_activity->hideProgress();
    return errors;
}

bool ContactsImporter::refusedWhileHeld()
{
    // While a delivery run holds the table nothing is imported: the report says held, and the
    // status line gives the reason.
    if (!m_doc.LB_AddrList().isHeldByRun())
        return false;
    m_report.held = true;
    m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    return true;
}

QByteArray ContactsImporter::normalizeFile(const QByteArray &bytes)
{
    QByteArray out = bytes;
    // Windows programs export cards in UTF-16; dropping its NUL bytes would
    // leave only the Latin letters readable.
    if (out.startsWith("\xFF\xFE") || out.startsWith("\xFE\xFF"))
        out = Charset::toUnicode(out, "UTF-16").toUtf8();
    // These steps run after the conversion, so a converted file is treated the same way: "\,"
    // becomes "," and every remaining NUL byte is removed.
    out.replace("\\,", ",");
    out.replace('\0', QByteArray());
    return out;
}

QString ContactsImporter::List_ImportVCFFile(const QString &file)
{
    return guardedImport("List_ImportVCFFile", [&] {
        // Reset here so that an unreadable file reports only unreadable; List_ImportVCFData resets
        // it again for the import itself.
        m_report = {};
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            m_report.unreadable = true;
            m_activity->showStatus(QStringLiteral("ファイルを読み込めません：\"%1\" %2")
                                       .arg(QFileInfo(file).fileName(), f.errorString()),
                                   -1);
            // An unreadable file adds no error line: the error text returned is empty and the
            // status line names the file.
            return QString();
        }
        const QByteArray bytes = normalizeFile(f.readAll());
        return List_ImportVCFData(bytes, file);
    });
}

QString ContactsImporter::List_ImportVCFData(const QByteArray &bytes, const QString &file)
{
    return guardedImport("List_ImportVCFData", [&] {
        m_report = {};
        QString errors;
        if (refusedWhileHeld())
            return errors;
        m_activity->showStatus(file.isEmpty() ? QStringLiteral("受信者をインポート中...")
                                              : ListTexts::importing(QFileInfo(file).fileName()),
                               0);
        RecipientTable &table = m_doc.LB_AddrList();
        PendingRows pending(table);
        ImportSlicer slicer(*m_activity);
        const QList<VCard::Card> cards = VCard::parse(bytes, VCard::defaultCharsetOf(bytes), kCardProperties);
        // Every name and company part passes through clean, which turns "\," into ",", runs
        // ZapGremlins, and applies title case when the preference asks for it.
        const auto clean = [this](QString text) {
            text = ZapGremlins(text.replace(QStringLiteral("\\,"), QStringLiteral(",")));
            return m_titleCase ? DelimitedText::titleCase(text) : text;
        };
        for (const VCard::Card &card : cards) {
            QString surname, given, company;
            bool nameHasComponents = false;
            if (const VCard::Property *n = card.first("N")) {
                const QStringList parts = n->value.split(u';');
                // "N:Smith" gives one part, so "Smith" becomes the given name; "N:Smith;" gives
                // two parts, so "Smith" stays the surname.
                nameHasComponents = parts.size() > 1;
                surname = clean(parts.value(0));
                given = clean(parts.value(1));
                // A single word without components names the person by
                // their given name.
                if (given.isEmpty() && !nameHasComponents) {
                    given = surname;
                    surname.clear();
                }
            }
            // Only the part of the ORG value before its first ';' names the company.
            if (const VCard::Property *org = card.first("ORG"))
                company = clean(org->value.section(u';', 0, 0));
            for (const VCard::Property &p : card.properties) {
                // "EMAIL:" without parameters is not an address line here.
                if (p.name != "EMAIL" || !p.hasParams())
                    continue;
                const QString address = ExtractMailFromText(p.value);
                addRow(pending, errors, {surname, given, company}, address);
                // The slicer ticks once per address; its callback flushes the pending rows, and a
                // false return cancels the import and ends both loops.
                if (!slicer.tick([&] { pending.flush(); })) {
                    m_report.cancelled = true;
                    break;
                }
            }
            // The loop also stops once PendingRows refuses, and the report then says held.
            if (m_report.cancelled || pending.refused())
                break;
        }
        pending.flush();
        m_report.added = pending.added();
        m_report.held = pending.refused();
        end();
        m_activity->setProgress(100);
        m_activity->hideProgress();
        return errors;
    });
}

void ContactsImporter::addRow(PendingRows &pending, QString &errors, const Names &names, const QString &address)
{
    const AddressRegistry::Key key = pending.keyFor(address);
    const bool duplicate = pending.isDuplicate(key);
    const bool valid = RecipientTable::Recipient_isValid(address);
    // A valid duplicate is added when the duplicate check is off and reported when it is on; an
    // invalid address is always reported.
    if (valid && (!duplicate || !m_duplicateCheck)) {
        RecipientRecord rec;
        rec.cells[C::Surname] = names.surname;
        rec.cells[C::GivenName] = names.given;
        rec.cells[C::Address] = address;
        rec.cells[C::Company] = names.company;
        pending.add(rec, key);
    } else {
        // The duplicate flag is passed only when the check is on, so an invalid duplicate with the
        // check off is reported only as invalid.
        reportRefused(errors, address, duplicate && m_duplicateCheck, valid);
    }
}

QString ContactsImporter::List_ImportAddressBook(const QList<Contact> &contacts, bool firstOnly)
{
    return guardedImport("List_ImportAddressBook", [&] {
        m_report = {};
        QString errors;
        if (refusedWhileHeld())
            return errors;
        m_activity->showStatus(QStringLiteral("受信者をインポート中..."), 0);
        RecipientTable &table = m_doc.LB_AddrList();
        PendingRows pending(table);
        ImportSlicer slicer(*m_activity);
        for (const Contact &c : contacts) {
            QString first = c.firstName, last = c.lastName, company = c.company;
            if (m_titleCase) {
                first = DelimitedText::titleCase(first);
                last = DelimitedText::titleCase(last);
                company = DelimitedText::titleCase(company);
            }
            // With firstOnly there is one pass even for a contact without addresses: value(0) is
            // then empty and the contact's name goes to the errors. Without firstOnly, such a
            // contact adds nothing and reports nothing.
            const qsizetype passes = firstOnly ? 1 : c.emails.size();
            for (qsizetype k = 0; k < passes; ++k) {
                const QString address = c.emails.value(k).trimmed();
                if (address.isEmpty()) {
                    errors += first + u' ' + last + u'\t' + addressNotFound() + u'\n';
                    continue;
                }
                addRow(pending, errors, {last, first, company}, address);
            }
            // Ticked once per contact here, not once per address as in the vCard import.
            if (!slicer.tick([&] { pending.flush(); })) {
                m_report.cancelled = true;
                break;
            }
            if (pending.refused())
                break;
        }
        pending.flush();
        m_report.added = pending.added();
        m_report.held = pending.refused();
        end();
        return errors;
    });
}

void ContactsImporter::end()
{
    RecipientTable &table = m_doc.LB_AddrList();
    // Only added rows mark the document changed, but a change made earlier also sets the push
    // flag, which is true when CurrentAddressList is not empty.
    if (m_report.added > 0)
        m_doc.setDocHasChanged(true);
    if (m_doc.DocHasChanged())
        table.setPush_UpdateAddrList(!table.CurrentAddressList.isEmpty());
    // Held comes before cancelled, and cancelled before the idle message.
    if (m_report.held)
        m_activity->showStatus(RecipientTable::heldByRunText(), -1);
    else if (m_report.cancelled)
        m_activity->showStatus(ListTexts::cancelled(), 2);
    else
        m_activity->showStatus(ListTexts::idle(), 0);
}

} // namespace qvl
