#pragma once

#include "lists/ListActivity.h"
#include "platform/ContactsStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvl {

class MailingDocument;
class PendingRows;
struct Preferences;

// The contacts importers of a mailing window: vCard files and text, and the
// contacts of an address book. They fill the window's recipient table and
// return the error list (address, a tab and "複写" or "悪い"; for an
// address-book contact without an address, its name and "E-mail address not
// found").
class ContactsImporter
{
public:
    // Reads Prefs_Recipients_DupCheck and Prefs_Recipients_Titlecase.
    ContactsImporter(MailingDocument &document, const Preferences &prefs, ListActivity *activity = nullptr);

    // Reads a vCard file and imports its cards.
    QString List_ImportVCFFile(const QString &file);
    // Imports the cards of vCard bytes; `file` (may be empty) names them in
    // the status line.
    QString List_ImportVCFData(const QByteArray &bytes, const QString &file = {});
    // Imports contacts of an address book: every address of each contact,
    // or only the first (`firstOnly`, then a contact without one is
    // reported).
    QString List_ImportAddressBook(const QList<Contact> &contacts, bool firstOnly);

    struct Report
    {
        int added = 0;
        bool cancelled = false;
        bool held = false;       // a delivery run holds the table
        bool unreadable = false; // the file could not be read
    };
    [[nodiscard]] const Report &lastReport() const { return m_report; }

    // The bytes of a vCard file as the importer reads them: a UTF-16 file
    // (byte-order mark) becomes UTF-8, NUL bytes go, and "\," stands for ",".
    [[nodiscard]] static QByteArray normalizeFile(const QByteArray &bytes);

    static QString addressNotFound() { return QStringLiteral("E-mail address not found"); }

private:
    template <typename Body> QString guardedImport(const char *name, Body &&body);
    [[nodiscard]] bool refusedWhileHeld();
    void end();
    struct Names
    {
        QString surname, given, company;
    };
    // One address of a contact into the rows to add, or into `errors`.
    void addRow(PendingRows &pending, QString &errors, const Names &names, const QString &address);

    MailingDocument &m_doc;
    bool m_titleCase;
    bool m_duplicateCheck;
    ListActivity m_silent;
    ListActivity *m_activity;
    Report m_report;
};

} // namespace qvl
