/*
 * Builds the spam report window and fills it. showReport turns each "severity|message" line of the
 * checker's report into a list row, with the icon that severityIcon gives for its severity.
 * showSpamAssassin later appends SpamAssassin's total and the rules it matched below those rows,
 * through the same addRow. The SpamAssassin button only emits spamAssassinRequested; whoever runs
 * the check calls setSpamAssassinBusy(true) and finally showSpamAssassin, which clears the busy
 * state itself.
 */
#include "ui/Dlg_SpamReport.h"

#include "app/ErrorLog.h"
#include "checks/SpamChecker.h"
#include "document/RecipientTable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace qvl {

namespace {

// Place name passed to eventAt for the button's guarded slot.
const char *const kCls = "Dlg_SpamReport";

// Rows in stripes, pale blue and white, their text black; a selected row
// keeps the list's highlight with white text.
class StripedRows : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Stripes follow row parity: rows 0, 2, 4 get the pale blue and rows 1, 3, 5 white. The
    // palette changes go into a local copy of the option, so they affect only this row's painting.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        if (opt.state & QStyle::State_Selected) {
            opt.palette.setColor(QPalette::HighlightedText, Qt::white);
        } else {
            painter->fillRect(opt.rect, index.row() % 2 == 0 ? QColor(237, 243, 254) : QColor(Qt::white));
            opt.palette.setColor(QPalette::Text, Qt::black);
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }
};

} // namespace

Dlg_SpamReport::Dlg_SpamReport(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_SpamReport"));
    setModal(false);
    setWindowTitle(QStringLiteral("警告"));
    m_text = new QLabel(QStringLiteral("テキストには迷惑メールに使用する言葉が含まれています。"), this);
    m_text->setObjectName(QStringLiteral("StaticText1"));
    m_text->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("LB_SpamAlerts"));
    m_list->setItemDelegate(new StripedRows(m_list));
    QFont small = m_list->font();
    // The list text is 85% of the dialog's font size, e.g. 10 pt becomes 8.5 pt.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_list->setFont(small);
    m_list->setIconSize(QSize(16, 16));

    m_spamAssassin = new QPushButton(QStringLiteral("SpamAssassin でも確認"), this);
    m_spamAssassin->setObjectName(QStringLiteral("PB_SpamAssassin"));
    // Not auto-default, so Return in the dialog does not start a SpamAssassin run.
    m_spamAssassin->setAutoDefault(false);
    // The button is shown only when SpamAssassin::executable() returns a non-empty path.
    m_spamAssassin->setVisible(!SpamAssassin::executable().isEmpty());
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("SpamAssassinProgress"));
    // A 0..0 range makes the bar a moving busy indicator with no value; it stays hidden until
    // setSpamAssassinBusy(true).
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(120);
    m_busy->hide();
    connect(m_spamAssassin, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_SpamAssassin.Action"), [this] { Q_EMIT spamAssassinRequested(); }));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_busy);
    bottom->addStretch();
    bottom->addWidget(m_spamAssassin);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    // Stretch 1 gives the list all the spare height when the dialog is resized.
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
    resize(520, 360);
}

QIcon Dlg_SpamReport::severityIcon(int severity)
{
    QStyle *s = QApplication::style();
    switch (severity) {
    case 0:
        return s->standardIcon(QStyle::SP_MessageBoxInformation); // IconNote
    case 1:
        return s->standardIcon(QStyle::SP_MessageBoxWarning); // IconAlert
    case 2:
        return s->standardIcon(QStyle::SP_MessageBoxCritical); // IconStop
    default:
        // Any other severity gets a null icon, so addRow makes a row with text only.
        return {};
    }
}

void Dlg_SpamReport::addRow(const QString &text, int severity)
{
    auto *item = new QListWidgetItem(severityIcon(severity), text);
    // The severity is kept in the item's UserRole data as well as shown by its icon.
    item->setData(Qt::UserRole, severity);
    m_list->addItem(item);
}

void Dlg_SpamReport::showReport(const QString &report)
{
    // Clearing first makes each report replace the previous one, including any SpamAssassin rows
    // added after it.
    m_list->clear();
    QStringList lines = report.split(u'\n');
    // split always returns at least one piece, and for a report ending in "\n" the last piece is
    // the empty text after that line end: "1|a\n2|b\n" gives "1|a", "2|b" and "", and only the
    // first two become rows. Every line must therefore end with "\n" to be shown.
    lines.removeLast(); // what follows the last line end
    for (const QString &line : std::as_const(lines)) {
        // The message runs from the first "|" to the next one or the end.
        addRow(line.section(u'|', 1, 1), int(SpamChecker::leadingNumber(line)));
        // Lets the window repaint between rows while keeping clicks and keys out until the list is
        // complete.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The count covers every row in the list, so 3 findings give a title that starts with
    // formatCount(3).
    setWindowTitle(RecipientTable::formatCount(m_list->count()) + QStringLiteral(" 警告が見つかりました"));
}

void Dlg_SpamReport::setSpamAssassinBusy(bool busy)
{
    m_busy->setVisible(busy);
    // The button is disabled while busy, so a second run cannot be requested before the result
    // arrives.
    m_spamAssassin->setEnabled(!busy);
}

void Dlg_SpamReport::showSpamAssassin(const SpamAssassin::Result &result)
{
    setSpamAssassinBusy(false);
    if (!result.ok) {
        // A failed run becomes one warning row (severity 1) that carries result.error.
        addRow(QStringLiteral("SpamAssassin: 確認できませんでした（%1）").arg(result.error), 1);
        return;
    }
    addRow(QStringLiteral("SpamAssassin: %1 点（%2 点以上で迷惑メールと判定）")
               .arg(result.score, 0, 'f', 1)
               .arg(result.required, 0, 'f', 1),
           result.score >= result.required ? 2 : 0);
    for (const SpamAssassin::Rule &r : result.rules)
        addRow(QStringLiteral("%1 %2: %3").arg(r.score, 0, 'f', 1).arg(r.name, r.description), r.score > 0 ? 1 : 0);
    // Scrolls down because the new rows are appended below the report.
    m_list->scrollToBottom();
}

} // namespace qvl
