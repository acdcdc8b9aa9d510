#include "lists/DelimitedText.h"
#include "lists/RecordPipe.h"
#include "lists/RowMaker.h"
#include "platform/Fault.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

using namespace qvl;
namespace C = RecipientColumn;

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
    void faultOfTheReaderIsThrownAfterItsRecords_data()
    {
        QTest::addColumn<bool>("making");
        QTest::newRow("records") << false;
        QTest::newRow("rows made too") << true;
    }

    void faultOfTheReaderIsThrownAfterItsRecords()
    {
        QFETCH(bool, making);
        int given = 0;
        RowMaker::Settings settings;
        settings.order = QStringLiteral("4\t");
        RowMaker maker(settings);
        RecordPipe pipe(
            [&given](QString &line) {
                if (given == 1000)
                    throwFault(FaultKind::OutOfBounds, QStringLiteral("read"));
                line = QStringLiteral("r%1@example.jp").arg(given++);
                return true;
            },
            [] { return qint64(0); }, false, making ? &maker : nullptr);
        QStringView record;
        int records = 0;
        bool thrown = false;
        try {
            for (RecordPipe::Next got; (got = pipe.next(record)) != RecordPipe::Next::End;) {
                if (got != RecordPipe::Next::Record)
                    continue;
                const QString expected = QStringLiteral("r%1@example.jp").arg(records++);
                if (making)
                    QCOMPARE(pipe.made().address(pipe.madeIndex()).toString(), expected);
                else
                    QCOMPARE(record.toString(), expected);
            }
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

    // Rows made on the reading thread are the rows the same maker makes on
    // one thread, and those of earlier batches stay readable (the importer
    // holds views of them) until they are given back; batches given back
    // are filled again.
    void madeRowsAsOnOneThreadAndHeldUntilReleased()
    {
        Lines lines;
        for (int i = 0; i < 3000; ++i) {
            if (i % 7 == 3)
                lines.lines << QStringLiteral("no address on this line %1").arg(i);
            else if (i % 11 == 5)
                lines.lines << QStringLiteral("\"yamada, [%1]\",taro,\"Ex \"\"Co\"\"\",bad %1@example.jp,t1").arg(i);
            else
                lines.lines << QStringLiteral("\"yamada %1\",taro,\"漢字〜😀, Inc.\",User%1@Example.jp,%2").arg(i).arg(
                    QString(i % 40, u'x'));
        }
        RowMaker::Settings settings;
        settings.order = QStringLiteral("1\t2\t3\t4\t5\t");
        settings.titleCase = true;
        settings.skipFirstRecord = true;

        struct Row
        {
            MadeRow::Kind kind;
            QList<QString> cells;
            QString key;
            bool operator==(const Row &) const = default;
        };
        const auto rowOf = [](const MadeRows &made, std::size_t i) {
            const RecipientRecordView v = made.view(i);
            Row r{made.at(i).kind, {}, made.key(i).folded.toString()};
            for (const QStringView &c : v.cells)
                r.cells << c.toString();
            return r;
        };
        QList<Row> expected;
        {
            RowMaker maker(settings);
            MadeRows made;
            DelimitedText::CsvRecords records(lines.lines);
            QString record;
            while (!records.atEnd()) {
                records.next(record);
                maker.make(record, made, records.separators());
            }
            for (std::size_t i = 0; i < made.size(); ++i)
                expected << rowOf(made, i);
        }
        QCOMPARE(expected.size(), 3000);
        QCOMPARE(expected.at(0).kind, MadeRow::Kind::None);
        QCOMPARE(expected.at(3).kind, MadeRow::Kind::BadLine);
        QCOMPARE(expected.at(5).cells.at(C::Surname), QStringLiteral("Yamada,  5")); // cleaned, title case
        QCOMPARE(expected.at(5).cells.at(C::Address), QStringLiteral("bad 5@example.jp"));
        QCOMPARE(expected.at(1).key, QStringLiteral("user1@example.jp"));

        RowMaker maker(settings);
        RecordPipe pipe(lines.source(), [&lines] { return lines.consumed(); }, true, &maker);
        // Views of every row, read only once the whole file went through.
        std::vector<std::pair<const MadeRows *, std::size_t>> held;
        QStringView record;
        for (RecordPipe::Next got; (got = pipe.next(record)) != RecordPipe::Next::End;) {
            if (got == RecordPipe::Next::Record)
                held.emplace_back(&pipe.made(), pipe.madeIndex());
        }
        QCOMPARE(qsizetype(held.size()), expected.size());
        QVERIFY(held.front().first != held.back().first); // several batches
        for (std::size_t i = 0; i < held.size(); ++i)
            QCOMPARE(rowOf(*held[i].first, held[i].second), expected.at(qsizetype(i)));
        pipe.releaseMade();
        const Row last = rowOf(*held.back().first, held.back().second); // the current batch stays
        QCOMPARE(last, expected.last());
    }

    // Dropping the pipe part way (a cancel) stops a reader that has filled
    // every batch it may, and one still reading, without waiting for the
    // end of the file.
    // A comma record's fields found from the reader's separators make the
    // same rows as the record split again at its tabs: for field orders that
    // map tags to fields past a short record's end, repeat or skip fields,
    // and records with empty fields, quoted tabs and commas, and a single
    // field.
    void rowsFromSeparatorsAsFromSplitting()
    {
        QStringList orders = {DelimitedText::DefaultImportOrder(), QStringLiteral("4\t1\t2\t3\t")};
        QString scrambled;
        for (int i = 0; i < 30; ++i)
            scrambled += QString::number((i * 7 + 3) % 27) + u'\t';
        orders << scrambled;
        const QStringList lines = {
            QStringLiteral("\"Yamada, Taro\",taro,\"Ex\tCo\",u1@example.jp,a,b,,d"),
            QStringLiteral("a@example.jp"),
            QStringLiteral("s,g,c,u2@example.jp,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25"),
            QStringLiteral(",,,u3@example.jp,,,,"),
            QStringLiteral("\"  quoted , value\" , x ,u4@example.jp , \"t\"\"1\""),
            QStringLiteral("no address here,at all"),
        };
        for (const QString &order : orders) {
            for (const bool automatic : {false, true}) {
                RowMaker::Settings settings;
                settings.order = order;
                settings.automatic = automatic;
                settings.titleCase = true;
                RowMaker bySeparators(settings);
                RowMaker bySplitting(settings);
                MadeRows fromSeparators;
                MadeRows fromSplitting;
                DelimitedText::CsvRecords records(lines);
                QString record;
                while (!records.atEnd()) {
                    records.next(record);
                    QVERIFY(records.separators());
                    bySeparators.make(record, fromSeparators, records.separators());
                    bySplitting.make(record, fromSplitting, nullptr);
                }
                QCOMPARE(fromSeparators.size(), std::size_t(lines.size()));
                QCOMPARE(fromSplitting.size(), fromSeparators.size());
                for (std::size_t i = 0; i < fromSeparators.size(); ++i) {
                    QCOMPARE(fromSeparators.at(i).kind, fromSplitting.at(i).kind);
                    const RecipientRecordView a = fromSeparators.view(i);
                    const RecipientRecordView b = fromSplitting.view(i);
                    for (std::size_t c = 0; c < a.cells.size(); ++c)
                        QCOMPARE(a.cells[c].toString(), b.cells[c].toString());
                    QCOMPARE(fromSeparators.key(i).folded.toString(), fromSplitting.key(i).folded.toString());
                }
                // The default order's tags are the record's fields 5 on.
                if (order == orders.front() && !automatic) {
                    const RecipientRecordView full = fromSeparators.view(2);
                    QCOMPARE(full.cells[std::size_t(C::forTag(1))].toString(), QStringLiteral("1"));
                    QCOMPARE(full.cells[std::size_t(C::forTag(20))].toString(), QStringLiteral("20"));
                    QCOMPARE(fromSeparators.view(0).cells[std::size_t(C::forTag(3))].toString(), QString());
                    QCOMPARE(fromSeparators.view(0).cells[std::size_t(C::forTag(4))].toString(), QStringLiteral("d"));
                }
            }
        }
    }

    void droppedPipeStopsItsReader()
    {
        RowMaker maker({});
        for (const int taken : {0, 5, 5000, -1, -5, -5000}) { // negative: rows made too
            QElapsedTimer clock;
            clock.start();
            {
                RecordPipe pipe(
                    [](QString &line) {
                        line = QStringLiteral("endless,line,of,a,file@example.jp");
                        return true;
                    },
                    [] { return qint64(0); }, true, taken < 0 ? &maker : nullptr);
                QStringView record;
                for (int i = 0; i < std::abs(taken);)
                    if (pipe.next(record) == RecordPipe::Next::Record)
                        ++i;
            }
            QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(taken)));
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordPipe)
#include "tst_recordpipe.moc"
