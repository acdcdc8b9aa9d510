#pragma once

#include "mime/StyledText.h"

#include <QString>

// The second converter of styled text: inner HTML from the style runs.
namespace qvl::StyledTextToHTML {

[[nodiscard]] QString ToHTML(const StyledText &styled);
[[nodiscard]] bool StyleRunsIdentical(const StyleRun &a, const StyleRun &b, bool ignoreFace);
[[nodiscard]] bool ColorsEqual(const RgbColor &a, const RgbColor &b);
// "RRGGBB"
[[nodiscard]] QString ColorToString(const RgbColor &c);
[[nodiscard]] QString HTMLescape(const QString &text);
[[nodiscard]] int PointsToHTMLSize(int points);
// Two uppercase hexadecimal digits.
[[nodiscard]] QString hexPad(int value);

} // namespace qvl::StyledTextToHTML
