#pragma once

#include "lists/ListActivity.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvl {

class MailingDocument;

// The stored recipient lists: one file per list in the Lists folder, named
// as the list, in the export format written in UTF-8.
namespace StoredLists {

struct Entry
{
    QString name; // the file name, shown in Popup_Mailists
    QString path; // its full path
};

// The visible files of the folder, by name (the menu entries).
[[nodiscard]] QList<Entry> entries(const QString &folder);

// Why a name cannot be a list name, or "" when it can. A list name becomes
// a file name in the Lists folder: "/", ":" and names that would leave the
// folder or hide the file ("." first) are refused.
[[nodiscard]] QString listNameProblem(const QString &name);

// The file of the list `name` in `folder` ("" when the name is refused).
[[nodiscard]] QString listPath(const QString &folder, const QString &name);

// The existing list whose name equals `name` ignoring case, or an empty
// entry.
[[nodiscard]] Entry findList(const QString &folder, const QString &name);

// Appends the rows of a list file to the table (List_Load). Returns the
// number of rows added; `cancelled` tells whether the user stopped it.
// While a run holds the table nothing is added and the status line says so.
int List_Load(MailingDocument &document, const QString &file, bool checkDuplicates,
              const QByteArray &encoding = "UTF-8", ListActivity *activity = nullptr,
              bool *cancelled = nullptr);

// Writes the table (every recipient row for which 0, the selected ones for
// 1) into a list file, UTF-8.
bool writeList(const MailingDocument &document, const QString &file, int which,
               QString *error = nullptr);

} // namespace StoredLists

} // namespace qvl
