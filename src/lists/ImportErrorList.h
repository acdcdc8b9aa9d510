#pragma once

#include <QList>
#include <QString>

namespace qvl {

// The rows of the import error window Dlg_ImportErrors: refused addresses
// with their reasons.
class ImportErrorList
{
public:
    struct Row
    {
        QString address;
        QString reason;
    };

    // Whether List_ImportErrors shows anything: the error report is wanted
    // (`reportWanted`: Prefs_CreateErrorReport 1) and the list is not empty.
    [[nodiscard]] static bool wanted(const QString &errors, bool reportWanted);

    // Adds the lines of an error list ("address\treason", one per line);
    // lines whose address is blank are left out. Returns the rows added.
    int append(const QString &errors, bool clearFirst);
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    void clear() { m_rows.clear(); }
    void setAddress(int row, const QString &address);
    // "1,234 警告が見つかりました"
    [[nodiscard]] QString title() const;
    // The Save As text: "メールアドレス\tエラー" then one line per row.
    [[nodiscard]] QString saveText() const;
    // The text copied for the given rows.
    [[nodiscard]] QString copyText(const QList<int> &rows) const;
    static QString heading() { return QStringLiteral("次の E メールアドレスはインポートされていません："); }

private:
    QList<Row> m_rows;
};

} // namespace qvl
