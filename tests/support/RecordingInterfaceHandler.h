/*
 * Every callback is appended to a list or counter for later assertions, and lock, sent and error
 * calls also write statusOf so Send_isRecipientLocked answers as the window would. Negative rows
 * are recorded in the lists but never enter statusOf. Tests steer the connection by setting
 * deliveryDone and popConnected directly.
 */
#pragma once

// A mailing window stand-in for connection tests: keeps the status column
// ("*" locked, "Sent", "Failed") the way the window does and records every
// callback.

#include "delivery/cInterfaceHandler.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qvl::test {

class RecordingInterfaceHandler : public cInterfaceHandler
{
public:
    QHash<int, QString> statusOf;            // row -> "*", "Sent", "Failed"
    QList<int> sentRows;                     // every Send_MessageSent, in order
    // Parallel to sentRows: the updateTitle flag of each call.
    QList<bool> sentTitles;
    QList<int> failedRows;                   // every Send_Error, in order
    QList<QPair<QString, int>> statusLines;  // Send_UpdateStatusMsg
    QStringList logLines;                    // Send_LogConnection, line end removed
    // Parallel to logLines: the connection each line came from.
    QList<int> logConnections;
    QList<QPair<int, int>> progress;
    // Set and read back through Send_SetReportStage and Send_GetReportStage, so the connection
    // sees the stage it last stored.
    int reportStage = 0;
    int totalRetries = 0;
    int drops = 0;
    int finished = 0;
    bool deliveryDone = false;
    bool popConnected = false;

    void Send_LockRecipient(int row) override
    {
        if (row >= 0)
            statusOf[row] = QStringLiteral("*");
    }
    // False for rows never locked and for rows already marked Sent or Failed.
    bool Send_isRecipientLocked(int row) override { return statusOf.value(row) == QLatin1String("*"); }
    void Send_UpdateStatusMsg(const QString &text, int kind) override { statusLines.append({text, kind}); }
    void Send_LogConnection(const QString &text, int connection) override
    {
        QString t = text;
        // Only one trailing "\n" is removed, so a line ending in CR LF keeps its CR.
        if (t.endsWith(QLatin1Char('\n')))
            t.chop(1);
        logLines << t;
        logConnections << connection;
    }
    void Send_SetReportStage(int stage) override { reportStage = stage; }
    int Send_GetReportStage() override { return reportStage; }
    bool Send_isDeliveryDone() override { return deliveryDone; }
    void Send_ConnectionDrop() override { ++drops; }
    void Send_Error(int row) override
    {
        failedRows << row;
        if (row >= 0)
            statusOf[row] = QStringLiteral("Failed");
    }
    void Send_Finish() override { ++finished; }
    void Send_SetTotalRetries(int count) override { totalRetries = count; }
    void Send_MessageSent(int row, bool updateTitle) override
    {
        sentRows << row;
        sentTitles << updateTitle;
        if (row >= 0)
            statusOf[row] = QStringLiteral("Sent");
    }
    bool Send_isPOPConnected() override { return popConnected; }
    void Send_SetProgressBar(int value, int maximum) override { progress.append({value, maximum}); }

    [[nodiscard]] QList<int> rowsWithStatus(const QString &status) const
    {
        QList<int> rows;
        for (auto it = statusOf.cbegin(); it != statusOf.cend(); ++it) {
            if (it.value() == status)
                rows << it.key();
        }
        // QHash order is unspecified; sorting makes results comparable, e.g. {3: Sent, 1: Sent, 2:
        // Failed} gives [1, 3] for "Sent".
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    [[nodiscard]] bool logged(const QString &line) const { return logLines.contains(line); }
    // Lines the client sent, which carry a "> " prefix in the log.
    [[nodiscard]] QStringList commandLines() const
    {
        QStringList out;
        for (const QString &l : logLines) {
            if (l.startsWith(QLatin1String("> ")))
                out << l;
        }
        return out;
    }
};

} // namespace qvl::test
