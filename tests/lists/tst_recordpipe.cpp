#include "lists/DelimitedText.h"
#include "lists/RecordPipe.h"
#include "platform/Fault.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qvl;

// The records of a delimited file, read on a thread of their own: they must
// arrive exactly as the same reading on one thread gives them (in order,
// with how far into the file each ends and the unclosed-quote report), and
// the pipe must stop cleanly whatever the reader is doing.
class TestRecordPipe : public QObject
{
    Q_OBJECT

    // Lines given one at a time; "consumed" counts ten bytes a line.
    struct Lines
    {
        QStringList lines;
        qsizetype next = 0;
        RecordPipe::LineSource source()
        {
            return [this](QString &line) {
                if (next >= lines.size())
                    return false;
                line = lines.at(next++);
                return true;
            };
        }
        [[nodiscard]] qint64 consumed() const { return qint64(next) * 10; }
    };

    struct Record
    {
        QString text;
        qint64 consumed;
        bool unclosed;
        QString unclosedLine;
        bool operator==(const Record &) const = default;
    };

    static QList<Record> readAll(RecordPipe &pipe)
    {
        QList<Record> out;
        QStringView record;
        for (RecordPipe::Next got; (got = pipe.next(record)) != RecordPipe::Next::End;) {
            if (got == RecordPipe::Next::Wait)
                continue;
            out.append({record.toString(), pipe.consumed(), pipe.lastWasUnclosed(),
                        pipe.lastWasUnclosed() ? pipe.unclosedLine() : QString()});
        }
        return out;
    }

private slots:
    // Several batches of comma records, with a quoted value over two lines,
    // a doubled quote, kanji and emoji, empty lines and a quote that never
    // closes (its line stands alone, the lines after it are read again).
    void commaRecordsAsOnOneThread()
    {
        QStringList lines;
        for (int i = 0; i < 1500; ++i) {
            if (i == 300)
                lines << QStringLiteral("\"two") << QStringLiteral("lines, here\",b@example.com");
            if (i == 700) {
                // Open for more lines than a record may span.
                lines << QStringLiteral("\"never closed,x@example.com");
                for (int k = 0; k < DelimitedText::CsvRecords::kMaxRecordLines + 20; ++k)
                    lines << QStringLiteral("plain%1,p%1@example.com").arg(k);
            }
            if (i % 97 == 0)
                lines << QString();
            lines << QStringLiteral("\"Say \"\"hi\"\" %1\",\u5C71\u7530\u301C\U0001F600,user%1@example.com,tag").arg(i);
        }
        Lines reference{lines};
        DelimitedText::CsvRecords records(reference.source());
        QList<Record> expected;
        while (!records.atEnd()) {
            const QString r = records.next();
            expected.append({r, reference.consumed(), records.lastWasUnclosed(),
                             records.lastWasUnclosed() ? records.unclosedLine() : QString()});
        }
        QVERIFY(std::count_if(expected.begin(), expected.end(), [](const Record &r) { return r.unclosed; }) == 1);

        Lines piped{lines};
        RecordPipe pipe(piped.source(), [&piped] { return piped.consumed(); }, true);
        const QList<Record> got = readAll(pipe);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (!(got.at(i) == expected.at(i)))
                QFAIL(qPrintable(QStringLiteral("record %1: \"%2\" %3, expected \"%4\" %5")
                                     .arg(i)
                                     .arg(got.at(i).text)
                                     .arg(got.at(i).consumed)
                                     .arg(expected.at(i).text)
                                     .arg(expected.at(i).consumed)));
        }
    }

    // Other delimiters: every line is a record, as it stands.
    void linesPassAsTheyAre()
    {
        Lines piped{{QStringLiteral("a\tb\t\"c"), QString(), QStringLiteral("x,y")}};
        RecordPipe pipe(piped.source(), [&piped] { return piped.consumed(); }, false);
        const QList<Record> got = readAll(pipe);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(0).text, QStringLiteral("a\tb\t\"c"));
        QCOMPARE(got.at(1).text, QString());
        QCOMPARE(got.at(2).text, QStringLiteral("x,y"));
        QCOMPARE(got.at(2).consumed, 30);
    }

    // A fault while reading reaches the window's thread after the records
    // read before it.
    void faultOfTheReaderIsThrownAfterItsRecords()
    {
        int given = 0;
        RecordPipe pipe(
            [&given](QString &line) {
                if (given == 1000)
                    throwFault(FaultKind::OutOfBounds, QStringLiteral("read"));
                line = QStringLiteral("r%1").arg(given++);
                return true;
            },
            [] { return qint64(0); }, false);
        QStringView record;
        int records = 0;
        bool thrown = false;
        try {
            for (RecordPipe::Next got; (got = pipe.next(record)) != RecordPipe::Next::End;)
                if (got == RecordPipe::Next::Record)
                    QCOMPARE(record.toString(), QStringLiteral("r%1").arg(records++));
        } catch (const Fault &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(records, 1000);
    }

    // A reader slower than its taker: the taker is told to wait (and gives
    // the window its turns) instead of blocking.
    void slowReaderMeansWait()
    {
        std::atomic<bool> release{false};
        int given = 0;
        RecordPipe pipe(
            [&](QString &line) {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (given == 3)
                    return false;
                line = QString::number(given++);
                return true;
            },
            [] { return qint64(0); }, false);
        QStringView record;
        QCOMPARE(pipe.next(record), RecordPipe::Next::Wait);
        release = true;
        const QList<Record> got = readAll(pipe);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(2).text, QStringLiteral("2"));
    }

    // Dropping the pipe part way (a cancel) stops a reader that has filled
    // every batch it may, and one still reading, without waiting for the
    // end of the file.
    void droppedPipeStopsItsReader()
    {
        for (const int taken : {0, 5, 5000}) {
            QElapsedTimer clock;
            clock.start();
            {
                RecordPipe pipe(
                    [](QString &line) {
                        line = QStringLiteral("endless,line,of,a,file");
                        return true;
                    },
                    [] { return qint64(0); }, true);
                QStringView record;
                for (int i = 0; i < taken;)
                    if (pipe.next(record) == RecordPipe::Next::Record)
                        ++i;
            }
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(taken)));
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordPipe)
#include "tst_recordpipe.moc"
