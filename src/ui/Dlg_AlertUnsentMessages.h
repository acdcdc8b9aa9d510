#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace qvl {

class UnsentMessagesAlert;

// The window of the offer to send the rest of a run: shows the alert's
// texts, the resume delay with its step arrows, the auto-resume check box
// and the count-down, and closes when the alert has its answer.
class Dlg_AlertUnsentMessages : public QDialog
{
public:
    Dlg_AlertUnsentMessages(UnsentMessagesAlert *alert, QWidget *parent = nullptr);

private:
    void syncFields();
    void reject() override;

    QPointer<UnsentMessagesAlert> m_alert;
    QCheckBox *CK_AutoResume = nullptr;
    QSpinBox *ED_Delay[3] = {nullptr, nullptr, nullptr};
    QLabel *ST_Counter = nullptr;
    bool m_syncing = false;
};

} // namespace qvl
