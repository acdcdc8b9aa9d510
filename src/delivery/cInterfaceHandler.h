#pragma once

#include <QString>

namespace qvl {

// The callbacks from a connection to the mailing window that runs it. Every
// operation has a do-nothing default (answering false or 0), so a caller
// implements only what it needs.
class cInterfaceHandler
{
public:
    virtual ~cInterfaceHandler() = default;

    virtual void Send_LockRecipient(int row) {}
    [[nodiscard]] virtual bool Send_isRecipientLocked(int row) { return false; }
    // kind: -1 error (beep, red), 0 normal, 1 notice (blue), 2 warning
    virtual void Send_UpdateStatusMsg(const QString &text, int kind) {}
    // `text` already ends with the line end.
    virtual void Send_LogConnection(const QString &text, int connection) {}
    // 0 report not yet sent, 1 being sent, 2 done or abandoned
    virtual void Send_SetReportStage(int stage) {}
    [[nodiscard]] virtual int Send_GetReportStage() { return 0; }
    [[nodiscard]] virtual bool Send_isDeliveryDone() { return false; }
    virtual void Send_ConnectionDrop() {}
    virtual void Send_Error(int row) {}
    virtual void Send_Finish() {}
    virtual void Send_SetTotalRetries(int count) {}
    virtual void Send_MessageSent(int row, bool updateTitle) {}
    [[nodiscard]] virtual bool Send_isPOPConnected() { return false; }
    virtual void Send_SetProgressBar(int value, int maximum) {}
    virtual void Send_PreviewMessage(int a, int b) {}
};

} // namespace qvl
