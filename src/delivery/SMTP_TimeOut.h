#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace qvl {

class SMTP_Socket;

// Notices a silent server: armed on every sign of life, it reconnects the
// connection a bounded number of times (the retries are shared by all the
// stalls of one connection) and then gives the connection up.
class SMTP_TimeOut : public QObject
{
    Q_OBJECT

public:
    explicit SMTP_TimeOut(SMTP_Socket *target);

    void Reset();
    void Stop();
    [[nodiscard]] bool isActive() const { return m_timer.isActive(); }
    [[nodiscard]] int period() const { return m_period; }

    int Retries = 0;

private:
    void Action();
    void onTimer();

    QPointer<SMTP_Socket> TargetSocket;
    QTimer m_timer;
    int m_period = 0;
    // A whole period of silence ends at m_deadline; the timer itself is only
    // moved when it would fire after that (it is re-armed on every chunk
    // sent or received, far more often than it ever fires).
    qint64 m_deadline = 0;
    qint64 m_timerDue = 0;
};

// The pause between two groups of a connection; when it ends the connection
// starts its next session.
class SMTP_Interval : public QObject
{
    Q_OBJECT

public:
    explicit SMTP_Interval(SMTP_Socket *target);

    void start(int periodMs);
    void Stop();
    [[nodiscard]] bool isActive() const { return m_timer.isActive(); }

private:
    void Action();

    QPointer<SMTP_Socket> TargetSocket;
    QTimer m_timer;
};

} // namespace qvl
