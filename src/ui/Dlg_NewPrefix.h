#pragma once

#include <QDialog>

class QLineEdit;

namespace qvl {

// Asks for a new subject prefix: its name and its text (preset to "[]").
// After OK NewPrefixName and NewPrefix hold what was typed; after Cancel
// both are empty.
class Dlg_NewPrefix final : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_NewPrefix(QWidget *parent = nullptr);

    [[nodiscard]] QString NewPrefixName() const { return m_name; }
    [[nodiscard]] QString NewPrefix() const { return m_prefix; }
    QLineEdit *Ed_PrefixName = nullptr;
    QLineEdit *Ed_Prefix = nullptr;

    // Shows the dialog modally, centred on `parent`; false when cancelled.
    static bool ask(QWidget *parent, QString &name, QString &prefix);

private:
    QString m_name;
    QString m_prefix;
};

} // namespace qvl
