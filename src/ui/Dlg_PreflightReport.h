#pragma once

#include "delivery/PreflightCheck.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace qvl {

class PreflightProblemModel;

// The report of the check before a send: one line per problem with the row
// of its recipient ("全員" when the document itself has it), the field and
// what is wrong. A double-click asks for the recipient's row; a button
// unchecks every recipient a line names. Opened by the menu it only
// reports; before a run it also asks whether to send anyway.
class Dlg_PreflightReport : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Report, BeforeSend };

    // `rowOf` gives a recipient's current row (-1 when it is gone).
    Dlg_PreflightReport(Mode mode, QList<PreflightProblem> problems, std::function<int(RecipientId)> rowOf,
                        QWidget *parent = nullptr);
    ~Dlg_PreflightReport() override;

    [[nodiscard]] const QList<PreflightProblem> &problems() const;
    // The recipients the lines name, once each, in report order.
    [[nodiscard]] QList<RecipientId> affectedRecipients() const;
    // The rows changed since the report was made (rows sorted, removed).
    void refreshRows();

    // The answer of the BeforeSend mode: accepted is "send anyway".
    static constexpr int kSendAnyway = QDialog::Accepted;

Q_SIGNALS:
    void rowRequested(qvl::RecipientId id);
    void fieldRequested(const QString &field);
    void uncheckRequested(const QList<qvl::RecipientId> &ids);

private:
    void activated(int line);

    PreflightProblemModel *m_model = nullptr;
    QTableView *m_list = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_uncheck = nullptr;
};

} // namespace qvl
