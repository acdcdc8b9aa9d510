/*
 * Counts down from the resume delay once a second and, on reaching zero, answers "send anyway" by
 * itself; cancel gives the other answer. open loads the delay fields and the auto-resume choice,
 * and each field edit restarts the count from the full delay. close emits settingsSaved before
 * closed, and only for the first answer.
 */
#include "delivery/UnsentMessagesAlert.h"

#include "app/ErrorLog.h"


namespace qvl {

UnsentMessagesAlert::UnsentMessagesAlert(QObject *parent)
    : QObject(parent)
{
    Timer_Retry.setInterval(1000);
    connect(&Timer_Retry, &QTimer::timeout, this,
            [this] { guarded(eventAt("Dlg_AlertUnsentMessages", "Timer_Retry.Action"), [&] { tick(); }); });
}

QString UnsentMessagesAlert::messageText()
{
    return QStringLiteral("メールサーバにより1つまたは複数の接続が突然終了したため、メッセージは対象の全受信者に送信されませんでした。 "
                          "残存する受信者にメッセージを送信しますか？");
}

QString UnsentMessagesAlert::hintText()
{
    return QStringLiteral("この警告が何度も出る場合は同時接続を少なくしてください。");
}

void UnsentMessagesAlert::open(int reconnectOnDrop, const QString &delay, bool allowAutoResume)
{
    Q_EMIT beepRequested();
    m_sendAnyway = false;
    // Missing or non-numeric parts read as 0, and each part is clamped: "30:5" gives 24 hours, 5
    // minutes and 0 seconds.
    const QStringList parts = delay.split(QLatin1Char(':'));
    for (int i = 0; i < 3; ++i)
        m_fields[i] = qBound(0, parts.value(i).toInt(), i == 0 ? 24 : 59);
    Q_EMIT fieldsChanged();
    m_checkBox = reconnectOnDrop == 1;
    EnableAutoResume(m_checkBox && allowAutoResume);
    // EnableAutoResume copied its argument into m_checkBox; this puts the preference back, so a
    // count-down held off by allowAutoResume is still saved as on.
    m_checkBox = reconnectOnDrop == 1;
}

void UnsentMessagesAlert::EnableAutoResume(bool on)
{
    m_autoResume = on;
    m_checkBox = on;
    Q_EMIT autoResumeChanged(on);
    if (on)
        ResetTimer();
    else
        Timer_Retry.stop();
}

void UnsentMessagesAlert::ResetTimer()
{
    Timer_Retry.stop();
    // The default fields 0, 0, 15 give 15 seconds; 0:1:30 gives 90.
    m_countdown = m_fields[0] * 3600 + m_fields[1] * 60 + m_fields[2];
    Q_EMIT counterChanged(ST_Counter());
    // The one-second timer starts only while auto-resume is on and the offer is still open.
    if (m_autoResume && !m_closed)
        Timer_Retry.start();
}

void UnsentMessagesAlert::setField(int which, int value)
{
    which = qBound(0, which, 2);
    m_fields[which] = qBound(0, value, which == 0 ? 24 : 59);
    Q_EMIT fieldsChanged();
    ResetTimer();
}

void UnsentMessagesAlert::stepUp(int which)
{
    which = qBound(0, which, 2);
    if (m_fields[which] < (which == 0 ? 24 : 59))
        ++m_fields[which];
    Q_EMIT fieldsChanged();
    ResetTimer();
}

void UnsentMessagesAlert::stepDown(int which)
{
    which = qBound(0, which, 2);
    if (m_fields[which] > 0)
        --m_fields[which];
    Q_EMIT fieldsChanged();
    ResetTimer();
}

QString UnsentMessagesAlert::ST_Counter() const
{
    const int c = qMax(0, m_countdown);
    // Zero-padded, with a negative count shown as zero: 3725 seconds show as "01:02:05".
    return QStringLiteral("%1:%2:%3")
        .arg(c / 3600, 2, 10, QLatin1Char('0'))
        .arg((c % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(c % 60, 2, 10, QLatin1Char('0'));
}

void UnsentMessagesAlert::tick()
{
    --m_countdown;
    Q_EMIT counterChanged(ST_Counter());
    // At zero the offer closes with send anyway.
    if (m_countdown <= 0)
        Delivery_Retry();
}

void UnsentMessagesAlert::Delivery_Retry()
{
    close(true);
}

void UnsentMessagesAlert::cancel()
{
    close(false);
}

void UnsentMessagesAlert::close(bool sendAnyway)
{
    // Only the first answer counts; later ones return here.
    if (m_closed)
        return;
    Timer_Retry.stop();
    m_sendAnyway = sendAnyway;
    // settingsSaved is emitted before closed, so it also goes out when the answer is a cancel.
    SaveSettings();
    m_closed = true;
    Q_EMIT closed(sendAnyway);
}

void UnsentMessagesAlert::SaveSettings()
{
    Q_EMIT settingsSaved(m_checkBox ? 1 : 0,
                         QStringLiteral("%1:%2:%3").arg(m_fields[0]).arg(m_fields[1]).arg(m_fields[2]));
}

} // namespace qvl
