#pragma once

#include "app/HyperlinkList.h"

#include <QString>

namespace qvl {

// Replaces each hyperlink tag "<<" + name + ">>" of the list (names matched
// in any case, entries in list order) by the target alone, or in HTML by an
// anchor showing the name as stored. Tags of unknown names stay. Hyperlinks
// are the same for every recipient, so this runs once per delivery run.
[[nodiscard]] QString HyperlinkTagsMerge(const HyperlinkList &links, const QString &text, bool asHTML);

// The tag that inserts a hyperlink by name.
[[nodiscard]] QString hyperlinkTag(const QString &name);

} // namespace qvl
