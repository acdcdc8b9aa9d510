#pragma once

#include "app/HyperlinkList.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvl {

// The editor of the application's hyperlink list. Changes are made on the
// rows only; OK replaces the whole list (and saves the preferences), Cancel
// leaves it as it was.
class Dlg_Hyperlinks : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_Hyperlinks(QWidget *parent = nullptr);

    void LoadHyperlinks();
    void SaveHyperLinks();
    void EnableURLControls();

    // The rows as they stand.
    [[nodiscard]] QList<HyperlinkList::Entry> rows() const;

    QTreeWidget *LB_HyperLinks = nullptr;
    QLineEdit *ED_Name = nullptr;
    QLineEdit *ED_URL = nullptr;
    QPushButton *Push_add = nullptr;
    QPushButton *Push_Edit = nullptr;
    QPushButton *Push_Remove = nullptr;
    QPushButton *PB_Ok = nullptr;
    QPushButton *PB_Cancel = nullptr;

    // Targets that work as links; others are drawn red.
    [[nodiscard]] static bool looksLikeLink(const QString &target);

private:
    void Push_add_Action();
    void Push_Edit_Action();
    void Push_Remove_Action();
    void selectionChanged();
    void restyle();
    [[nodiscard]] bool nameTaken(const QString &name, const QTreeWidgetItem *except) const;
    QTreeWidgetItem *addRow(const QString &name, const QString &target);
};

} // namespace qvl
