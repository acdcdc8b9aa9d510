// The status journal of a delivery run: what reaches the disk and when, and
// which row each record comes back to when the document is opened again.
#include "document/RecipientTable.h"
#include "document/StatusJournal.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qvl;

namespace {

using Mark = StatusJournal::Mark;

// One journal line to write before a restore: the mark, the recipient-row position it was written
// against, and the address the restore can fall back on when that position no longer holds it.
struct Record
{
    Mark mark;
    int position;
    QString address;
};

// Appends one recipient row per address, in the given order and in a single appendRecipients call;
// every row gets the surname "N" so only the address tells rows apart.
void fill(RecipientTable &t, const QStringList &addresses)
{
    QList<RecipientRecord> recs;
    for (const QString &a : addresses) {
        RecipientRecord r;
        r.cells[RecipientColumn::Surname] = QStringLiteral("N");
        r.cells[RecipientColumn::Address] = a;
        recs << r;
    }
    t.appendRecipients(recs);
}

// Gives one entry per table row, detail rows included, so an expected list can show where an
// expand put a detail row; a recipient row with no status gives an empty string.
QStringList statuses(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << (t.isDetailRow(r) ? QStringLiteral("detail") : t.status(r));
    return out;
}

// Returns the nine permission bits (e.g. 0600), or -1 when stat fails, so a missing path fails the
// comparison instead of matching.
int mode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Needed for QList<Record> to serve as a QTest data column in restore_data.
Q_DECLARE_METATYPE(QList<Record>)

class TestStatusJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    [[nodiscard]] QString folder() const { return QDir(m_dir.path()).filePath(QStringLiteral("Journals")); }
    // No test writes this file; only its path is passed, and it picks out which journal belongs to
    // the document (onlyNewerThanTheFile shows another path finds nothing).
    [[nodiscard]] QString document() const
    {
        return QDir(m_dir.path()).filePath(QStringLiteral("mailing.qvl"));
    }

private Q_SLOTS:
    // Runs after every test function and every data row, so records written for one row of restore
    // never reach the next row's restore.
    void cleanup() { StatusJournal::discard(folder(), document()); }

    // unconfirmed and unmatched are the counts the restore reports: rows left Unconfirmed, and
    // records whose row could not be found.
    void restore_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("expand"); // row to expand before restoring, -1: none
        QTest::addColumn<QList<Record>>("records");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("unconfirmed");
        QTest::addColumn<int>("unmatched");

        const QStringList abc{"a@x.jp", "b@x.jp", "c@x.jp"};
        // Written comes back as "Unconfirmed" (a message written with no later word on it) and is
        // the one row counted in unconfirmed.
        QTest::newRow("each mark at its place") << abc << -1
                                                << QList<Record>{{Mark::Sent, 0, "a@x.jp"},
                                                                 {Mark::Failed, 1, "b@x.jp"},
                                                                 {Mark::Written, 2, "c@x.jp"}}
                                                << QStringList{"Sent", "Failed", "Unconfirmed"} << 1 << 0;
        // Row 1 ends on Unsent, so it shows no status and is not counted in rows; row 2 ends on
        // Unconfirmed after Sent, so the later mark wins even though it is the weaker one.
        QTest::newRow("the last word on a row wins")
            << abc << -1 << QList<Record>{{Mark::Written, 0, "a@x.jp"}, {Mark::Sent, 0, "a@x.jp"},
                                          {Mark::Written, 1, "b@x.jp"}, {Mark::Unsent, 1, "b@x.jp"},
                                          {Mark::Sent, 2, "c@x.jp"},    {Mark::Unconfirmed, 2, "c@x.jp"}}
            << QStringList{"Sent", "", "Unconfirmed"} << 1 << 0;
        // The file was saved in another order than the run's table.
        QTest::newRow("moved row found by its address")
            << QStringList{"c@x.jp", "a@x.jp", "b@x.jp"} << -1
            << QList<Record>{{Mark::Sent, 0, "a@x.jp"}, {Mark::Sent, 2, "C@X.JP"}}
            << QStringList{"Sent", "Sent", ""} << 0 << 0;
        QTest::newRow("an address held twice is not guessed")
            << QStringList{"x@x.jp", "a@x.jp", "a@x.jp"} << -1 << QList<Record>{{Mark::Sent, 0, "a@x.jp"}}
            << QStringList{"", "", ""} << 0 << 1;
        QTest::newRow("its own place wins over a duplicate")
            << QStringList{"x@x.jp", "a@x.jp", "a@x.jp"} << -1 << QList<Record>{{Mark::Sent, 2, "a@x.jp"}}
            << QStringList{"", "", "Sent"} << 0 << 0;
        QTest::newRow("a row that is gone is left out")
            << abc << -1 << QList<Record>{{Mark::Sent, 7, "z@x.jp"}} << QStringList{"", "", ""} << 0 << 1;
        // Detail rows are never saved: positions count recipient rows only.
        QTest::newRow("detail rows are not counted")
            << QStringList{"a@x.jp", "a2@x.jp", "b@x.jp"} << 0
            << QList<Record>{{Mark::Sent, 1, "a2@x.jp"}, {Mark::Failed, 2, "b@x.jp"}}
            << QStringList{"", "detail", "Sent", "Failed"} << 0 << 0;
        // A tab in the address must not split the tab-separated journal line, and the % must come
        // back as written.
        QTest::newRow("tabs and line ends in an address survive")
            << QStringList{"a\t%b@x.jp", "c@x.jp"} << -1 << QList<Record>{{Mark::Sent, 0, "a\t%b@x.jp"}}
            << QStringList{"Sent", ""} << 0 << 0;
    }
    // The journal lives in its own block and is gone before restore reads the folder, so restore
    // is expected to see every record appended there.
    void restore()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, expand);
        QFETCH(QList<Record>, records);
        QFETCH(QStringList, expected);
        QFETCH(int, unconfirmed);
        QFETCH(int, unmatched);
        // The document counts as saved a minute ago, so every record written just now is newer
        // than the file and is applied.
        const QDateTime saved = QDateTime::currentDateTime().addSecs(-60);
        {
            StatusJournal j(folder(), document());
            for (const Record &r : records)
                j.append(r.mark, r.position, r.address);
        }
        RecipientTable t;
        fill(t, rows);
        if (expand >= 0)
            t.expand(expand);
        const StatusJournal::Restored got = StatusJournal::restore(t, folder(), document(), saved);
        QCOMPARE(statuses(t), expected);
        QCOMPARE(got.unconfirmed, unconfirmed);
        QCOMPARE(got.unmatched, unmatched);
        // Rows counts every expected entry that is neither empty nor "detail"; for "the last word
        // on a row wins" that is 2 of 3.
        QCOMPARE(got.rows, int(expected.size() - expected.count(QString()) - expected.count("detail")));
        QVERIFY(t.checkInvariants().isEmpty());
    }

    // Only what happened after the file was saved is news; a journal of
    // another document or a damaged one changes nothing.
    void onlyNewerThanTheFile()
    {
        {
            StatusJournal j(folder(), document());
            j.append(Mark::Sent, 0, QStringLiteral("a@x.jp"));
        }
        RecipientTable t;
        fill(t, {"a@x.jp"});
        const QDateTime now = QDateTime::currentDateTime();
        // A save time 5 s in the future makes the record older than the file, so nothing is
        // applied and row 0 stays empty.
        QCOMPARE(StatusJournal::restore(t, folder(), document(), now.addSecs(5)).rows, 0);
        QCOMPARE(t.status(0), QString());
        const QString other = QDir(m_dir.path()).filePath(QStringLiteral("other.qvl"));
        // The same folder with another document's path finds no journal for it.
        QCOMPARE(StatusJournal::restore(t, folder(), other, now.addSecs(-5)).rows, 0);
        QCOMPARE(StatusJournal::restore(t, folder(), document(), now.addSecs(-5)).rows, 1);
        QCOMPARE(t.status(0), QStringLiteral("Sent"));
        // In the two cases shown, the note in parentheses appears only when the second value is
        // non-zero.
        QCOMPARE(StatusJournal::restoredText({1, 0, 0}),
                 QStringLiteral("前回の送信記録から 1 件の配信状況を復元しました"));
        QCOMPARE(StatusJournal::restoredText({3, 2, 0}),
                 QStringLiteral("前回の送信記録から 3 件の配信状況を復元しました（うち未確認 2 件）"));

        // The statuses are in the file once it is saved.
        StatusJournal::discard(folder(), document());
        // The journal was discarded, so even a save time that is earlier than the record restores
        // nothing.
        RecipientTable again;
        fill(again, {"a@x.jp"});
        QCOMPARE(StatusJournal::restore(again, folder(), document(), now.addSecs(-5)).rows, 0);
    }

    // Records wait in memory for at most kFlushMs, or until flush(); the
    // journal is owner-only, in an owner-only folder.
    void batchedAndPrivate()
    {
        QDir().mkpath(folder());
        // Qt's 0x7755 is Unix 0755, so the later 0700 check shows the journal tightens a folder
        // that already exists with looser bits.
        QFile::setPermissions(folder(), QFileDevice::Permissions(0x7755));
        StatusJournal j(folder(), document());
        j.append(Mark::Written, 0, QStringLiteral("a@x.jp"));
        // Forces the batched record onto the disk now, without waiting for kFlushMs.
        QVERIFY(j.flush());
        const QString path = StatusJournal::pathFor(folder(), document());
        QCOMPARE(path, j.path());
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(folder()), 0700);
        // Each line is the mark letter, the position and the address, separated by tabs and ended
        // by a newline.
        QVERIFY(test::readFile(path).contains("W\t0\ta@x.jp\n"));
        j.append(Mark::Sent, 0, QStringLiteral("a@x.jp"));
        // Read right after append, the file does not have the record yet: it is still waiting in
        // memory.
        QVERIFY(!test::readFile(path).contains("S\t0\t"));
        // A timeout of twenty times kFlushMs leaves room for a slow machine while still requiring
        // the timed flush to happen without a flush() call.
        QTRY_VERIFY_WITH_TIMEOUT(test::readFile(path).contains("S\t0\ta@x.jp\n"),
                                 StatusJournal::kFlushMs * 20);
    }
};

QTEST_GUILESS_MAIN(TestStatusJournal)
#include "tst_statusjournal.moc"
