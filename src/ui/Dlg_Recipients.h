#pragma once

#include <QDialog>
#include <QStringList>

class QTableWidget;

namespace qvl {

class MailingDocument;

// The recipient editor: the first selected row of the table as a list of
// fields (姓, 名, 会社, メールアドレス and the twenty tags) with editable
// contents.
class Dlg_Recipients : public QDialog
{
    Q_OBJECT

public:
    Dlg_Recipients(MailingDocument &doc, int row, QWidget *parent = nullptr);

    [[nodiscard]] int row() const { return m_row; }
    [[nodiscard]] QTableWidget *tags() const { return m_tags; }
    [[nodiscard]] QStringList values() const;
    // The characters refused in a row of the list.
    [[nodiscard]] static bool isRefused(int listRow, QChar c);

public Q_SLOTS:
    void accept() override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void editRow(int listRow);

    MailingDocument &m_doc;
    int m_row;
    QTableWidget *m_tags = nullptr;
};

} // namespace qvl
