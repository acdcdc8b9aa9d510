#pragma once

#include <QDialog>

class QLineEdit;
class QLabel;

namespace qvl {

// Asks for the name of a new stored list. The name must be usable as a file
// name in the Lists folder; an existing list needs the user's "置き換える"
// (Dlg_AlertListExists), otherwise the dialog stays open for another name.
class Dlg_SaveList final : public QDialog
{
    Q_OBJECT

public:
    Dlg_SaveList(const QString &folder, const QString &proposed, QWidget *parent = nullptr);

    // ListName: empty when cancelled.
    [[nodiscard]] QString ListName() const { return m_name; }
    [[nodiscard]] bool ReplaceList() const { return m_replace; }
    QLineEdit *Ed_ListName = nullptr;
    QLabel *ST_Problem = nullptr;

    // Runs the dialog modally: the AskListName answer of StoredListMenu.
    static QString ask(QWidget *parent, const QString &folder, const QString &proposed, bool &replace);

    // The overwrite question; true for "置き換える". Replaceable in tests.
    static inline bool (*askReplace)(QWidget *parent, const QString &name) = nullptr;

public Q_SLOTS:
    void save();

private:
    QString m_folder;
    QString m_name;
    bool m_replace = false;
};

} // namespace qvl
