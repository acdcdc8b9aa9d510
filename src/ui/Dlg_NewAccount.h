#pragma once

#include <QDialog>

class QLineEdit;

namespace qvl {

// Asks for the name of a new account. NewAccountName: the typed name after
// OK, empty after Cancel (and while the dialog is open).
class Dlg_NewAccount final : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_NewAccount(QWidget *parent = nullptr);

    [[nodiscard]] QString NewAccountName() const { return m_name; }
    QLineEdit *Ed_AccountName = nullptr;

    // Shows the dialog modally, centred on `parent`; the name given.
    static QString ask(QWidget *parent);

private:
    QString m_name;
};

} // namespace qvl
