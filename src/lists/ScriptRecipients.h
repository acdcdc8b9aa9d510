#pragma once

#include <QString>

namespace qvl {

class ListActivity;
class MailingDocument;

// What other programs hand over about recipients: the data event's record
// (a database row whose address field may list several addresses) and the
// texts of the script commands that add and delete recipients. Each works
// on the document's table as the window would and leaves the counters and
// Push_UpdateAddrList in step.
namespace ScriptRecipients {

struct DataEventResult
{
    int added = 0;
    // The refused addresses, one "address TAB reason" line each, for the
    // import error window.
    QString errors;
    bool cancelled = false;
};

// The data event: fields separated by "\" (1 surname, 2 given name,
// 3 company, 4 the addresses separated by ",", 5 to 24 tags 1 to 20). Every
// valid address becomes a row; with `duplicateCheck` an address already in
// the table, or given earlier in the record, is refused as a duplicate.
// `activity` shows the status, the bar (over 25 addresses) and gives the
// cancel keys their turn.
DataEventResult addDataRecord(MailingDocument &doc, const QString &record, bool duplicateCheck,
                              ListActivity &activity);

// The add command: a ";"-separated record (1 surname, 2 given name,
// 3 company, 4 addresses separated by ",", 5 to 14 tags 1 to 10) when its
// fourth field holds an "@", otherwise a ","-separated list of names with
// addresses. An address needs only an "@"; refusals are dropped silently.
// Returns the number of rows added.
int addRecipients(MailingDocument &doc, const QString &text, bool duplicateCheck);

// The delete command: the addresses of a "\"-separated record (its fourth
// field, when that holds an "@") or of a ","-separated list. Each address
// removes the last row that holds it, at most one row per address given.
// Returns the number of rows removed.
int deleteRecipients(MailingDocument &doc, const QString &text);

} // namespace ScriptRecipients
} // namespace qvl
