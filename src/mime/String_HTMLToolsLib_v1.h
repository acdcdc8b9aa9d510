#pragma once

#include <QString>

namespace qvl::String_HTMLToolsLib_v1 {

// The plain text of an HTML text: tags that start blocks become line
// breaks, other tags go, the common entities are decoded; line breaks of the
// source are blanks except inside pre elements.
[[nodiscard]] QString stripHTML(const QString &html);

} // namespace qvl::String_HTMLToolsLib_v1
