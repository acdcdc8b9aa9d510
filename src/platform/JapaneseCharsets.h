#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qvl::JapaneseCharsets {

// The Japanese sets a mailing can be written in. Japanese mail readers
// decode them with the Windows tables: Shift_JIS as code page 932,
// EUC-JP as code page 51932 and ISO-2022-JP as code page 50220, all of which
// carry the NEC row 13 and the IBM extension kanji (髙, 﨑) besides JIS X
// 0208. The texts are written so that those readers show what was typed.
enum class Kind { ShiftJis, EucJp, Iso2022Jp };

// The kind of an ICU converter name of the character-set table ("Shift_JIS",
// "EUC-JP", "ISO-2022-JP"); none for every other set.
[[nodiscard]] std::optional<Kind> kindOf(const QByteArray &converter);

// The text with every character whose JIS and Windows forms differ (wave
// dash and fullwidth tilde, minus signs, dashes, double vertical lines,
// cent, pound, not, yen, overline, broken bar) written in the form the set
// has a code for; in ISO-2022-JP, which has no halfwidth katakana, those
// become the fullwidth ones (a voiced mark joins its kana). A text with no
// character above U+007F is returned as it is, without a copy.
[[nodiscard]] QString carriedForms(const QString &text, Kind kind);

// The text in the set, after carriedForms. `ok` is false when a character
// has no code there at all (an emoji, Hangul, a JIS X 0212 kanji in
// ISO-2022-JP); it is written as the set's substitution, as ICU writes it.
// ISO-2022-JP starts and ends in ASCII and uses JIS X 0208 with the NEC and
// IBM rows (13, 89 to 92) only.
[[nodiscard]] QByteArray encode(const QString &text, Kind kind, bool *ok = nullptr);

} // namespace qvl::JapaneseCharsets
