#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace qvl {

// The offer to send the message to the recipients a run left unsent
// (Dlg_AlertUnsentMessages without its widgets): the resume delay, the
// automatic resume with its count-down, and the two answers. The window
// shows it modally; left alone with auto-resume on it answers by itself.
class UnsentMessagesAlert : public QObject
{
    Q_OBJECT

public:
    explicit UnsentMessagesAlert(QObject *parent = nullptr);

    static QString messageText();
    static QString hintText();

    // Shows the delay ("h:m:s") and the auto-resume choice (1 on) the
    // preferences hold. `allowAutoResume` false keeps the count-down off this
    // time.
    void open(int reconnectOnDrop, const QString &delay, bool allowAutoResume = true);

    void EnableAutoResume(bool on);
    void ResetTimer();
    void Delivery_Retry();
    void cancel();
    void SaveSettings();

    // Field values and the step arrows (0 hours, 1 minutes, 2 seconds).
    [[nodiscard]] int field(int which) const { return m_fields[qBound(0, which, 2)]; }
    void setField(int which, int value);
    void stepUp(int which);
    void stepDown(int which);

    [[nodiscard]] bool CK_AutoResume() const { return m_checkBox; }
    [[nodiscard]] bool isCountingDown() const { return Timer_Retry.isActive(); }
    [[nodiscard]] int countdown() const { return m_countdown; }
    // "hh:mm:ss" of the count-down.
    [[nodiscard]] QString ST_Counter() const;
    [[nodiscard]] bool isClosed() const { return m_closed; }
    [[nodiscard]] bool SendAnyway() const { return m_sendAnyway; }

Q_SIGNALS:
    void beepRequested();
    void counterChanged(const QString &text);
    void autoResumeChanged(bool on);
    void fieldsChanged();
    // The choices as they are to be kept in the preferences (on closing).
    void settingsSaved(int reconnectOnDrop, const QString &delay);
    void closed(bool sendAnyway);

private:
    void tick();
    void close(bool sendAnyway);

    int m_fields[3] = {0, 0, 15};
    bool m_autoResume = true; // the count-down runs
    bool m_checkBox = true;   // CK_AutoResume as saved
    int m_countdown = 0;
    bool m_closed = false;
    bool m_sendAnyway = false;
    QTimer Timer_Retry;
};

} // namespace qvl
