#pragma once

// A delivery run stand-in for connection tests: owns the run state a
// connection shares, keeps the status column ("*" taken, "Sent", "Failed")
// the way the run does, and records every event. Entries made by makeEntry
// carry id row + 1, so events are recorded by row (-1: the test entry).

#include "delivery/ConnectionEvent.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace qvl::test {

class RecordingRun
{
public:
    explicit RecordingRun(RunSettings settings = defaultSettings())
        : shared(std::make_shared<RunShared>(std::move(settings)))
    {
    }

    [[nodiscard]] static RunSettings defaultSettings()
    {
        RunSettings s;
        s.hostName = QStringLiteral("client.test");
        // The written dialogues say one command at a time; the ones that
        // pipeline turn it on.
        s.pipelining = false;
        return s;
    }

    std::shared_ptr<RunShared> shared;
    QHash<int, QString> statusOf;            // row -> "*", "Sent", "Failed"
    QList<int> sentRows;                     // every Accepted, in order
    QList<bool> sentTitles;
    QList<int> failedRows;                   // every Refused, in order
    QStringList refusalReplies;              // the reply of each Refused
    QList<int> lostRows;
    QList<int> releasedRows;                 // taken for commands written ahead, given back
    QList<int> writtenRows;                  // every Written (end of a message)
    QList<int> deferredRows;                 // every Deferred, in order
    QStringList deferralReplies;
    QList<int> unconfirmedRows;
    QList<QPair<QString, int>> statusLines;  // Status
    QStringList logLines;                    // Log, line end removed
    QList<int> logConnections;
    QList<QPair<int, int>> progress;
    QList<ServerCertificate> certificates; // CertificateRefused
    int gaveUp = 0;
    int drops = 0;
    int finished = 0;
    int connected = 0;

    [[nodiscard]] ConnectionEventSink sink()
    {
        return [this](const ConnectionEvent &e) { record(e); };
    }

    void record(const ConnectionEvent &e)
    {
        using K = ConnectionEvent::Kind;
        const int row = int(e.recipient) - 1;
        switch (e.kind) {
        case K::Taken:
            shared->taken.insert(e.recipient);
            if (row >= 0)
                statusOf[row] = QStringLiteral("*");
            break;
        case K::Accepted:
            shared->taken.remove(e.recipient);
            sentRows << row;
            sentTitles << e.updateTitle;
            if (row >= 0)
                statusOf[row] = QStringLiteral("Sent");
            break;
        case K::Refused:
            shared->taken.remove(e.recipient);
            failedRows << row;
            refusalReplies << e.text;
            if (row >= 0)
                statusOf[row] = QStringLiteral("Failed");
            break;
        case K::Released:
            shared->taken.remove(e.recipient);
            releasedRows << row;
            if (row >= 0 && statusOf.value(row) == QLatin1String("*"))
                statusOf.remove(row);
            break;
        case K::Lost:
            lostRows << row;
            break;
        case K::Written:
            writtenRows << row;
            break;
        case K::Deferred:
            deferredRows << row;
            deferralReplies << e.text;
            break;
        case K::Unconfirmed:
            shared->taken.remove(e.recipient);
            unconfirmedRows << row;
            if (row >= 0)
                statusOf[row] = QStringLiteral("Unconfirmed");
            break;
        case K::Connected:
            ++connected;
            break;
        case K::Status:
            statusLines.append({e.text, e.statusKind});
            break;
        case K::Log: {
            QString t = e.text;
            if (t.endsWith(QLatin1Char('\n')))
                t.chop(1);
            logLines << t;
            logConnections << e.connection;
            break;
        }
        case K::Progress:
            progress.append({e.value, e.maximum});
            break;
        case K::Dropped:
            ++drops;
            break;
        case K::GaveUp:
            ++gaveUp;
            break;
        case K::Finished:
            ++finished;
            break;
        case K::CertificateRefused:
            if (e.certificate)
                certificates << *e.certificate;
            break;
        }
    }

    [[nodiscard]] QList<int> rowsWithStatus(const QString &status) const
    {
        QList<int> rows;
        for (auto it = statusOf.cbegin(); it != statusOf.cend(); ++it) {
            if (it.value() == status)
                rows << it.key();
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    [[nodiscard]] bool logged(const QString &line) const { return logLines.contains(line); }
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
