#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qvl {

class StatementHighlighter;

// The statement editor opened by PushConditional: composes a conditional
// statement in ED_Message with five insertion buttons and puts it in place
// of the selection of the mailing window's body on OK.
class Dlg_Conditional : public QDialog
{
    Q_OBJECT

public:
    // `body` is the mailing window's ED_Body; `Tag_Opt` its optional tag names.
    Dlg_Conditional(QWidget *body, const std::array<QString, 20> &Tag_Opt, QWidget *parent = nullptr);

    // The example statement the dialog shows.
    [[nodiscard]] static QString exampleStatement();

    QPlainTextEdit *ED_Message = nullptr;
    QToolButton *BB_CSTags = nullptr;
    QToolButton *BB_CSTag = nullptr;
    QToolButton *BB_Rule = nullptr;
    QToolButton *BB_Instr = nullptr;
    QToolButton *BB_Tag = nullptr;
    QPushButton *PB_Ok = nullptr;
    QPushButton *PB_Cancel = nullptr;

    // The operators in menu order, with their menu texts.
    struct Rule
    {
        const char *op;
        const char *text;
    };
    static const std::array<Rule, 10> kRules;

private:
    QToolButton *menuButton(const char *name, const QString &caption);
    void insert(const QString &text, int caretBack = 0);
    void addTagItems(QMenu *menu, const std::array<QString, 20> &Tag_Opt, const QString &before,
                     const QString &after);
    void PB_Ok_Action();

    QPointer<QWidget> m_body;
    StatementHighlighter *m_highlighter = nullptr;
};

} // namespace qvl
