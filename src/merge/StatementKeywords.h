#pragma once

#include <QStringView>

namespace qvl::statement_keywords {

// The words of a conditional statement, as the merge reads them and as the
// check before a run parses them: the two must never disagree on a spelling.
inline constexpr QStringView kIf = u"<IF ";
inline constexpr QStringView kElseIf = u"<ELSEIF ";
inline constexpr QStringView kElse = u"<ELSE>";
inline constexpr QStringView kEndIf = u"</IF>";
inline constexpr QStringView kAnd = u" <AND> ";
inline constexpr QStringView kOr = u" <OR> ";
inline constexpr QStringView kQuoteClose = u"\">";

} // namespace qvl::statement_keywords
