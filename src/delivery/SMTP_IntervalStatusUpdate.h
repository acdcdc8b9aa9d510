#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace qvl {

class SMTP_Socket;

// The one-second count-down of a connection's pause between groups, shown
// in the status line. With several connections pausing, each writes only
// when its own time is below the one shown, so the smallest one stays.
class SMTP_IntervalStatusUpdate : public QObject
{
public:
    // `statusText` reads the status line; `showStatus` writes it.
    SMTP_IntervalStatusUpdate(SMTP_Socket *target, std::function<QString()> statusText,
                              std::function<void(const QString &)> showStatus);

    // Starts the count-down from `seconds`; `shown` is the "hh:mm" text of
    // the pause for the log line.
    void Start(int seconds, const QString &shown);
    void Stop();
    [[nodiscard]] bool isActive() const { return m_timer.isActive(); }

    int Remaining = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Current = 0;

    // The seconds of "... 次の配信は hh:mm:ss" in a status text; -1 when it
    // holds none.
    [[nodiscard]] static int shownSeconds(const QString &status);
    // "次の配信は 00:04:59"
    [[nodiscard]] static QString statusFor(int seconds);

private:
    void Action();

    QPointer<SMTP_Socket> TargetSocket;
    std::function<QString()> m_statusText;
    std::function<void(const QString &)> m_showStatus;
    QTimer m_timer;
};

} // namespace qvl
