#pragma once

#include "lists/ImportErrorList.h"

#include <QDialog>

class QProgressBar;
class QTableWidget;

namespace qvl {

// The refused addresses of an import, with their reasons: Save As, copy,
// cut, select all. List_ImportErrors shows one; a script-driven application
// keeps one shared window.
class Dlg_ImportErrors final : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_ImportErrors(QWidget *parent = nullptr);

    // Adds the lines of an error list (clear first: beep and empty the
    // list). Nothing is shown unless the error report is wanted and the list
    // holds something; returns whether the window has rows to show.
    bool List_ImportErrors(const QString &errors, bool clearFirst);

    [[nodiscard]] const ImportErrorList &errors() const { return m_list; }
    QTableWidget *LB_Errors = nullptr;
    QProgressBar *PB_Errors = nullptr;

    // The text of Save As, written to `path`.
    bool saveAs(const QString &path);
    [[nodiscard]] QString selectedText() const;

public Q_SLOTS:
    void saveAsAsked();
    void copy();
    void cut();
    void selectAll();

private:
    void refill();
    ImportErrorList m_list;
};

} // namespace qvl
