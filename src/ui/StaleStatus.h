#pragma once

#include <QObject>

class QLabel;
class QWidget;

namespace qvl {

// Clears status lines that no longer hold: a cancel message once the user
// goes on to something else (the next key press or click in the window),
// and a finished run's result once the statuses are reset.
class StaleStatus final : public QObject
{
    Q_OBJECT

public:
    StaleStatus(QLabel *statusLine, QWidget *window);
    ~StaleStatus() override;

    // The statuses were reset: what the last run achieved is history.
    void statusesReset();

    [[nodiscard]] static bool isCancelMessage(const QString &text);
    [[nodiscard]] static bool isRunResult(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_status;
    QWidget *m_window;
};

} // namespace qvl
