#pragma once

#include <QByteArray>

class QPageLayout;
class QPrinter;
class QWidget;

namespace qvl {

// The page set-up kept in Prefs_PrinterSettings: the paper size, the
// orientation and the margins as one line of text (tab-separated: size
// key, "L" or "P", then width, height, left, top, right and bottom margins
// in points). A line with only the first two fields is read too.
namespace PageSetup {

[[nodiscard]] QByteArray describe(const QPageLayout &layout);
// Sets the printer's page from a description; false (printer untouched)
// when it holds none.
bool apply(const QByteArray &description, QPrinter &printer);
// The page set-up before printing: the stored one, or else the page set-up
// dialog, whose answer is stored (and the preferences saved) on OK.
void prepare(QPrinter &printer, QWidget *parent);
// The File menu's Page Setup: the dialog on the stored set-up, stored on OK.
void FilePageSetup(QWidget *parent);

} // namespace PageSetup

} // namespace qvl
