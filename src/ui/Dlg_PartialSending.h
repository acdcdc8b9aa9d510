#pragma once

#include <QDialog>

class QLineEdit;

namespace qvl {

class Dlg_Mail;

// Resumes an interrupted mailing: the user names the last recipient that was
// sent, and that row and every row before it are marked sent, so that the
// next send starts after it.
class Dlg_PartialSending : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_PartialSending(Dlg_Mail *window);

    void Open();
    void PB_Ok_Action();
    void PB_Cancel_Action();
    // Marks the rows up to the first that holds Find_String; beeps when none
    // does.
    void SetStart();

private:
    Dlg_Mail *m_window;
    QLineEdit *m_find;
};

} // namespace qvl
