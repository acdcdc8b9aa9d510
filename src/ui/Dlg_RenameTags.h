#pragma once

#include <QDialog>

#include <array>

class QTableWidget;

namespace qvl {

class MailingDocument;
class Prompter;

// The tag-renaming dialog: the twenty optional tags with their names, the
// names editable. OK stores them unless one conflicts, and rewrites the
// tags already written in the document; "デフォルト設定" puts back Opt1 to
// Opt20 (applied by OK only).
class Dlg_RenameTags : public QDialog
{
    Q_OBJECT

public:
    Dlg_RenameTags(MailingDocument &doc, Prompter &prompter, QWidget *parent = nullptr);

    // The names as the list shows them now.
    [[nodiscard]] std::array<QString, 20> names() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void PB_Ok();
    void PB_FactorySettings();

    MailingDocument &m_doc;
    Prompter &m_prompter;
    QTableWidget *m_list = nullptr;
};

} // namespace qvl
