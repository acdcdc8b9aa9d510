#pragma once

#include "app/Preferences.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace qvl {

class MailingDocument;

// Giving the twenty optional tags new names, and rewriting the tags already
// written under the old ones.
namespace TagRenaming {

// The names of the built-in tags, which no optional tag may take.
[[nodiscard]] const QStringList &reservedNames();
// The name to report when `names` conflict with a reserved name or with
// each other (ignoring case): the last conflicting one; none when the names
// can be stored.
[[nodiscard]] std::optional<QString> conflict(const std::array<QString, 20> &names);
// "タグ "…" は既存しています。 他の名前を選んでください。"
[[nodiscard]] QString conflictText(const QString &name);

// Interface_RenameTagsInDoc: "[old]" becomes "[new]" (ignoring case) tag by
// tag, 1 to 20, in the subject, the body (not a styled-text body), the
// signature and the values of the custom headers.
void Interface_RenameTagsInDoc(MailingDocument &doc, const std::array<QString, 20> &oldNames,
                               const std::array<QString, 20> &newNames, QList<CustomHeaderRow> &customHeaders);

// The dialog's OK: without a conflict, the document's tags rewritten and the
// new names stored in it (headings and menus follow). Returns the conflict
// otherwise, changing nothing.
[[nodiscard]] std::optional<QString> rename(MailingDocument &doc, const std::array<QString, 20> &newNames,
                                            QList<CustomHeaderRow> &customHeaders);

} // namespace TagRenaming

} // namespace qvl
