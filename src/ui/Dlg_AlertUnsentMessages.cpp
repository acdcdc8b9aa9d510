/*
 * Mirrors an UnsentMessagesAlert in a modal dialog. The spin boxes and check box write into the
 * alert, and the alert's signals write back through syncFields, with m_syncing keeping that
 * write-back from echoing to the alert. The send and cancel buttons call the alert, which closes
 * the dialog through its closed signal. Without an alert the dialog is built, but nothing is
 * connected.
 */
#include "ui/Dlg_AlertUnsentMessages.h"

#include "delivery/UnsentMessagesAlert.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qvl {

Dlg_AlertUnsentMessages::Dlg_AlertUnsentMessages(UnsentMessagesAlert *alert, QWidget *parent)
    : QDialog(parent)
    , m_alert(alert)
{
    setModal(true);
    auto *v = new QVBoxLayout(this);
    auto *text = new QLabel(UnsentMessagesAlert::messageText(), this);
    text->setWordWrap(true);
    v->addWidget(text);
    auto *hint = new QLabel(UnsentMessagesAlert::hintText(), this);
    hint->setWordWrap(true);
    v->addWidget(hint);
    auto *row = new QHBoxLayout;
    CK_AutoResume = new QCheckBox(QStringLiteral("再開："), this);
    row->addWidget(CK_AutoResume);
    const char *names[3] = {"ED_DelayHours", "ED_DelayMinutes", "ED_DelaySeconds"};
    for (int i = 0; i < 3; ++i) {
        ED_Delay[i] = new QSpinBox(this);
        ED_Delay[i]->setObjectName(QLatin1String(names[i]));
        // Index 0 is hours, from 0 to 24; minutes and seconds run from 0 to 59. The same index is
        // the field number passed to setField.
        ED_Delay[i]->setRange(0, i == 0 ? 24 : 59);
        row->addWidget(ED_Delay[i]);
        connect(ED_Delay[i], &QSpinBox::valueChanged, this, [this, i](int value) {
            if (!m_syncing && m_alert)
                m_alert->setField(i, value);
        });
    }
    ST_Counter = new QLabel(this);
    ST_Counter->setToolTip(QStringLiteral("hh:mm:ss"));
    row->addWidget(ST_Counter);
    v->addLayout(row);
    auto *buttons = new QHBoxLayout;
    auto *PB_Cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    auto *PB_Send = new QPushButton(QStringLiteral("再開"), this);
    PB_Send->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(PB_Cancel);
    buttons->addWidget(PB_Send);
    v->addLayout(buttons);

    if (!m_alert)
        return;
    connect(PB_Send, &QPushButton::clicked, m_alert, &UnsentMessagesAlert::Delivery_Retry);
    connect(PB_Cancel, &QPushButton::clicked, m_alert, &UnsentMessagesAlert::cancel);
    connect(CK_AutoResume, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing && m_alert)
            m_alert->EnableAutoResume(on);
    });
    connect(m_alert, &UnsentMessagesAlert::counterChanged, ST_Counter, &QLabel::setText);
    connect(m_alert, &UnsentMessagesAlert::fieldsChanged, this, &Dlg_AlertUnsentMessages::syncFields);
    connect(m_alert, &UnsentMessagesAlert::autoResumeChanged, this, &Dlg_AlertUnsentMessages::syncFields);
    connect(m_alert, &UnsentMessagesAlert::closed, this, &QDialog::accept);
    syncFields();
    ST_Counter->setText(m_alert->ST_Counter());
    QApplication::beep();
}

void Dlg_AlertUnsentMessages::syncFields()
{
    if (!m_alert)
        return;
    // setChecked and setValue emit toggled and valueChanged; the flag makes those handlers skip,
    // so a sync does not write the same values back to the alert.
    m_syncing = true;
    CK_AutoResume->setChecked(m_alert->CK_AutoResume());
    const bool on = m_alert->CK_AutoResume();
    for (int i = 0; i < 3; ++i) {
        ED_Delay[i]->setValue(m_alert->field(i));
        ED_Delay[i]->setEnabled(on);
    }
    // The count-down is shown only while auto-resume is on, just as the delay fields are enabled
    // only then.
    ST_Counter->setVisible(on);
    m_syncing = false;
}

void Dlg_AlertUnsentMessages::reject()
{
    // Escape answers like the cancel button.
    if (m_alert && !m_alert->isClosed())
        m_alert->cancel();
    QDialog::reject();
}

} // namespace qvl
