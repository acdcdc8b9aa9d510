/*
 * Drives a connection's pause count-down from a one-second timer. Start sets Remaining and logs
 * the pause. Each tick parses the count already on the status line and writes its own only when
 * smaller. Each tick also resets the socket's time-out.
 */
#include "delivery/SMTP_IntervalStatusUpdate.h"

#include "app/ErrorLog.h"
#include "delivery/SMTP_Socket.h"

namespace qvl {

namespace {
const QString kNext = QStringLiteral("次の配信は");
}

SMTP_IntervalStatusUpdate::SMTP_IntervalStatusUpdate(SMTP_Socket *target, std::function<QString()> statusText,
                                                     std::function<void(const QString &)> showStatus)
    : QObject(target)
    , TargetSocket(target)
    , m_statusText(std::move(statusText))
    , m_showStatus(std::move(showStatus))
{
    // The timer repeats until Stop; each tick lowers Remaining by one.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { guarded(eventAt("SMTP_IntervalStatusUpdate", "Action"), [&] { Action(); }); });
}

void SMTP_IntervalStatusUpdate::Start(int seconds, const QString &shown)
{
    Remaining = seconds;
    m_timer.start();
    if (TargetSocket)
        TargetSocket->Log_Connection(QStringLiteral(" ~ Status: ") + kNext + QLatin1Char(' ') + shown
                                     + QStringLiteral(":00\n"));
}

void SMTP_IntervalStatusUpdate::Stop()
{
    m_timer.stop();
}

// Takes the last word before the first ':' as hours, then minutes, then the rest as seconds. For
// example, a text ending "kNext 01:02:03" gives 3600 + 120 + 3 = 3723.
int SMTP_IntervalStatusUpdate::shownSeconds(const QString &status)
{
    if (!status.contains(kNext))
        return -1;
    const QString before = status.section(QLatin1Char(':'), 0, 0);
    const QStringList words = before.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString hours = words.isEmpty() ? QString() : words.last();
    const int minutes = status.section(QLatin1Char(':'), 1, 1).toInt();
    const int seconds = status.section(QLatin1Char(':'), 2).toInt();
    return hours.toInt() * 3600 + minutes * 60 + seconds;
}

// For example, 299 seconds gives h 0, m 4, s 59, each padded to two digits: "00:04:59".
QString SMTP_IntervalStatusUpdate::statusFor(int seconds)
{
    const int h = seconds / 3600;
    const int m = (seconds - h * 3600) / 60;
    const int s = seconds - h * 3600 - m * 60;
    return kNext + QStringLiteral(" %1:%2:%3")
                       .arg(h, 2, 10, QLatin1Char('0'))
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'));
}

void SMTP_IntervalStatusUpdate::Action()
{
    // Once the socket is gone the tick does nothing, not even the time-out reset.
    SMTP_Socket *s = TargetSocket.data();
    if (!s)
        return;
    // Current is the smaller claim to compare against. With no count on the line it equals
    // Remaining, so the decremented value always gets written. If the line shows 120 and Remaining
    // is 300, 299 is not below 120 and nothing is written.
    Current = Remaining;
    const int shown = m_statusText ? shownSeconds(m_statusText()) : -1;
    if (shown >= 0)
        Current = shown;
    Remaining = Remaining - 1;
    if (Remaining < Current) {
        Hour = Remaining / 3600;
        Minute = (Remaining - Hour * 3600) / 60;
        Second = Remaining - Hour * 3600 - Minute * 60;
        if (m_showStatus)
            m_showStatus(statusFor(qMax(0, Remaining)));
    }
    // A pause longer than the time-out is not silence.
    if (s->TimeOut)
        s->TimeOut->Reset();
}

} // namespace qvl
