#pragma once

#include "mime/StyledText.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The style data of a styled body as the document file keeps it: the
// TextEdit style scrap ('styl'), big-endian, one 20-byte element per run,
// run offsets counted in bytes of the text in the legacy system encoding
// (Shift_JIS), so that files stay exchangeable with the classic program.
namespace qvl::StyleScrap {

// The scrap of the runs of a styled text.
[[nodiscard]] QByteArray encode(const StyledText &styled);
// The runs of a scrap for the given text; offsets that fall inside a
// character or past the end are moved to the next character boundary.
// Elements that the data does not hold whole are ignored.
[[nodiscard]] QList<StyleRun> decode(const QByteArray &scrap, const QString &text);

// Character position <-> legacy byte offset.
[[nodiscard]] int legacyByteOffset(const QString &text, int position);
[[nodiscard]] int positionOfLegacyOffset(const QString &text, int byteOffset);

// Classic font family numbers. Names the table does not know get a number
// of their own for this session, so a save and reload here keeps them.
[[nodiscard]] QString fontName(int familyNumber);
[[nodiscard]] int fontNumber(const QString &family);

// The "/style" record value (two uppercase hex digits per byte) and back.
[[nodiscard]] QByteArray toHex(const QByteArray &scrap);
[[nodiscard]] QByteArray fromHex(const QString &hex);

// The "/alignment" record: "/alignment" followed by TAB + n + "," + a for
// each paragraph n aligned centre (2) or right (3). And the pairs of such a
// record read back (fields without "," are skipped).
[[nodiscard]] QString alignmentRecord(const StyledText &styled);
[[nodiscard]] QList<QPair<int, int>> parseAlignmentRecord(const QString &line);
// The pairs (paragraph n, alignment) of the paragraphs aligned centre or
// right, as the document keeps them.
[[nodiscard]] QList<QPair<int, int>> alignmentPairs(const StyledText &styled);
// The per-paragraph alignments of a list of pairs.
[[nodiscard]] QList<int> alignmentsFromPairs(const QList<QPair<int, int>> &pairs, int paragraphs);

// A styled body from what the document keeps of it: the text (whatever its
// line ends, the paragraphs come out separated by CR, as the converters
// split them), the scrap and the alignment pairs. The background stays
// white; the document keeps it apart.
[[nodiscard]] StyledText styledText(const QString &text, const QByteArray &scrap,
                                    const QList<QPair<int, int>> &alignmentPairs);

} // namespace qvl::StyleScrap
