#pragma once

#include <QString>

#include <functional>

// Layout of plain text in lines of 72 characters. Texts use CR between
// lines; other line endings are turned into CR first.
namespace qvl::HalvernWrapingLib_v3 {

inline constexpr int kLineWidth = 72;

[[nodiscard]] QString Text_Hardwrap(const QString &text);
// `cancelRequested` stops the widening of the current line early.
[[nodiscard]] QString Text_Justify(const QString &text,
                                   const std::function<bool()> &cancelRequested = {});
[[nodiscard]] QString Text_Center(const QString &text);
[[nodiscard]] QString Text_RightJustify(const QString &text);

[[nodiscard]] QString RemoveTrailingSpaces(const QString &text);
[[nodiscard]] QString RemoveHeadingSpaces(const QString &text);
[[nodiscard]] QString RemoveTrailingLineBreaks(const QString &text);
[[nodiscard]] int CountHeadingLineBreaks(const QString &text);
[[nodiscard]] int CountTrailingLineBreaks(const QString &text);
[[nodiscard]] QString AddHeadingLineBreaks(const QString &text, int n);
[[nodiscard]] QString AddTrailingLineBreaks(const QString &text, int n);

// Every CR LF and LF as CR.
[[nodiscard]] QString toCR(const QString &text);

} // namespace qvl::HalvernWrapingLib_v3
