/*
 * Keeps the printer's page set-up in the preferences as one tab-separated text line and puts it
 * back on a printer. describe turns a QPageLayout into that line, and apply parses it onto a
 * QPrinter: it tries the named size first and falls back to the stored width and height in points.
 * ask runs the page set-up dialog and, on OK, stores the printer's resulting layout and saves the
 * preferences. prepare asks only when nothing usable is stored, while FilePageSetup always asks,
 * starting from the stored set-up.
 */
#include "ui/PageSetup.h"

#include "app/Main.h"

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>

namespace qvl::PageSetup {

namespace {

// Scans every predefined size id for a matching key. Only when none matches does it build a custom
// size in points, and only if both stored dimensions are positive.
QPageSize sizeOf(const QString &key, double width, double height)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
        if (QPageSize::key(QPageSize::PageSizeId(id)) == key)
            return QPageSize(QPageSize::PageSizeId(id));
    }
    if (width > 0 && height > 0)
        return QPageSize(QSizeF(width, height), QPageSize::Point);
    // A default QPageSize is invalid, so apply leaves the printer's current size unchanged.
    return {};
}

// The dialog on `printer`; on OK its page is stored.
bool ask(QPrinter &printer, QWidget *parent)
{
    QPageSetupDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("Dlg_PageSetup"));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Main &m = Main::instance();
    // Stores the layout the dialog left on the printer, in the same format apply reads back.
    m.prefs.Prefs_PrinterSettings = describe(printer.pageLayout());
    m.Prefs_Save();
    return true;
}

} // namespace

QByteArray describe(const QPageLayout &layout)
{
    const QSizeF size = layout.pageSize().size(QPageSize::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    QStringList fields{layout.pageSize().key(),
                       layout.orientation() == QPageLayout::Landscape ? QStringLiteral("L") : QStringLiteral("P")};
    // Ten significant digits keep point values intact, where QString::number's default precision
    // of 6 could round them.
    for (double v : {size.width(), size.height(), margins.left(), margins.top(), margins.right(), margins.bottom()})
        fields << QString::number(v, 'g', 10);
    return fields.join(u'\t').toUtf8();
}

bool apply(const QByteArray &description, QPrinter &printer)
{
    // A two-field line such as "A4\tP" is accepted; f.value(2) and f.value(3) then give empty
    // strings, which convert to 0, so an unknown key leaves the size unchanged.
    const QStringList f = QString::fromUtf8(description).split(u'\t');
    if (f.size() < 2 || f.at(0).isEmpty())
        return false;
    const QPageSize size = sizeOf(f.at(0), f.value(2).toDouble(), f.value(3).toDouble());
    if (size.isValid())
        printer.setPageSize(size);
    printer.setPageOrientation(f.at(1) == QLatin1String("L") ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Margins are set only when all four margin fields are present, in the left, top, right,
    // bottom order describe writes them. A shorter line keeps the printer's margins.
    if (f.size() >= 8)
        printer.setPageMargins(QMarginsF(f.at(4).toDouble(), f.at(5).toDouble(), f.at(6).toDouble(),
                                         f.at(7).toDouble()),
                               QPageLayout::Point);
    return true;
}

void prepare(QPrinter &printer, QWidget *parent)
{
    // The dialog opens only when the stored line is empty or malformed. ask's result is ignored,
    // so Cancel continues with the printer as it is.
    if (!apply(Main::instance().prefs.Prefs_PrinterSettings, printer))
        ask(printer, parent);
}

void FilePageSetup(QWidget *parent)
{
    QPrinter printer;
    // If nothing is stored, the dialog simply opens on the printer's default page.
    apply(Main::instance().prefs.Prefs_PrinterSettings, printer);
    ask(printer, parent);
}

} // namespace qvl::PageSetup
