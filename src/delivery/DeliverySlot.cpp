/*
 * Forwards each callback of one connection to its run through a QPointer, so once the run is gone
 * every call does nothing or gives a fixed answer (not locked, not connected, done, stage 2).
 * Send_Finish reports its slot to the run only once, and the m_finished flag it sets also keeps
 * Send_isDeliveryDone true for this connection from then on.
 */
#include "delivery/DeliverySlot.h"

#include "delivery/DeliveryRun.h"

namespace qvl {

void DeliverySlot::Send_LockRecipient(int row)
{
    if (m_run)
        m_run->InterfaceHandler_LockRecipient(row);
}

bool DeliverySlot::Send_isRecipientLocked(int row)
{
    return m_run && m_run->InterfaceHandler_isRecipientLocked(row);
}

void DeliverySlot::Send_UpdateStatusMsg(const QString &text, int kind)
{
    if (m_run)
        m_run->InterfaceHandler_UpdateStatusMsg(text, kind);
}

void DeliverySlot::Send_LogConnection(const QString &text, int connection)
{
    if (m_run)
        m_run->InterfaceHandler_LogConnection(text, connection);
}

void DeliverySlot::Send_SetReportStage(int stage)
{
    if (m_run)
        m_run->InterfaceHandler_SetReportStage(stage);
}

int DeliverySlot::Send_GetReportStage()
{
    return m_run ? m_run->InterfaceHandler_GetReportStage() : 2;
}

bool DeliverySlot::Send_isDeliveryDone()
{
    // A connection left over from an earlier run is done whatever the run
    // does now.
    return !m_run || m_finished || m_run->InterfaceHandler_isDeliveryDone();
}

void DeliverySlot::Send_ConnectionDrop()
{
    if (m_run)
        m_run->InterfaceHandler_ConnectionDrop();
}

void DeliverySlot::Send_Error(int row)
{
    if (m_run)
        m_run->InterfaceHandler_Error(row);
}

// Only the first finish reaches the run; repeated calls from the same connection do nothing.
void DeliverySlot::Send_Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_run)
        m_run->slotFinished(m_slot);
}

void DeliverySlot::Send_SetTotalRetries(int count)
{
    if (m_run)
        m_run->InterfaceHandler_SetTotalRetries(count);
}

void DeliverySlot::Send_MessageSent(int row, bool updateTitle)
{
    if (m_run)
        m_run->InterfaceHandler_MessageSent(row, updateTitle);
}

bool DeliverySlot::Send_isPOPConnected()
{
    return m_run && m_run->InterfaceHandler_isPOPConnected();
}

void DeliverySlot::Send_SetProgressBar(int value, int maximum)
{
    if (m_run)
        m_run->InterfaceHandler_SetProgressBar(value, maximum);
}

void DeliverySlot::Send_PreviewMessage(int a, int b)
{
    if (m_run)
        m_run->InterfaceHandler_PreviewMessage(a, b);
}

} // namespace qvl
