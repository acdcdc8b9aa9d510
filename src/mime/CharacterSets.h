#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qvl {

// One row of the character sets a mailing can be written in.
struct CharacterSet
{
    int code = 0;          // Prefs_CharEncoding, as documents store it
    QString menuItem;      // item of the encoding menu
    QString label;         // Prefs_CharSet: the name written into charset= and encoded words
    QByteArray converter;  // ICU converter name of the conversion table
    bool asciiBased = false; // Prefs_ASCIIbased
};

namespace CharacterSets {

// The code of UTF-8, the set every text can be written in.
inline constexpr int kUtf8Code = 24;

// Every row, in menu order.
[[nodiscard]] const QList<CharacterSet> &all();
// The row of a code; none for the codes that stand in no row.
[[nodiscard]] std::optional<CharacterSet> byCode(int code);
// The code of a menu item, found by its first word (up to the first blank);
// -1 when no row matches.
[[nodiscard]] int codeOfMenuItem(const QString &item);
// An ICU converter name for an internet charset name (a label of the table,
// any name ICU knows, a few common aliases). Empty when unknown.
[[nodiscard]] QByteArray converterForInternetName(const QString &name);

} // namespace CharacterSets
} // namespace qvl
