#pragma once

#include "delivery/cInterfaceHandler.h"

#include <QObject>
#include <QPointer>

namespace qvl {

class DeliveryRun;

// The handler one connection of a run talks to: it forwards every callback
// to the run and also remembers that its own connection has finished. The
// callback interface does not say which connection finished, and a slot
// that is reconnecting (not connected, no longer timed out) would otherwise
// look done and end the run under it.
class DeliverySlot : public QObject, public cInterfaceHandler
{
public:
    DeliverySlot(DeliveryRun *run, int slot, QObject *parent)
        : QObject(parent)
        , m_run(run)
        , m_slot(slot)
    {
    }

    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] int slot() const { return m_slot; }

    void Send_LockRecipient(int row) override;
    bool Send_isRecipientLocked(int row) override;
    void Send_UpdateStatusMsg(const QString &text, int kind) override;
    void Send_LogConnection(const QString &text, int connection) override;
    void Send_SetReportStage(int stage) override;
    int Send_GetReportStage() override;
    bool Send_isDeliveryDone() override;
    void Send_ConnectionDrop() override;
    void Send_Error(int row) override;
    void Send_Finish() override;
    void Send_SetTotalRetries(int count) override;
    void Send_MessageSent(int row, bool updateTitle) override;
    bool Send_isPOPConnected() override;
    void Send_SetProgressBar(int value, int maximum) override;
    void Send_PreviewMessage(int a, int b) override;

private:
    QPointer<DeliveryRun> m_run;
    int m_slot = 0;
    bool m_finished = false;
};

} // namespace qvl
