#pragma once

#include <QString>

class QPagedPaintDevice;
class QPrinter;

namespace qvl {

class RecipientTable;

// The recipient list on paper: a black head band with the list's name and
// its count on the first page, then surname, given name and address of
// every row at 20 points a row, pages numbered at their foot.
class ListPrinter
{
public:
    struct Head
    {
        QString title; // the stored list, the document file or the window title
        QString count; // ST_UserCount
    };

    // Prints every recipient row onto `printer` (its page set-up as it
    // stands). Returns the number of pages.
    static int print(const RecipientTable &table, const Head &head, QPrinter &printer);
    // How many rows a page of this printable height holds: the first page
    // starts 50 points down, later ones 20; none may come lower than the
    // height less 20 points.
    [[nodiscard]] static int rowsOnPage(double printableHeight, bool firstPage);
};

} // namespace qvl
