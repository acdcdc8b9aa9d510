#pragma once

#include <QDateTime>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qvl {

class DeliveryRun;
class MailingDocument;
class Prompter;

// Asks when a checked mailing is to be sent and holds its send until then.
class Dlg_Schedule : public QDialog
{
    Q_OBJECT

public:
    Dlg_Schedule(DeliveryRun &run, MailingDocument &doc, Prompter *prompter, QWidget *parent = nullptr);

    // The moment proposed at `now`: the next quarter hour (10:07 gives
    // 10:15, 10:52 gives 11:00, 23:50 the first minute of the next day).
    [[nodiscard]] static QDateTime proposal(const QDateTime &now);
    // The moment the controls show; invalid for a day the month lacks.
    [[nodiscard]] QDateTime chosen() const;

    void Open();
    void PB_Ok_Action();
    void PB_Cancel_Action();

    static QString pastText();
    static QString invalidText();

private:
    DeliveryRun &m_run;
    MailingDocument &m_doc;
    Prompter *m_prompter;
    QComboBox *m_day;
    QComboBox *m_month;
    QLineEdit *m_year;
    QComboBox *m_hour;
    QComboBox *m_minutes;
};

} // namespace qvl
