#pragma once

#include "checks/SpamAssassin.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace qvl {

// The spam checker's report: one row per finding with its severity picture,
// rows striped. One window per mailing window, reused by every check. When
// SpamAssassin is installed it offers its opinion too, listed under ours.
class Dlg_SpamReport : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_SpamReport(QWidget *parent = nullptr);

    // Fills the list from a report ("severity|message" lines) and sets the
    // title to the number of rows.
    void showReport(const QString &report);
    // SpamAssassin is at work (the button waits, the bar moves) or done.
    void setSpamAssassinBusy(bool busy);
    // Adds SpamAssassin's score and the rules that fired under the findings.
    void showSpamAssassin(const SpamAssassin::Result &result);

    [[nodiscard]] QListWidget *list() const { return m_list; }
    // The picture of a severity digit; none for another value.
    [[nodiscard]] static QIcon severityIcon(int severity);

Q_SIGNALS:
    void spamAssassinRequested();

private:
    void addRow(const QString &text, int severity);

    QLabel *m_text = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_spamAssassin = nullptr;
    QProgressBar *m_busy = nullptr;
};

} // namespace qvl
