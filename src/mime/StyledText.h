#pragma once

#include <QList>
#include <QString>

namespace qvl {

// Face bits of a style run.
enum StyleFace : int { FaceBold = 1, FaceItalic = 2, FaceUnderline = 4 };

// Paragraph alignments as the document stores them.
enum ParagraphAlignment : int {
    AlignDefault = 0, AlignLeft = 1, AlignCenter = 2, AlignRight = 3
};

struct RgbColor
{
    int red = 0, green = 0, blue = 0;
    bool operator==(const RgbColor &) const = default;
    [[nodiscard]] bool isBlack() const { return red == 0 && green == 0 && blue == 0; }
    [[nodiscard]] bool isWhite() const { return red == 255 && green == 255 && blue == 255; }
};

// One run of characters in one style; `start` is the position of its first
// character in the text (UTF-16 units of the QString).
struct StyleRun
{
    int start = 0;
    QString family;
    int face = 0;
    int size = 0; // points; 0 = the editor's default
    RgbColor color;
    bool operator==(const StyleRun &) const = default;
};

// A styled text as the converters read it: paragraphs separated by CR, the
// runs in text order (the first starting at 0 when there are any), one
// alignment per paragraph (missing entries are the default), and the
// editor's background colour.
struct StyledText
{
    static constexpr QChar kLineBreak = QChar(u'\r');

    QString text;
    QList<StyleRun> runs;
    QList<int> alignments;
    RgbColor background{255, 255, 255};

    [[nodiscard]] int alignmentOf(int paragraph) const
    {
        return paragraph >= 0 && paragraph < alignments.size() ? alignments[paragraph]
                                                                : int(AlignDefault);
    }
    // The text of run i (up to the next run's start or the end).
    [[nodiscard]] QString runText(int i) const;
    // Inserts text at a position the way a styled editor does: the inserted
    // characters take the style of the character in front of them, so the
    // runs behind the position move on.
    void insert(int position, const QString &s);
};

} // namespace qvl
