#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qvl {

class MailingDocument;
class ProgressReporter;

// The selection-rule controls of the recipients page behind their
// disclosure triangle DisclosureTriangle2 (closed when the window opens):
// the type, the column, the condition, the rule text and the button.
class SelectorPane : public QWidget
{
    Q_OBJECT

public:
    explicit SelectorPane(MailingDocument &doc, QWidget *parent = nullptr);

    // Shows or hides the rule controls; the triangle follows.
    void Interface_ShowSelectorPane(bool show);
    [[nodiscard]] bool isPaneShown() const;
    // Applies the rule; `modifiers` are the keys held when it was asked for
    // (Command or Shift: the checks there are stay).
    void Push_Selector_Action(Qt::KeyboardModifiers modifiers);

    // The progress window of the walk (the window's own).
    ProgressReporter *progress = nullptr;

private:
    void fillNames();
    void followHeld();

    MailingDocument &m_doc;
    QToolButton *m_triangle = nullptr;
    QWidget *m_controls = nullptr;
    QComboBox *m_type = nullptr;
    QComboBox *m_name = nullptr;
    QComboBox *m_condition = nullptr;
    QLineEdit *m_rule = nullptr;
    QPushButton *m_apply = nullptr;
    bool m_applying = false;
};

} // namespace qvl
