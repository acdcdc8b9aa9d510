/*
 * Prints the recipient list with a QPainter on a QPrinter. Layout is computed in points from the
 * printable top left and scaled to device units by the printer's resolution over 72. Rows are
 * drawn at a fixed step, and a page breaks when the next baseline would pass the bottom room. A
 * centred page-number footer closes each page before the break and at the end. rowsOnPage gives
 * the same page arithmetic to callers that need row counts without printing.
 */
#include "ui/ListPrinter.h"

#include "document/RecipientTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

namespace qvl {

namespace {

namespace C = RecipientColumn;

// All values are in points: the head band height, the first row baseline on page one and on later
// pages, the row step, and the space kept free at the foot.
constexpr double kHeadBand = 30;
constexpr double kFirstBaseline = 50;
constexpr double kNextPageBaseline = 20;
constexpr double kRowStep = 20;
constexpr double kBottomRoom = 20;

QFont font(double points, bool bold = false, const QString &family = {})
{
    QFont f;
    // The requested family is tried first, with the default family as a fallback.
    if (!family.isEmpty())
        f.setFamilies({family, f.family()});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

int ListPrinter::rowsOnPage(double printableHeight, bool firstPage)
{
    const double first = firstPage ? kFirstBaseline : kNextPageBaseline;
    const double last = printableHeight - kBottomRoom;
    // Example: a height of 700 on page one gives last 680, and (680 - 50) / 20 = 31.5, so 31 + 1 =
    // 32 rows at baselines 50 to 670. A page too short for even one step still counts one row.
    return first > last ? 1 : int((last - first) / kRowStep) + 1;
}

int ListPrinter::print(const RecipientTable &table, const Head &head, QPrinter &printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    // Laid out in points from the printable top left, drawn in the printer's
    // units; fonts in points need no conversion.
    const QRectF area = printer.pageLayout().paintRectPoints();
    // Points to device units: at 1200 dpi, k is 1200 / 72 ≈ 16.67, so a 20-point row step spans
    // about 333 device units.
    const double k = printer.resolution() / 72.0;
    const auto at = [k](double x, double y) { return QPointF(x * k, y * k); };
    const auto box = [k](double x, double y, double w, double h) { return QRectF(x * k, y * k, w * k, h * k); };
    const double width = area.width();
    const double height = area.height();
    const double pageWidth = printer.pageLayout().fullRectPoints().width();
    // The left edges of the columns: a 5-point indent, then one third and two thirds of the
    // printable width.
    const double columns[3] = {5, width * 0.33, width * 0.66};
    int page = 1;

    const auto footer = [&] {
        p.setFont(font(10));
        p.setPen(Qt::black);
        const QString text = QStringLiteral("- ページ %1 -").arg(page);
        // The advance is measured in device units and divided by k to get back to points.
        const double textWidth = QFontMetricsF(p.font(), &printer).horizontalAdvance(text) / k;
        // Centred on the sheet, not on the printable area.
        p.drawText(at((pageWidth - textWidth) / 2 - area.left(), height - 10), text);
    };

    // Head band.
    p.fillRect(box(0, 0, width, kHeadBand), Qt::black);
    p.setPen(Qt::white);
    p.setFont(font(18, true, QStringLiteral("Osaka")));
    p.drawText(box(5, 0, width * 0.66, kHeadBand), Qt::AlignLeft | Qt::AlignVCenter, head.title);
    p.setFont(font(14));
    p.drawText(box(0, 0, width - 10, kHeadBand), Qt::AlignRight | Qt::AlignVCenter, head.count);

    const QFont rowFont = font(12);
    const QFontMetricsF metrics(rowFont, &printer);
    QPen rule(Qt::black);
    rule.setWidthF(0.5 * k);
    double baseline = kFirstBaseline;
    QElapsedTimer slice;
    slice.start();
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.isDetailRow(row))
            continue;
        // The check comes before the row is drawn, so a row whose baseline would fall below height
        // less the bottom room starts a new page. The footer closes the old page first.
        if (baseline > height - kBottomRoom) {
            footer();
            printer.newPage();
            ++page;
            baseline = kNextPageBaseline;
        }
        p.setFont(rowFont);
        p.setPen(Qt::black);
        const int cells[3] = {C::Surname, C::GivenName, C::Address};
        for (int i = 0; i < 3; ++i) {
            // Each cell stops 4 points before the next column starts. The address runs to the
            // right edge.
            const double right = i < 2 ? columns[i + 1] - 4 : width;
            const QString text =
                metrics.elidedText(table.cell(row, cells[i]), Qt::ElideRight, (right - columns[i]) * k);
            p.drawText(at(columns[i], baseline), text);
        }
        // A thin rule under each row keeps the columns readable across the
        // sheet.
        p.setPen(rule);
        // descent is in device units, so it is divided by k. The rule sits 2 points below the
        // lowest glyph parts.
        const double under = baseline + metrics.descent() / k + 2;
        p.drawLine(at(0, under), at(width, under));
        baseline += kRowStep;
        // The event loop gets a turn now and then; the user's input waits.
        if (slice.elapsed() >= 50) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            slice.restart();
        }
    }
    footer();
    p.end();
    // page counts every page started, the first included.
    return page;
}

} // namespace qvl
