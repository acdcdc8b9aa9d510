#pragma once

#include <QByteArray>
#include <QString>

namespace qvl {

class RecipientEntry;
struct RunTexts;

// One message composed as a delivery run writes it for `entry`: header
// block and body with CR LF line ends, not dot-stuffed. Empty when the
// texts cannot be composed yet (a web page not fetched).
[[nodiscard]] QByteArray composeCheckMessage(const RunTexts &texts, const RecipientEntry &entry);

} // namespace qvl
