/*
 * Shows the send-check problems in a three-column table (row, field, problem) backed by a light
 * model over the problem list. Row numbers are looked up through the rowOf callback each time they
 * are drawn, so refreshRows can renumber them after the recipient list changes without rebuilding
 * anything. A summary counts the problems and the distinct recipients they affect. In BeforeSend
 * mode the summary asks whether to send and the buttons are Cancel and Send anyway; otherwise
 * there is a single Close. Double-clicking a line and the uncheck button reach the caller only
 * through the fieldRequested, rowRequested and uncheckRequested signals.
 */
#include "ui/Dlg_PreflightReport.h"

#include "app/ErrorLog.h"
#include "document/RecipientTable.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

namespace qvl {

// The lines of the report; tens of thousands of them stay quick because
// nothing is made per line until the view asks for it.
class PreflightProblemModel : public QAbstractTableModel
{
public:
    PreflightProblemModel(QList<PreflightProblem> problems, std::function<int(RecipientId)> rowOf,
                          QObject *parent)
        : QAbstractTableModel(parent)
        , m_problems(std::move(problems))
        , m_rowOf(std::move(rowOf))
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_problems.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_problems.size())
            return {};
        const PreflightProblem &p = m_problems.at(index.row());
        // UserRole carries the recipient id in any column, for callers that need the id rather
        // than the shown text.
        if (role == Qt::UserRole)
            return QVariant::fromValue(p.id);
        // The tooltip repeats the cell text, so cut-off text in the narrow columns can still be
        // read.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case 0:
            return rowText(p.id);
        case 1:
            return p.field;
        default:
            return p.text;
        }
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, o, role);
        switch (section) {
        case 0:
            return QStringLiteral("行");
        case 1:
            return QStringLiteral("項目");
        default:
            return QStringLiteral("問題");
        }
    }

    // The row as the list's row headings number it.
    QString rowText(RecipientId id) const
    {
        // kNoRecipient marks a problem about the whole mailing rather than one row.
        if (id == kNoRecipient)
            return QStringLiteral("全員");
        const int row = m_rowOf ? m_rowOf(id) : -1;
        // A negative row, or a missing callback, means the recipient is gone. Otherwise the
        // 0-based row is shown 1-based, so row 4 reads "5".
        return row < 0 ? QStringLiteral("削除済み") : QString::number(row + 1);
    }

    void refresh()
    {
        // Only column 0 depends on rowOf, while the field and problem texts are fixed, so just
        // that column is marked changed. The call is skipped when the list is empty, because
        // index(-1, 0) would be invalid.
        if (!m_problems.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_problems.size()) - 1, 0));
    }

    const QList<PreflightProblem> &problems() const { return m_problems; }

private:
    QList<PreflightProblem> m_problems;
    std::function<int(RecipientId)> m_rowOf;
};

Dlg_PreflightReport::Dlg_PreflightReport(Mode mode, QList<PreflightProblem> problems,
                                         std::function<int(RecipientId)> rowOf, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_PreflightReport"));
    setWindowTitle(QStringLiteral("送信前チェック"));
    m_model = new PreflightProblemModel(std::move(problems), std::move(rowOf), this);

    // Computed once here for the summary and the button's first state; the click recomputes it
    // from the same unchanging list.
    const QList<RecipientId> affected = affectedRecipients();
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("ST_Summary"));
    m_summary->setWordWrap(true);
    // For example, problems for ids 5, 5 and 2 plus one mailing-wide problem read as 4 problems
    // and 2 recipients.
    QString summary = QStringLiteral("%1 件の問題が見つかりました（受信者 %2 人）。")
                          .arg(RecipientTable::formatCount(m_model->rowCount()),
                               RecipientTable::formatCount(affected.size()));
    if (mode == Mode::BeforeSend)
        summary += QStringLiteral("\nこのまま送信しますか？");
    m_summary->setText(summary);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("LB_Problems"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    // The row and field columns get fixed widths, and the problem text takes the stretched last
    // column.
    m_list->setColumnWidth(0, 70);
    m_list->setColumnWidth(1, 110);
    m_list->setWordWrap(false);
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            guardedSlot(eventAt("Dlg_PreflightReport", "LB_Problems.DoubleClick"),
                        [this](const QModelIndex &i) { activated(i.row()); }));

    auto *buttons = new QDialogButtonBox(this);
    m_uncheck =
        buttons->addButton(QStringLiteral("該当する受信者のチェックを外す"), QDialogButtonBox::ActionRole);
    m_uncheck->setObjectName(QStringLiteral("PB_Uncheck"));
    // The button starts disabled when every problem is mailing-wide, since there is no recipient
    // to uncheck.
    m_uncheck->setEnabled(!affected.isEmpty());
    connect(m_uncheck, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_PreflightReport", "PB_Uncheck.Action"), [this] {
                const QList<RecipientId> ids = affectedRecipients();
                Q_EMIT uncheckRequested(ids);
                // Disabled after one request, so this dialog does not emit the same ids twice.
                m_uncheck->setEnabled(false);
            }));
    if (mode == Mode::BeforeSend) {
        QPushButton *cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("PB_Cancel"));
        QPushButton *send =
            buttons->addButton(QStringLiteral("とにかく送信する"), QDialogButtonBox::AcceptRole);
        send->setObjectName(QStringLiteral("PB_SendAnyway"));
        // Cancel is the default button, so Enter does not start the send; only Send anyway accepts
        // the dialog.
        cancel->setDefault(true);
    } else {
        QPushButton *close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("PB_Close"));
        close->setDefault(true);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(640, 360);
}

Dlg_PreflightReport::~Dlg_PreflightReport() = default;

const QList<PreflightProblem> &Dlg_PreflightReport::problems() const
{
    return m_model->problems();
}

QList<RecipientId> Dlg_PreflightReport::affectedRecipients() const
{
    // The set drops repeats while the list keeps first-appearance order, so ids 5, none, 5, 2 give
    // 5, 2.
    QList<RecipientId> out;
    QSet<RecipientId> seen;
    for (const PreflightProblem &p : m_model->problems()) {
        if (p.id == kNoRecipient || seen.contains(p.id))
            continue;
        seen.insert(p.id);
        out.append(p.id);
    }
    return out;
}

void Dlg_PreflightReport::refreshRows()
{
    m_model->refresh();
}

void Dlg_PreflightReport::activated(int line)
{
    // Guards against an invalid index from the view, whose row() is -1.
    if (line < 0 || line >= m_model->problems().size())
        return;
    const PreflightProblem &p = m_model->problems().at(line);
    // A mailing-wide problem points to a field rather than a row, so the field name is emitted
    // instead of an id.
    if (p.id == kNoRecipient)
        Q_EMIT fieldRequested(p.field);
    else
        Q_EMIT rowRequested(p.id);
}

} // namespace qvl
