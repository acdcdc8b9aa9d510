#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <memory>

namespace qvl {

class RecipientTable;

// What a delivery run learns about its recipients, written down as it
// happens beside the document's data, so that a run that dies (killed, out
// of power) loses nothing it knew: reopening the document restores every
// status the file does not hold yet, and a message whose end was written
// without a recorded answer comes back "Unconfirmed" instead of unsent, so
// nobody gets it twice without the user choosing so.
//
// Rows are named by their position among the document's recipient rows
// (detail rows are never saved) together with their address. A row id does
// not outlive the process, and neither alone is enough: the file on disk may
// be older than the table the run worked on (rows added or sorted since the
// last save), and an address may appear twice. A record applies to the row
// at its position when that row has its address; otherwise to the one row
// holding the address, when exactly one does; otherwise to nothing.
//
// Records reach the file in batches: at most kFlushMs after they are
// made, or at once through flush(). The run flushes before it writes the end
// of a message, so a crash can leave at most the message in flight of each
// connection without its answer.
class StatusJournal
{
public:
    enum class Mark : char {
        Written = 'W', // the end of its message is being written
        Sent = 'S',
        Failed = 'F',
        Unconfirmed = 'U', // its answer never came
        Unsent = 'N',      // a temporary refusal, or the user chose to send again
    };
    static constexpr int kFlushMs = 100;

    // The journal of the document at `documentPath`, in `folder` (created
    // owner-only when missing).
    StatusJournal(const QString &folder, const QString &documentPath);
    ~StatusJournal();
    StatusJournal(const StatusJournal &) = delete;
    StatusJournal &operator=(const StatusJournal &) = delete;

    // `position`: the row's place among the recipient rows, from 0.
    void append(Mark mark, int position, QStringView address);
    // Writes what is waiting; false when the file cannot be written.
    bool flush();
    [[nodiscard]] QString path() const { return m_path; }

    // Where the journal of a document lives; empty without a folder or a
    // document file.
    [[nodiscard]] static QString pathFor(const QString &folder, const QString &documentPath);

    struct Restored
    {
        int rows = 0;        // rows whose status changed
        int unconfirmed = 0; // ... of which now "Unconfirmed"
        int unmatched = 0;   // records that fit no row
    };
    // Applies the records written after `fileModified` to the table.
    static Restored restore(RecipientTable &table, const QString &folder, const QString &documentPath,
                            const QDateTime &fileModified);
    // The statuses are in the document's file now: the journal goes.
    static void discard(const QString &folder, const QString &documentPath);

    // The status line after a restore ("" when nothing was restored).
    [[nodiscard]] static QString restoredText(const Restored &r);

private:
    bool open();

    QString m_folder;
    QString m_documentPath;
    QString m_path;
    int m_fd = -1;
    bool m_failed = false;
    QByteArray m_pending;
    QTimer m_timer;
};

} // namespace qvl
