#pragma once

#include "mime/StyledText.h"

#include <QString>

#include <functional>
#include <optional>

namespace qvl {

// Converts a styled body or signature into an HTML document.
class cStyledtextToHTML
{
public:
    struct Hooks
    {
        // The window's status line.
        std::function<void(const QString &)> status;
        // Called after every run, so the caller can give the event loop a turn.
        std::function<void()> yield;
        // The user's cancel keys (stop the link loops early).
        std::function<bool()> cancelRequested;
        // HyperlinkTagsMerge(text, asHTML) with the run's list; no merge
        // when unset.
        std::function<QString(const QString &, bool)> hyperlinkMerge;
        // Prefs_UseNewStyledTextToHTML; 0 when unset.
        std::optional<int> useNewConverter;
    };

    cStyledtextToHTML() = default;

    // The HTML of the source; with `fullDocument` false the inner HTML alone.
    [[nodiscard]] QString GenerateHTML(const StyledText &source, bool fullDocument,
                                       const QString &charset, const Hooks &hooks = {});

    // The steps, public so each can be checked on its own.
    void Init();
    void HandleAlignments(const StyledText &source, StyledText &working);
    void HandleStyle(int face);
    void HandleFont(const RgbColor &color, int size, const QString &family);
    [[nodiscard]] static QString GetFontFamilyName(const StyleRun &run) { return run.family; }
    [[nodiscard]] QString FormatBlocks(const QString &text);
    [[nodiscard]] static QString FormatLinks(const QString &text, const Hooks &hooks = {});
    void CleanUp();
    [[nodiscard]] static QString CreateHeader(const StyledText &working, bool fullDocument,
                                              const QString &charset);
    [[nodiscard]] static QString CreateFooter(bool fullDocument);

    [[nodiscard]] const QString &result() const { return Result; }

    // The platform line break of the HTML written.
    static constexpr QChar LB = StyledText::kLineBreak;

private:
    void closeFont();

    bool isBlockQuote = false;
    bool isBold = false;
    bool isBulletList = false;
    bool isCenterAlignment = false;
    bool isColor = false;
    bool isDefinition = false;
    bool isFont = false;
    bool isItalic = false;
    bool isRightAlignment = false;
    bool isSize = false;
    bool isType = false;
    bool isUnderline = false;
    QString myBlue, myGreen, myRed;
    QString Result;
    RgbColor Style_LastColor;
    QString Style_LastFont;
    int Style_LastSize = 0;
    QChar Style_LastText;
};

} // namespace qvl
