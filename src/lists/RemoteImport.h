#pragma once

#include "document/RecipientTypes.h"
#include "lists/ListActivity.h"
#include "lists/RemoteQuery.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

QT_FORWARD_DECLARE_CLASS(QEventLoop)

namespace qvl {

class MailingDocument;

// Remote_mySQLConnect and Remote_postgreSQLConnect: runs the query of the
// remote database import and fills the window's recipient table with its
// rows. Result column i goes to the destination the field order gives it
// (1 surname, 2 given name, 3 company, 4 address, 5 to 24 the tags); a row
// is added when its address is valid and, with the duplicate check, not yet
// in the table. Refused rows are skipped without a report.
//
// run() returns when the query has ended; meanwhile the event loop runs
// (the rows arrive through it in batches, and are added a slice of time per
// turn of the loop), so the window repaints and the cancel keys are seen.
class RemoteImport : public QObject
{
    Q_OBJECT

public:
    RemoteImport(MailingDocument &document, ListActivity *activity = nullptr, QObject *parent = nullptr);
    ~RemoteImport() override;

    struct Result
    {
        RemoteQuery::Outcome outcome = RemoteQuery::Outcome::Done;
        QString message;  // the server's text for a failure
        int received = 0; // rows of the result
        int accepted = 0; // rows added to the table
        bool held = false;
        // Whether the query ran: true also after a cancel during the rows.
        [[nodiscard]] bool ran() const
        {
            return outcome == RemoteQuery::Outcome::Done || outcome == RemoteQuery::Outcome::Cancelled;
        }
    };

    // `order`: ImportationOrder; `duplicateCheck`: CK_CheckForDuplicates.
    Result run(const RemoteQuery::Request &request, const QString &order, bool duplicateCheck);
    // The cancel keys: the rows read so far stay.
    void cancel();
    [[nodiscard]] bool isRunning() const { return m_running; }

    // Called after every 25 accepted rows with the accepted count.
    std::function<void(int accepted)> progress;

    // The longest time the event loop waited for the import in the last
    // run (a slice of rows being added), in milliseconds.
    [[nodiscard]] qint64 longestBatchMs() const { return m_longestBatch; }

    // Time spent adding rows per turn of the event loop: the rest of the
    // rows waits for the next turn.
    static constexpr int kSliceMs = 8;

    // "受信者をインポート中..."
    [[nodiscard]] static QString importingText() { return QStringLiteral("受信者をインポート中..."); }
    // The failure texts: the client's own message for a connection, and
    // "SQL Query error." (the server's reason on a line of its own) for a
    // query.
    [[nodiscard]] static QString queryErrorText(const QString &serverMessage);

private:
    void queueRows(const RemoteRows &rows);
    void postDrain();
    // Adds queued rows until the slice's time is used.
    void drain();
    void dropFirstBatch();
    // Rows [first, end) of a batch into the table, as one insertion.
    void takeRows(const RemoteRows &rows, qsizetype first, qsizetype end);

    MailingDocument &m_doc;
    ListActivity m_silent;
    ListActivity *m_activity;
    RemoteQuery m_query;
    QList<int> m_order;
    // Batches received and not yet added, and the next row of the first.
    QList<RemoteRows> m_queue;
    qsizetype m_nextRow = 0;
    // Rows per insertion, adjusted so that one takes a few milliseconds.
    qsizetype m_chunkRows = 256;
    bool m_drainPosted = false;
    // The query has ended: the run ends once the queue is empty.
    bool m_finished = false;
    QEventLoop *m_loop = nullptr;
    // Kept between insertions: its room is reused.
    std::vector<RecipientRecordView> m_views;
    bool m_duplicateCheck = true;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_connected = false;
    bool m_refused = false;
    int m_received = 0;
    int m_accepted = 0;
    qint64 m_longestBatch = 0;
};

} // namespace qvl
