/*
 * Exercises the text import pipeline: DelimitedText turns comma lines into tab records (CsvRecords
 * also joins quoted values over lines and reports separators), title-cases and cleans names,
 * ImportGuess picks delimiters and header destinations, and ListImporter brings files or text into
 * a MailingDocument's RecipientTable. Importers return an error report of "address\treason\n"
 * lines and leave a lastReport with counts, encoding and cancel, hold and unreadable flags.
 * RecordingActivity takes the status line, progress bar and turns, so tests can cancel or hold the
 * table mid-import. Several tests read the same file in slices of varying size and in several
 * encodings, and require identical rows, errors and lines; the last tests cover ListExporter and
 * ImportErrorList.
 */
#include "app/Preferences.h"
#include "document/MailParsing.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/ImportErrorList.h"
#include "lists/ImportGuess.h"
#include "lists/ImportMapping.h"
#include "lists/ImportText.h"
#include "lists/ListExporter.h"
#include "lists/ListImporter.h"
#include "platform/Charset.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// One to `maxLines` lines of fewer than `maxLength` units drawn from
// `alphabet` (an emoji's halves may come alone).
QStringList randomLines(QRandomGenerator &random, const QString &alphabet, int maxLines, int maxLength)
{
    QStringList lines;
    // bounded(1, maxLines + 1) excludes its upper end, so each call yields 1 to maxLines lines.
    for (int l = int(random.bounded(1, maxLines + 1)); l > 0; --l) {
        QString line;
        // Lengths run from 0 to maxLength - 1 units, so empty lines occur too.
        for (int c = int(random.bounded(maxLength)); c > 0; --c)
            line += alphabet.at(random.bounded(alphabet.size()));
        lines << line;
    }
    return lines;
}

// Records what the importer shows and cancels on request.
class RecordingActivity final : public ListActivity
{
public:
    // Every status text in order; tests look at the last one for the final outcome.
    QStringList statuses;
    int turns = 0;
    // Counted from 1; the default of -1 never matches, so nothing is cancelled unless a test sets
    // it.
    int cancelAtTurn = -1; // the turn at which the user presses the cancel keys
    // A value of 0 never matches either, since turns is at least 1 after the increment; such tests
    // hold the table themselves beforehand.
    int holdAtTurn = -1;   // the turn at which a delivery run takes `table`
    RecipientTable *table = nullptr;
    bool barShown = false, barHidden = false;
    void showStatus(const QString &text, int) override { statuses.append(text); }
    void showProgress(int) override { barShown = true; }
    void hideProgress() override { barHidden = true; }
    // Returning false is the cancel request; the hold is applied before that answer, on the same
    // turn.
    bool giveTurn() override
    {
        if (++turns == holdAtTurn && table)
            table->setHeldByRun(true);
        return turns != cancelAtTurn;
    }
};

// Skips detail rows, so only recipient rows count; expanded rows would otherwise add cells to the
// list.
QStringList addresses(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        if (!t.isDetailRow(r))
            out.append(t.cell(r, C::Address));
    return out;
}

void addRow(RecipientTable &t, const QString &surname, const QString &address, bool checked = true)
{
    RecipientRecord r;
    r.cells[C::Surname] = surname;
    r.cells[C::Address] = address;
    r.checked = checked;
    t.appendRecipients({r});
}

} // namespace

class TestTextImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // What the window would pass: set up by init().
    Preferences m_prefs;

    // Writes a fixture into the temporary directory and returns its path; a short or failed write
    // stops the whole test run.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

private Q_SLOTS:
    // Runs before each test function and restores fixed preferences: no title case, duplicate
    // check on, name extraction on, error report on; tests that change m_prefs affect only
    // themselves.
    void init()
    {
        Preferences &p = m_prefs;
        p = Preferences{};
        p.Prefs_Recipients_Titlecase = 0;
        p.Prefs_Recipients_DupCheck = 1;
        p.Prefs_ExtractRecipientName = 1;
        p.Prefs_CreateErrorReport = 1;
    }

    // Commas become tabs outside quotes; a tab inside a value becomes a blank, a quote after
    // blanks still opens a value (the blank stays), and a stray quote mid-value is dropped.
    void csvToTab_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a,b,c" << "a\tb\tc";
        QTest::newRow("quoted comma in surname") << "\"Smith, John\",john@example.com"
                                                 << "Smith, John\tjohn@example.com";
        QTest::newRow("tab in a value") << "a\tb,c" << "a b\tc";
        QTest::newRow("quoted plain values") << "\"a\",\"b\"" << "a\tb";
        QTest::newRow("empty fields") << ",,x" << "\t\tx";
        QTest::newRow("blank before quote") << "x, \"b,c\",d" << "x\t b,c\td";
        QTest::newRow("stray quote mid value") << "ab\"c,d" << "abc\td";
        // Runs longer than the eight units the reader scans at a time.
        QTest::newRow("long quoted values")
            << "\"Yamada Taro, Jr.\",taro.yamada@example.com,\"Example\tInc.\",tag one two three"
            << "Yamada Taro, Jr.\ttaro.yamada@example.com\tExample Inc.\ttag one two three";
        QTest::newRow("long runs with blanks and stray quotes")
            << "   \"blanks before a quote\",0123456789abcdef\"dropped\"quotes,last"
            << "   blanks before a quote\t0123456789abcdefdroppedquotes\tlast";
        QTest::newRow("kanji, wave dash, emoji")
            << QStringLiteral("\"\u5C71\u7530 \u592A\u90CE\u301C\",yamada@example.jp,\"\U0001F600 emoji, here\",x")
            << QStringLiteral("\u5C71\u7530 \u592A\u90CE\u301C\tyamada@example.jp\t\U0001F600 emoji, here\tx");
    }
    void csvToTab()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // Text_csvToTab is the per-line rule; CsvRecords must give the same result on a lone line
        // without doubled quotes or line breaks.
        QCOMPARE(DelimitedText::Text_csvToTab(line), expected);
        // Lines without doubled quotes or line breaks read the same way as
        // records.
        const QStringList lines{line};
        DelimitedText::CsvRecords records(lines);
        QCOMPARE(records.next(), expected);
        // One line gives one record.
        QVERIFY(records.atEnd());
    }

    // Where title case first changes a name: names of ASCII are scanned
    // eight units at a time, so a word may start on either side of a
    // block's edge.
    void titleCaseScan_data()
    {
        // `first` is the index of the first unit title case changes, or -1 when it changes
        // nothing; e.g. "Abcdefgh ijklmnop" first changes at 9, the "i" after the blank.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("titled");
        QTest::newRow("first letter") << "abcdefgh ijklmnop" << 0 << "Abcdefgh Ijklmnop";
        QTest::newRow("second block") << "Abcdefgh ijklmnop" << 9 << "Abcdefgh Ijklmnop";
        QTest::newRow("blank ends a block") << "Abcdefg ijklmnop" << 8 << "Abcdefg Ijklmnop";
        QTest::newRow("tab ends a block") << "Abcdefg\tijk" << 8 << "Abcdefg\tIjk";
        QTest::newRow("carriage return") << "Abcdefg\rijk" << 8 << "Abcdefg\rIjk";
        QTest::newRow("vertical tab") << "Abcdefgh\u000Bijk" << 9 << "Abcdefgh\u000BIjk";
        QTest::newRow("digit before a blank") << "0123456 a" << 8 << "0123456 A";
        // A hyphen does not start a word, so nothing changes.
        QTest::newRow("no blank") << "Abcdefgh-ijklmnop" << -1 << "Abcdefgh-ijklmnop";
        // Title case only raises first letters; capitals already there are left as they are.
        QTest::newRow("capitals") << "ABCDEFGH IJKLMNOP" << -1 << "ABCDEFGH IJKLMNOP";
        // No-break and ideographic spaces count as word breaks like a plain blank.
        QTest::newRow("no-break space") << QStringLiteral("Abcdefgh\u00A0ijk") << 9
                                        << QStringLiteral("Abcdefgh\u00A0Ijk");
        QTest::newRow("ideographic space") << QStringLiteral("Abcdefghij\u3000kl") << 11
                                           << QStringLiteral("Abcdefghij\u3000Kl");
        // É is already a capital, so the first change is the "v" at 5; the later words are raised
        // too.
        QTest::newRow("accent first") << QStringLiteral("\u00C9lan vital and more") << 5
                                      << QStringLiteral("\u00C9lan Vital And More");
        QTest::newRow("small accent") << QStringLiteral("Abcdefgh \u00E9t\u00E9") << 9
                                      << QStringLiteral("Abcdefgh \u00C9t\u00E9");
        // A text's last units are scanned as the block ending with it,
        // overlapping the one before.
        QTest::newRow("last block") << "Abcdefghij klm" << 11 << "Abcdefghij Klm";
        QTest::newRow("last block, blank before") << "Abcdefg hijk" << 8 << "Abcdefg Hijk";
        QTest::newRow("last block, no change") << "Abcdefg Hijklm" << -1 << "Abcdefg Hijklm";
        QTest::newRow("short") << "ab c" << 0 << "Ab C";
        QTest::newRow("empty") << "" << -1 << "";
    }
    void titleCaseScan()
    {
        QFETCH(QString, text);
        QFETCH(int, first);
        QFETCH(QString, titled);
        // Both the position and the full result are checked for each row, so a scan that misses a
        // block's edge fails on one or the other.
        QCOMPARE(DelimitedText::firstTitleCaseChange(text), qsizetype(first));
        QCOMPARE(DelimitedText::titleCase(text), titled);
    }

    // A doubled quote inside a quoted value becomes one quote, and a value over two lines is
    // joined with a blank.
    void csvRecordsSpreadsheetQuoting()
    {
        const QStringList lines{QStringLiteral("\"Say \"\"hi\"\"\",a@example.com"),
                                QStringLiteral("\"two"), QStringLiteral("lines, here\",b@example.com"),
                                QStringLiteral("c,c@example.com")};
        DelimitedText::CsvRecords records(lines);
        QCOMPARE(records.next(), QStringLiteral("Say \"hi\"\ta@example.com"));
        QCOMPARE(records.next(), QStringLiteral("two lines, here\tb@example.com"));
        QCOMPARE(records.position(), 3);
        QCOMPARE(records.next(), QStringLiteral("c\tc@example.com"));
        QVERIFY(records.atEnd());
    }

    // The reader says where it put the tabs between fields (the importer
    // splits there instead of searching again): across a value over two
    // lines, after doubled quotes and tabs turned into spaces, in runs
    // longer than eight units; none after a quote that never closed.
    void csvRecordsSeparators()
    {
        const QStringList lines{
            QStringLiteral("\"Yamada, \"\"Taro\"\"\",taro@example.com,\t tab,\"long value, with commas\",x"),
            QStringLiteral("\"over"), QStringLiteral("two\tlines\",漢字〜😀,,,end"),
            QStringLiteral("  \"q\" ,a\"b,\"unclosed"), QStringLiteral("next,line")};
        DelimitedText::CsvRecords records(lines);
        QString record;
        int checked = 0;
        while (!records.atEnd()) {
            records.next(record);
            // Positions of the tabs the reader wrote between fields; null when the record came
            // from an unclosed line.
            const std::vector<qsizetype> *seps = records.separators();
            if (records.lastWasUnclosed()) {
                QVERIFY(!seps);
                continue;
            }
            QVERIFY(seps);
            std::vector<qsizetype> tabs;
            for (qsizetype i = 0; i < record.size(); ++i)
                if (record.at(i) == u'\t')
                    tabs.push_back(i);
            QCOMPARE(*seps, tabs);
            // Every checked record has at least one field break.
            QVERIFY(!tabs.empty());
            ++checked;
        }
        QCOMPARE(checked, 3);
    }

    // The same on random lines from the characters that matter to the
    // reader (commas, quotes, tabs and blanks among letters, kanji, the
    // wave dash and an emoji): every record's separators are its tabs.
    void csvRecordsSeparatorsOnRandomLines()
    {
        // A fixed seed gives the same lines each run, so a failure repeats.
        QRandomGenerator random(20261214);
        const QString alphabet = QStringLiteral("ab ,,\"\"\t x\u3000漢〜Y.,\"😀");
        int records = 0;
        for (int round = 0; round < 3000; ++round) {
            const QStringList lines = randomLines(random, alphabet, 5, 80);
            DelimitedText::CsvRecords reader(lines);
            QString record;
            while (!reader.atEnd()) {
                reader.next(record);
                ++records;
                const std::vector<qsizetype> *seps = reader.separators();
                // Separators are missing exactly when the last record was unclosed.
                QCOMPARE(seps == nullptr, reader.lastWasUnclosed());
                if (!seps)
                    continue;
                std::vector<qsizetype> tabs;
                for (qsizetype i = 0; i < record.size(); ++i)
                    if (record.at(i) == u'\t')
                        tabs.push_back(i);
                QCOMPARE(*seps, tabs);
            }
        }
        // Each round gives at least one record; more than 3000 shows records were read in all
        // rounds.
        QVERIFY(records > 3000);
    }

    // The comma records against the rules written one unit at a time, on
    // random lines where quotes open values after blanks, close them, are
    // doubled, or stray; a quoted value may run over several lines.
    void csvRecordsFollowTheRulesOnRandomLines()
    {
        // A record of `lines` from `from` on, by the rules: false when its
        // quoted value never closes (the reader then reads the first line
        // alone).
        const auto reference = [](const QStringList &lines, qsizetype &from, QString &out) {
            // Walks the lines one unit at a time: `quoted` says a quote is open, `atFieldStart`
            // that only blanks have been seen since the last field break.
            out.clear();
            bool quoted = false, atFieldStart = true;
            for (int taken = 0; from < lines.size(); ++taken) {
                // Gives up as unclosed once more than kMaxRecordLines lines have been taken.
                if (taken > DelimitedText::CsvRecords::kMaxRecordLines)
                    return false;
                const QString &line = lines.at(from++);
                for (qsizetype i = 0; i < line.size(); ++i) {
                    const QChar c = line.at(i);
                    // A tab becomes a blank and ends the field's start, so a later quote is stray.
                    if (c == u'\t') {
                        out += u' ';
                        atFieldStart = false;
                    } else if (c == u',') {
                        // A comma is text inside quotes and a field break outside them.
                        out += quoted ? u',' : u'\t';
                        if (!quoted)
                            atFieldStart = true;
                    } else if (c == u'"') {
                        // Inside quotes a doubled quote becomes one and both units are consumed.
                        if (quoted && i + 1 < line.size() && line.at(i + 1) == u'"') {
                            out += u'"';
                            ++i;
                        } else if (quoted) {
                            quoted = false;
                        } else if (atFieldStart) {
                            quoted = true;
                            atFieldStart = false;
                        }
                    } else {
                        out += c;
                        // Blanks keep the field at its start; "x, \"b,c\"" still opens a quoted
                        // value after the blank.
                        if (!quoted && c != u' ')
                            atFieldStart = false;
                    }
                }
                // A line ending outside quotes ends the record; inside quotes a blank joins the
                // next line.
                if (!quoted)
                    return true;
                out += u' ';
            }
            // Lines ran out while quoted: unclosed.
            return false;
        };
        QRandomGenerator random(1214);
        const QString alphabet = QStringLiteral("ab  ,,,\"\"\"\tx漢〜😀");
        int compared = 0;
        for (int round = 0; round < 3000; ++round) {
            const QStringList lines = randomLines(random, alphabet, 4, 60);
            DelimitedText::CsvRecords reader(lines);
            qsizetype from = 0;
            QString record, expected;
            while (!reader.atEnd()) {
                reader.next(record);
                const qsizetype start = from;
                if (!reference(lines, from, expected)) {
                    QVERIFY(reader.lastWasUnclosed());
                    // The reader took only the unclosed line, so the reference restarts at the
                    // line after it.
                    from = start + 1; // the others are read again
                    continue;
                }
                QVERIFY(!reader.lastWasUnclosed());
                QCOMPARE(record, expected);
                ++compared;
            }
        }
        // Most random records close, so thousands are compared across the 3000 rounds.
        QVERIFY(compared > 5000);
    }

    // Names are cleaned only when they hold a character the cleaning would
    // change; the check looks at eight units at a time with a last block
    // overlapping the one before, so the debris is put at every place
    // around those edges.
    void cleaningFindsDebrisAnywhere()
    {
        // Title case off, so only the cleaning changes surnames.
        m_prefs.Prefs_Recipients_Titlecase = 0;
        QByteArray file;
        QStringList names;
        int n = 0;
        for (const char *debris : {"<", "\\", "|", "\x01", "\xC2\xA0"}) {
            // Lengths around the 8-unit blocks and their overlapping last block, with one debris
            // piece at every position, so each edge is crossed.
            for (const int length : {1, 7, 8, 9, 15, 16, 17, 23}) {
                for (int at = 0; at < length; ++at) {
                    QByteArray name(length, 'n');
                    name.replace(at, 1, debris);
                    file += name + '\t' + "u" + QByteArray::number(n++) + "@ex.jp\n";
                    names << ZapGremlins(QString::fromUtf8(name));
                    // Each debris must change its name, or the row would prove nothing about the
                    // check.
                    QVERIFY(names.last() != QString::fromUtf8(name));
                }
            }
        }
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        // Order "1\t4\t" maps the first field to the surname and the second to the address; the
        // duplicate check is on, which enables the cleaning.
        imp.List_ImportAddressList(write("debris.txt", file), true, QStringLiteral("1\t4\t"), false, "UTF-8");
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), n);
        for (int r = 0; r < n; ++r)
            QCOMPARE(t.cell(r, C::Surname), names.at(r));
    }

    // With automatic shapes the field count picks the mapping: three fields give surname, address,
    // tag 1; five give surname, given name, company, address, tag 1; a loose line gives the
    // address in angle brackets.
    void automaticShapes()
    {
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        ListImporter imp(doc, m_prefs);
        imp.List_ImportAddressList(write("two.txt", "Taro\ttaro@example.com\ttagA\n"), true,
                                   DelimitedText::DefaultImportOrder(), true);
        imp.List_ImportAddressList(write("four.txt", "Yamada\tHanako\tACME\thanako@example.com\tt1\n"), true,
                                   DelimitedText::DefaultImportOrder(), true);
        imp.List_ImportAddressList(write("loose.txt", "Write to Jiro <jiro@example.com> today\n"), true,
                                   DelimitedText::DefaultImportOrder(), true);
        QCOMPARE(addresses(t), (QStringList{"taro@example.com", "hanako@example.com", "jiro@example.com"}));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Taro"));
        QCOMPARE(t.cell(0, C::forTag(1)), QStringLiteral("tagA"));
        QCOMPARE(t.cell(1, C::Surname), QStringLiteral("Yamada"));
        QCOMPARE(t.cell(1, C::GivenName), QStringLiteral("Hanako"));
        QCOMPARE(t.cell(1, C::Company), QStringLiteral("ACME"));
        QCOMPARE(t.cell(1, C::forTag(1)), QStringLiteral("t1"));
        QVERIFY(t.isChecked(2));
        QCOMPARE(t.gCheckedRecipients(), 3);
        QVERIFY(doc.DocHasChanged());
        // Delimiter ends as a tab after the imports.
        QCOMPARE(imp.Delimiter, QStringLiteral("\t"));
        QVERIFY(t.checkInvariants().isEmpty());
    }

    void duplicates_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("errors");
        // A mapped address without "@" is refused like any invalid one; a
        // line with nothing in the address field is not reported.
        QTest::newRow("on") << true << 2 << "A@Example.com\t複写\nbad@nowhere\t悪い\nnothing\t悪い\nY\t悪い\n";
        QTest::newRow("off") << false << 3 << "bad@nowhere\t悪い\nnothing\t悪い\nY\t悪い\n";
    }
    void duplicates()
    {
        QFETCH(bool, check);
        QFETCH(int, rows);
        QFETCH(QString, errors);
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        const QString file = write("dups.txt", "A\ta@example.com\nB\tb@example.com\nA2\tA@Example.com\n"
                                               "X\tbad@nowhere\nNo address at all\tnothing\n\tY\nZ\t\n");
        const QString order = QStringLiteral("1\t4\t");
        // The returned text is the error report, one "address\treason" line each.
        QCOMPARE(imp.List_ImportAddressList(file, check, order, false), errors);
        QCOMPARE(doc.LB_AddrList().recipientCount(), rows);
    }

    // What an import lets in can stand in an SMTP envelope: no brackets,
    // blanks or parameters, no local part over 64 octets.
    void envelopeBreakersAreRefused()
    {
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        const QString longLocal = QString(65, 'l') + "@example.net";
        const QString file = write("hostile.txt", "Evil\ta@example.net> NOTIFY=SUCCESS ORCPT=rfc822;evil@evil.example\n"
                                                  "Long\t" + longLocal.toUtf8() + "\nGood\tgood@example.com\n");
        const QString errors = imp.List_ImportAddressList(file, true, QStringLiteral("1\t4\t"), false);
        const QStringList got = addresses(doc.LB_AddrList());
        QVERIFY(got.contains("good@example.com"));
        for (const QString &a : got)
            QVERIFY2(!a.contains('>') && !a.contains(' ') && !a.contains("NOTIFY") && a != longLocal, qPrintable(a));
        QVERIFY2(errors.contains(longLocal + "\t悪い\n"), qPrintable(errors));
    }

    void exchangedMapping()
    {
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        // Field 1 goes to the address, field 4 to the surname.
        imp.List_ImportAddressList(write("swap.txt", "x@example.com\tGiven\tCo\tSurname\n"), true,
                                   QStringLiteral("4\t2\t3\t1\t"), false);
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), 1);
        QCOMPARE(t.cell(0, C::Address), QStringLiteral("x@example.com"));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Surname"));
        QCOMPARE(t.cell(0, C::Company), QStringLiteral("Co"));
    }

    // Delimiter "," makes the importer read CSV records: the quoted comma stays, doubled quotes
    // become one, and the quoted line break becomes a blank; Delimiter is a tab again afterwards.
    void commaFileWithSpreadsheetQuoting()
    {
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        imp.Delimiter = QStringLiteral(",");
        const QString file = write("sheet.csv",
                                   "\"Smith, John\",a@example.com,\"note with \"\"quote\"\"\"\r\n"
                                   "\"multi\nline\",b@example.com,plain\r\n");
        // Order "1\t4\t5\t" sends the third field to tag 1.
        imp.List_ImportAddressList(file, false, QStringLiteral("1\t4\t5\t"), false);
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(addresses(t), (QStringList{"a@example.com", "b@example.com"}));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("Smith, John"));
        QCOMPARE(t.cell(0, C::forTag(1)), QStringLiteral("note with \"quote\""));
        QCOMPARE(t.cell(1, C::Surname), QStringLiteral("multi line"));
        QCOMPARE(imp.Delimiter, QStringLiteral("\t"));
    }

    // A quote that never closes breaks its own line only: that line is read
    // with the per-line rule and reported, the lines after it are records of
    // their own, wherever the broken line stands.
    void unclosedQuoteStaysOnItsLine_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("unclosedAt");
        // The per-line rule drops the opening quote and keeps the comma, since the quote is still
        // open when the comma comes.
        QTest::newRow("first line") << QStringList{"\"O'Brien Pat,o@x.jp", "a,a@x.jp", "b,b@x.jp"}
                                    << QStringList{"O'Brien Pat,o@x.jp", "a\ta@x.jp", "b\tb@x.jp"} << 0;
        QTest::newRow("last line") << QStringList{"a,a@x.jp", "\"open,z@x.jp"}
                                   << QStringList{"a\ta@x.jp", "open,z@x.jp"} << 1;
        // The unclosed line is followed by more lines than a record may span, then a closing
        // quote.
        QStringList many{"\"never closed,n@x.jp"};
        QStringList manyRecords{"never closed,n@x.jp"};
        for (int i = 0; i < DelimitedText::CsvRecords::kMaxRecordLines + 5; ++i) {
            many << QStringLiteral("r%1,r%1@x.jp").arg(i);
            manyRecords << QStringLiteral("r%1\tr%1@x.jp").arg(i);
        }
        // A closing quote far away is not looked for beyond the limit.
        many << QStringLiteral("tail\",t@x.jp");
        // The closing quote at the end is stray to the reader, so it is dropped from "tail".
        manyRecords << QStringLiteral("tail\tt@x.jp");
        QTest::newRow("longer than a record may span") << many << manyRecords << 0;
    }
    void unclosedQuoteStaysOnItsLine()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, records);
        QFETCH(int, unclosedAt);
        DelimitedText::CsvRecords reader(lines);
        QStringList got;
        QList<int> unclosed;
        while (!reader.atEnd()) {
            got << reader.next();
            if (reader.lastWasUnclosed()) {
                // Index of the record just read; exactly one such record is expected.
                unclosed << int(got.size()) - 1;
                QCOMPARE(reader.unclosedLine(), lines.at(unclosedAt));
            }
        }
        QCOMPARE(got, records);
        QCOMPARE(unclosed, QList<int>{unclosedAt});
        // Every line is used by the end, including those after the broken one.
        QCOMPARE(reader.position(), lines.size());
    }

    // The same through the importer, with a file of 1,001 lines: one refused
    // line, listed with its reason; every other row arrives.
    void unclosedQuoteInACommaFile()
    {
        QByteArray bytes;
        for (int i = 0; i < 1001; ++i)
            bytes += i == 500 ? QByteArray("\"O'Brien Pat,broken@example.com\r\n")
                              : QByteArray("Name") + QByteArray::number(i) + ",u" + QByteArray::number(i)
                                    + "@example.com\r\n";
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        imp.Delimiter = QStringLiteral(",");
        const QString errors = imp.List_ImportAddressList(write("broken.csv", bytes), false,
                                                          QStringLiteral("1\t4\t"), false);
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), 1000);
        // The refused line shifts later rows up by one: row 500 holds u501.
        QCOMPARE(t.cell(500, C::Address), QStringLiteral("u501@example.com"));
        QCOMPARE(t.cell(999, C::Address), QStringLiteral("u1000@example.com"));
        // The report has the raw line, a tab and the unclosed-quote reason.
        QVERIFY2(errors.contains(QStringLiteral("\"O'Brien Pat,broken@example.com\t") + ListTexts::unclosedQuote()),
                 qPrintable(errors));
    }

    // The delimiter is read from the lines; the extension only settles a tie.
    void guessDelimiter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("csv") << "a.csv" << "姓,名,mail\nA,B,a@x.jp\nC,D,c@x.jp" << 1;
        QTest::newRow("tab in a .csv") << "a.csv" << "A\tB\ta@x.jp\nC\tD\tc@x.jp" << 0;
        // The semicolon splits every line into the same count, while the comma appears once; the
        // semicolon wins.
        QTest::newRow("semicolon spreadsheet") << "a.csv" << "A;B,C;a@x.jp\nD;E;d@x.jp\nF;G;f@x.jp" << 3;
        QTest::newRow("quoted commas agree") << "a.txt" << "\"A, B\",a@x.jp\n\"C, D\",c@x.jp\nE,e@x.jp" << 1;
        QTest::newRow("colon only when nothing else splits") << "a.txt" << "A:a@x.jp\nB:b@x.jp" << 2;
        // The colons inside times do not outweigh the tabs that split each line.
        QTest::newRow("times do not beat tabs") << "a.txt" << "A\t10:00\ta@x.jp\nB\t11:00:30\tb@x.jp" << 0;
        // One field per line gives no evidence, so ".csv" settles on comma.
        QTest::newRow("one field: by extension") << "a.csv" << "a@x.jp\nb@x.jp" << 1;
        QTest::newRow("empty") << "a.txt" << "" << 0;
    }
    void guessDelimiter()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(ImportGuess::delimiterIndex(name, text.split(u'\n')), index);
    }

    // `destinations` gives each header cell's column: 0 unknown, 1 surname, 2 given name, 3
    // company, 4 address, 5 the first tag (named 部署 by the test).
    void guessHeader_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QList<int>>("destinations");
        QTest::newRow("Japanese names") << QStringList{"氏名", "会社名", "メールアドレス", "部署"}
                                        << QStringList{"山田", "ACME", "a@x.jp", "営業"} << true
                                        << QList<int>{1, 3, 4, 5};
        // Full-width letters and case are folded before matching, so "ｅ－ｍａｉｌ" maps to the address.
        QTest::newRow("width and case") << QStringList{"ｅ－ｍａｉｌ", "Sei", "名"} << QStringList{} << true
                                        << QList<int>{4, 0, 2};
        // Only the first label for a column gets it: "Email" takes 4, so "mail" stays 0.
        QTest::newRow("first name wins") << QStringList{"Email", "mail", "姓"} << QStringList{} << true
                                         << QList<int>{4, 0, 1};
        // A first row with no address over a row with one counts as a header even when no label is
        // known.
        QTest::newRow("unknown labels over an address")
            << QStringList{"Name", "Address", "Note"} << QStringList{"A", "a@x.jp", "n"} << true
            << QList<int>{0, 0, 0};
        // A row holding an address is data, though its labels still map.
        QTest::newRow("a recipient is no header") << QStringList{"姓", "a@x.jp"} << QStringList{"B", "b@x.jp"}
                                                  << false << QList<int>{1, 0};
        QTest::newRow("numbers are data") << QStringList{"Yamada", "2024"} << QStringList{"B", "b@x.jp"} << false
                                          << QList<int>{0, 0};
        QTest::newRow("no address below") << QStringList{"Yamada", "Taro"} << QStringList{"B", "C"} << false
                                          << QList<int>{0, 0};
    }
    void guessHeader()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(bool, header);
        QFETCH(QList<int>, destinations);
        // Twenty tag names; only the first is set, so "部署" maps to 5.
        std::array<QString, 20> tags;
        tags[0] = QStringLiteral("部署");
        QCOMPARE(ImportGuess::looksLikeHeader(first, second, tags), header);
        QCOMPARE(ImportGuess::destinationsFor(first, tags), destinations);
    }

    // A header row is left out, a mapped address cell without "@" is
    // reported instead of vanishing, and the counts reach the status line.
    void headerRowAndAddressWithoutAt()
    {
        MailingDocument doc;
        RecordingActivity activity;
        ListImporter imp(doc, m_prefs, &activity);
        const QString file = write(QStringLiteral("h.txt"), "mail\tname\n"
                                                           "a@example.jp\tA\n"
                                                           "b.example.jp\tB\n"
                                                           "\t\n"
                                                           "A@example.jp\tA2\n");
        ImportMapping mapping;
        mapping.applyDestinations({4, 1});
        // Drops the "mail\tname" line; the importer clears this flag once done.
        imp.SkipFirstRecord = true;
        const QString errors = imp.List_ImportAddressList(file, true, mapping.importationOrder(), false);
        QCOMPARE(addresses(doc.LB_AddrList()), QStringList{"a@example.jp"});
        QCOMPARE(doc.LB_AddrList().cell(0, C::Surname), QStringLiteral("A"));
        QCOMPARE(errors, QStringLiteral("b.example.jp\t悪い\nA@example.jp\t複写\n"));
        // The final status reports one added, one duplicate and one invalid.
        QCOMPARE(activity.statuses.last(), QStringLiteral("アイドル... 1 件追加・1 件重複・1 件無効"));
        QVERIFY(!imp.SkipFirstRecord);
    }

    // Title case applies only when the duplicate check is on: the same file gives "Yamada Taro"
    // with it and "yamada taro" without it.
    void titleCaseAndCleaningOnlyWithDuplicateCheck()
    {
        m_prefs.Prefs_Recipients_Titlecase = 1;
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        const QString file = write("names.txt", "yamada taro\ttaro@example.com\n");
        imp.List_ImportAddressList(file, true, QStringLiteral("1\t4\t"), false);
        QCOMPARE(doc.LB_AddrList().cell(0, C::Surname), QStringLiteral("Yamada Taro"));
        MailingDocument raw;
        ListImporter imp2(raw, m_prefs);
        imp2.List_ImportAddressList(file, false, QStringLiteral("1\t4\t"), false);
        QCOMPARE(raw.LB_AddrList().cell(0, C::Surname), QStringLiteral("yamada taro"));
    }

    // The file name picks the action: names with "delete" in any case, 削除 or "Connection log"
    // remove the file's addresses; "KEEP" keeps only them; other names import.
    void deletionAndKeepFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("status");
        const QStringList all{"a@example.com", "b@example.com", "c@example.com", "B@example.com"};
        QTest::newRow("delete, any case") << "to-delete.txt"
                                          << QStringList{"a@example.com", "c@example.com"}
                                          << "ファイルからアドレスを取り除く中 \"to-delete.txt\"";
        QTest::newRow("japanese delete") << "削除リスト.txt" << QStringList{"a@example.com", "c@example.com"}
                                         << "ファイルからアドレスを取り除く中 \"削除リスト.txt\"";
        QTest::newRow("connection log") << "Connection log 2026.txt"
                                        << QStringList{"a@example.com", "c@example.com"}
                                        << "ファイルからアドレスを取り除く中 \"Connection log 2026.txt\"";
        // Keep removes a and c; d, in the file but not in the table, is not added.
        QTest::newRow("keep") << "KEEP these.txt" << QStringList{"b@example.com", "B@example.com"}
                              << "ファイルからアドレスを取り除く中 \"KEEP these.txt\"";
        // Plain import appends b, d and b again, since the duplicate check is off here.
        QTest::newRow("import") << "plain.txt" << (all + QStringList{"b@example.com", "d@example.com", "b@example.com"})
                                << "ファイルから受信者をインポート中 \"plain.txt\"";
    }
    void deletionAndKeepFiles()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, left);
        QFETCH(QString, status);
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        addRow(t, "A", "a@example.com");
        addRow(t, "B1", "b@example.com");
        addRow(t, "C", "c@example.com", false);
        addRow(t, "B2", "B@example.com");
        // Expanding row 1 puts detail rows in the table, so each action must keep checkInvariants
        // true with them present.
        t.expand(1);
        // Cleared so DocHasChanged afterwards shows the action marked the document.
        doc.setDocHasChanged(false);
        RecordingActivity activity;
        ListImporter imp(doc, m_prefs, &activity);
        // Three lines: a log line, a tab line and free text, each read by the automatic shapes.
        const QString file = write(name, "[1] 10:00 > RCPT TO:<b@example.com>\n"
                                         "Dee\td@example.com\nsecond B: <b@example.com>\n");
        const QString errors = imp.List_ImportAddressList(file, false, DelimitedText::DefaultImportOrder(), true);
        QVERIFY(errors.isEmpty());
        QCOMPARE(addresses(t), left);
        QVERIFY(activity.statuses.contains(status));
        // An import ends with what it did; removals with the idle text.
        QCOMPARE(activity.statuses.last(), QTest::currentDataTag() == QLatin1String("import")
                                               ? QStringLiteral("アイドル... 3 件追加")
                                               : QStringLiteral("アイドル..."));
        QVERIFY(t.checkInvariants().isEmpty());
        QVERIFY(doc.DocHasChanged());
        QCOMPARE(imp.Delimiter, QStringLiteral("\t"));
    }

    // With kNone the encoding is detected: Shift_JIS bytes that are not valid UTF-8 must be read
    // as Shift_JIS.
    void shiftJisWithNoEncoding()
    {
        const QString text = QStringLiteral("山田\t太郎\t株式会社テスト\tyamada@example.jp\n"
                                            "佐藤\t花子\t有限会社サンプル\tsato@example.jp\n");
        bool ok = false;
        const QByteArray sjis = Charset::fromUnicode(text, "Shift_JIS", &ok);
        QVERIFY(ok);
        // Confirms the bytes can't be taken as UTF-8, so the detection has a real choice to make.
        QVERIFY(!ImportText::isValidUtf8(sjis));
        MailingDocument doc;
        ListImporter imp(doc, m_prefs);
        imp.List_ImportAddressList(write("sjis.txt", sjis), false, DelimitedText::DefaultImportOrder(), false,
                                   ImportText::kNone);
        QCOMPARE(imp.lastReport().encoding, QByteArray("Shift_JIS"));
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("山田"));
        QCOMPARE(t.cell(1, C::Company), QStringLiteral("有限会社サンプル"));
    }

    // BOMs name their encoding and plain UTF-8 is recognised; overlong forms and encoded
    // surrogates must be refused as UTF-8.
    void detectEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFx") << QByteArray("UTF-8");
        QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFEx\0", 4) << QByteArray("UTF-16LE");
        QTest::newRow("plain utf-8") << QStringLiteral("名前 a@example.com").toUtf8() << QByteArray("UTF-8");
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QByteArray();
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray();
    }
    void detectEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, encoding);
        if (encoding.isEmpty())
            QVERIFY(!ImportText::isValidUtf8(bytes));
        else
            QCOMPARE(ImportText::detectEncoding(bytes), encoding);
    }

    void badInput()
    {
        MailingDocument doc;
        RecordingActivity activity;
        ListImporter imp(doc, m_prefs, &activity);
        // A BOM, then a NUL inside a field that is dropped, joining "Nul" and "Name".
        QByteArray bytes = QByteArray("\xEF\xBB\xBF") + "Nul" + QByteArray(1, '\0') + "Name\tnul@example.com\r\n";
        // A lone CR ends a line just as LF does.
        bytes += "Mac\tmac@example.com\rUnix\tunix@example.com\n";
        // A NUL past the first sixteen bytes of a line.
        bytes += "Tail\ttail@example.c" + QByteArray(1, '\0') + "om\n";
        // A 1 MB second field lands in the address place under order "1\t4\t".
        bytes += "Long\t" + QByteArray(1 << 20, 'x') + "\tlong@example.com\n";
        QByteArray wide = "Wide";
        for (int i = 0; i < 300; ++i)
            wide += "\tw" + QByteArray::number(i);
        bytes += wide + "\n";
        // Invalid bytes decode to one replacement character each.
        bytes += "Bad\xFF\xFE utf\tbad@example.com\n";
        const QString refused = imp.List_ImportAddressList(write("bad.txt", bytes), true,
                                                           QStringLiteral("1\t4\t"), false, "UTF-8");
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(addresses(t), (QStringList{"nul@example.com", "mac@example.com", "unix@example.com",
                                            "tail@example.com", "bad@example.com"}));
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("NulName"));
        // Row 4 is "Bad"; the two invalid bytes appear as two U+FFFD.
        QCOMPARE(t.cell(4, C::Surname), QStringLiteral("Bad\uFFFD\uFFFD utf"));
        // The 1 MB field in the address place is refused with its reason.
        QVERIFY(refused.startsWith(QString(1 << 20, u'x') + QStringLiteral("\t悪い\n")));
        // The long line and the 300-field line hold no address in field 4;
        // the invalid bytes arrive as replacement characters, not as a crash.
        const QString errors = imp.List_ImportAddressList(write("bad2.txt", "A\tB\tC\tok@example.com\xFF\n"),
                                                          true, QStringLiteral("1\t2\t3\t4\t"), false, "UTF-8");
        // The trailing invalid byte makes the address invalid, so the line is refused.
        QVERIFY(errors.endsWith(QStringLiteral("\t悪い\n")));

        // An unreadable file changes nothing and says so.
        const int before = t.rowCount();
        // A missing file returns an empty report and sets unreadable in lastReport.
        QVERIFY(imp.List_ImportAddressList(m_dir.filePath("missing.txt"), true, {}, true).isEmpty());
        QVERIFY(imp.lastReport().unreadable);
        QCOMPARE(t.rowCount(), before);
        QVERIFY(activity.statuses.last().startsWith(QStringLiteral("ファイルを読み込めません")));
    }

    // Reading a file in slices must not change a thing: a slice end may cut a
    // UTF-8 sequence, a quoted value holding a line break, or a CR LF pair.
    void sliceSizeGivesSameResult()
    {
        // Twelve groups, each with a quoted value over lines, an emoji, CR, CR LF and LF endings,
        // a duplicate, a bad address and a blank line, then an unclosed quote at the end.
        QByteArray bytes = "\xEF\xBB\xBF";
        for (int i = 0; i < 12; ++i) {
            const QByteArray n = QByteArray::number(i);
            bytes += "\"山田 " + n + "\",太郎😀,\"multi\nline, " + n + "\",yamada" + n + "@example.com,tag\"\"x\r\n";
            bytes += "Ünïcode " + n + ",花子,Co,hanako" + n + "@example.com\r";
            bytes += "Dup,x,y,yamada" + n + "@example.com\n";
            bytes += "Bad,x,y,not an address 日本" + n + "\r\n";
            bytes += "\r\n";
        }
        bytes += "\"open at the end,z@example.com";
        const QString file = write("slices.csv", bytes);
        // Builds a fingerprint of one import: the error text, the reported encoding and every
        // cell, with the row count.
        const auto run = [&](qsizetype slice, const QByteArray &encoding, const QString &delimiter) {
            MailingDocument doc;
            ListImporter imp(doc, m_prefs);
            imp.ReadSliceBytes = slice;
            imp.Delimiter = delimiter;
            // Tab-separated: the automatic shapes, which find the address in
            // the whole line.
            QString out = imp.List_ImportAddressList(file, true, DelimitedText::DefaultImportOrder(),
                                                     delimiter == u'\t', encoding);
            out += u'|' + QString::fromLatin1(imp.lastReport().encoding) + u'|';
            const RecipientTable &t = doc.LB_AddrList();
            for (int r = 0; r < t.rowCount(); ++r)
                for (int c = 0; c < t.columnCount(); ++c)
                    out += t.cell(r, c) + u'\x1f';
            return std::pair(out, t.rowCount());
        };
        for (const QByteArray &encoding : {QByteArray("UTF-8"), QByteArray()}) {
            for (const QString &delimiter : {QStringLiteral(","), QStringLiteral("\t")}) {
                const auto whole = run(1 << 20, encoding, delimiter);
                // Each group adds two recipients (yamada n and hanako n), so 12 groups give at
                // least 24.
                QVERIFY2(whole.second >= 24, qPrintable(QString::number(whole.second)));
                // Slices down to one byte cut UTF-8 sequences, CR LF pairs and quoted line breaks;
                // every result must match the 1 MB read.
                for (const qsizetype slice : {1, 2, 3, 5, 7, 64}) {
                    const auto sliced = run(slice, encoding, delimiter);
                    QVERIFY2(sliced == whole, qPrintable(QStringLiteral("slice %1 %2").arg(slice).arg(delimiter)));
                }
            }
        }
        // The reader gives readFile()'s lines, in every encoding.
        const QString sjis = write("sjis.txt", Charset::fromUnicode(QStringLiteral("名前\tsj@example.com\r\n二行目\r"), "Shift_JIS"));
        for (const QString &path : {file, sjis}) {
            for (const QByteArray &encoding : {QByteArray("UTF-8"), QByteArray(), QByteArray("Shift_JIS")}) {
                // readFile reads whole; LineReader reads in slices of 1, 2, 3 or 4 bytes, and both
                // must give the same encoding and lines.
                const ImportText::Lines whole = ImportText::readFile(path, encoding);
                for (const qsizetype slice : {1, 2, 3, 4, 1 << 20}) {
                    ImportText::LineReader reader(path, encoding, slice);
                    QStringList lines;
                    QString line;
                    while (reader.next(line))
                        lines.append(line);
                    QVERIFY(reader.ok());
                    QCOMPARE(reader.encoding(), whole.encoding);
                    QCOMPARE(lines, whole.lines);
                }
            }
        }
    }

    // Legacy encodings are decoded a slice at a time too: a slice end may
    // cut a two-byte character, a UTF-16 code unit or BOM, or fall between
    // an ISO-2022-JP escape and the characters it shifts.
    void sliceSizeGivesSameResultInLegacyEncodings_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("bom");
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QByteArray();
        QTest::newRow("EUC-JP") << QByteArray("EUC-JP") << QByteArray();
        QTest::newRow("UTF-16LE with BOM") << QByteArray("UTF-16LE") << QByteArray("\xFF\xFE");
        QTest::newRow("ISO-2022-JP") << QByteArray("ISO-2022-JP") << QByteArray();
    }

    // Six groups of the same shapes in a legacy encoding; each group adds yamada n and hanako n,
    // giving 12 rows.
    void sliceSizeGivesSameResultInLegacyEncodings()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, bom);
        QString text;
        for (int i = 0; i < 6; ++i) {
            const QString n = QString::number(i);
            text += "\"山田 " + n + "\",太郎,\"複数\n行, " + n + "\",yamada" + n + "@example.com,タグ\"\"x\r\n";
            text += "カタカナ " + n + ",花子,会社,hanako" + n + "@example.com\r";
            text += "Dup,x,y,yamada" + n + "@example.com\n";
            text += "Bad,x,y,not an address 日本" + n + "\r\n\r\n";
        }
        text += "\"最後 open,z@example.com";
        const QString file = write("legacy.csv", bom + Charset::fromUnicode(text, encoding.constData()));
        const auto run = [&](qsizetype slice, const QByteArray &chosen) {
            MailingDocument doc;
            ListImporter imp(doc, m_prefs);
            imp.ReadSliceBytes = slice;
            imp.Delimiter = QStringLiteral(",");
            QString out = imp.List_ImportAddressList(file, true, DelimitedText::DefaultImportOrder(), false, chosen);
            out += u'|' + QString::fromLatin1(imp.lastReport().encoding) + u'|';
            const RecipientTable &t = doc.LB_AddrList();
            for (int r = 0; r < t.rowCount(); ++r)
                for (int c = 0; c < t.columnCount(); ++c)
                    out += t.cell(r, c) + u'\x1f';
            return std::pair(out, t.rowCount());
        };
        // Under "なし" too: ISO-2022-JP is 7-bit, valid UTF-8 as well, and
        // known by its escapes.
        const QList<QByteArray> choices{encoding, QByteArray()};
        for (const QByteArray &chosen : choices) {
            const auto whole = run(1 << 20, chosen);
            QCOMPARE(whole.second, 12);
            QVERIFY2(whole.first.contains(QStringLiteral("山田 0\x1f太郎\x1fyamada0@example.com")), qPrintable(whole.first.section(u'|', 1, 1)));
            QVERIFY(whole.first.contains(QStringLiteral("タグ")));
            // Detection names the file's own encoding when none is chosen; with a BOM the test
            // does not check the reported name.
            if (chosen.isEmpty() && bom.isEmpty())
                QVERIFY2(whole.first.contains(u'|' + QString::fromLatin1(encoding) + u'|'), qPrintable(whole.first.section(u'|', 1, 1)));
            for (qsizetype slice = 1; slice <= 7; ++slice) {
                const auto sliced = run(slice, chosen);
                QVERIFY2(sliced == whole, qPrintable(QStringLiteral("slice %1 \"%2\"").arg(slice).arg(QString::fromLatin1(chosen))));
            }
        }
        // The reader gives readFile()'s lines.
        for (const QByteArray &chosen : choices) {
            const ImportText::Lines whole = ImportText::readFile(file, chosen);
            for (qsizetype slice = 1; slice <= 7; ++slice) {
                ImportText::LineReader reader(file, chosen, slice);
                QStringList lines;
                QString line;
                while (reader.next(line))
                    lines.append(line);
                QVERIFY(reader.ok());
                QCOMPARE(reader.encoding(), whole.encoding);
                QCOMPARE(lines, whole.lines);
                // The reader has used up the whole file once it gives no more lines.
                QCOMPARE(reader.consumed(), reader.size());
            }
        }
    }

    // A large legacy file gives its first line after one slice, not after
    // the whole file has been decoded.
    void largeLegacyFileStreams()
    {
        QByteArray bytes;
        const QByteArray line = Charset::fromUnicode(QStringLiteral("名前,なまえ,会社,user@example.com\r\n"), "Shift_JIS");
        // Over 3 MB of Shift_JIS lines, read in 64 KiB slices with the encoding detected.
        while (bytes.size() < (3 << 20))
            bytes += line;
        const QString file = write("large-sjis.csv", bytes);
        ImportText::LineReader reader(file, QByteArray(), 64 << 10);
        QCOMPARE(reader.encoding(), QByteArray("Shift_JIS"));
        QString first;
        QVERIFY(reader.next(first));
        QCOMPARE(first, QStringLiteral("名前,なまえ,会社,user@example.com"));
        // The first line comes after at most one slice, with less than a tenth of the file
        // consumed.
        QVERIFY2(reader.bytesRead() <= (64 << 10), qPrintable(QString::number(reader.bytesRead())));
        QVERIFY(reader.consumed() < reader.size() / 10);
    }

    // Cancel on the second turn keeps the rows added so far, counts them in lastReport, shows the
    // cancel text and shows and hides the progress bar.
    void cancelKeepsImportedRows()
    {
        QByteArray bytes;
        for (int i = 0; i < 60000; ++i)
            bytes += "Name\tuser" + QByteArray::number(i) + "@example.com\n";
        MailingDocument doc;
        RecordingActivity activity;
        activity.cancelAtTurn = 2;
        ListImporter imp(doc, m_prefs, &activity);
        imp.List_ImportAddressList(write("big.txt", bytes), true, DelimitedText::DefaultImportOrder(), true);
        const int rows = doc.LB_AddrList().rowCount();
        QVERIFY(imp.lastReport().cancelled);
        QVERIFY2(rows > 0 && rows < 60000, qPrintable(QString::number(rows)));
        QCOMPARE(imp.lastReport().added, rows);
        QVERIFY(activity.statuses.contains(QStringLiteral("操作はユーザーによりキャンセルされました！")));
        QVERIFY(activity.barShown && activity.barHidden);
        QVERIFY(doc.LB_AddrList().checkInvariants().isEmpty());
    }

    // A run that holds the table refuses the import; one that takes it
    // while an import gives the window a turn stops the import there. The
    // rows that made it in stay and are counted, and the status line says
    // why the rest did not come.
    void heldTableStopsAnImport_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("holdAtTurn");
        for (const char *kind : {"file", "text", "plain text"}) {
            QTest::addRow("%s, held before", kind) << QString::fromLatin1(kind) << 0;
            QTest::addRow("%s, taken mid-way", kind) << QString::fromLatin1(kind) << 3;
        }
    }

    void heldTableStopsAnImport()
    {
        QFETCH(QString, kind);
        QFETCH(int, holdAtTurn);
        QByteArray bytes;
        for (int i = 0; i < 60000; ++i)
            bytes += "Name\tuser" + QByteArray::number(i) + "@example.com\n";
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        addRow(t, "Old", "old@example.com");
        RecordingActivity activity;
        activity.table = &t;
        activity.holdAtTurn = holdAtTurn;
        // Holding before the call is the only way turn 0 takes effect, since giveTurn never sees
        // turn 0.
        t.setHeldByRun(holdAtTurn == 0);
        ListImporter imp(doc, &activity);
        if (kind == QLatin1String("file"))
            imp.List_ImportAddressList(write("held.txt", bytes), true, DelimitedText::DefaultImportOrder(),
                                       true);
        else if (kind == QLatin1String("text"))
            imp.List_ImportAddressFromText(QString::fromLatin1(bytes));
        else
            imp.importPlainText(QString::fromLatin1(bytes));
        QVERIFY(t.isHeldByRun());
        QVERIFY(imp.lastReport().held);
        // The table starts with "Old", so the added count is one less than the rows.
        QCOMPARE(imp.lastReport().added, t.rowCount() - 1);
        if (holdAtTurn == 0)
            QCOMPARE(t.rowCount(), 1);
        else
            QVERIFY2(t.rowCount() < 60001, qPrintable(QString::number(t.rowCount())));
        QVERIFY(!activity.statuses.isEmpty());
        QCOMPARE(activity.statuses.last(), RecipientTable::heldByRunText());
        QCOMPARE(t.checkInvariants(), QString());
        // The document is marked changed only when a row arrived.
        QCOMPARE(doc.DocHasChanged(), imp.lastReport().added > 0);
    }

    // Importing another file into a table tied to a list raises the update flag; reading the
    // current list itself does not.
    void updateButtonAfterImport()
    {
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        const QString list = write("current list", "");
        t.CurrentAddressList = list;
        ListImporter imp(doc, m_prefs);
        imp.List_ImportAddressList(write("more.txt", "M\tm@example.com\n"), true, {}, true);
        QVERIFY(t.Push_UpdateAddrList());
        t.setPush_UpdateAddrList(false);
        // Reading the current list itself leaves nothing to update.
        write("current list", "N\tn@example.com\n");
        imp.List_ImportAddressList(list, true, {}, true);
        QVERIFY(!t.Push_UpdateAddrList());
    }

    // Name found from the text around an address: a link's text without tags, a header's display
    // name, the part after a comma, a comment in parentheses, a quoted name, a decoded encoded
    // word, or else the local part.
    void freeTextName_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::newRow("link") << "<a href=\"mailto:ken@example.com\">Ken Ito</a>" << "Ken Ito";
        QTest::newRow("link with font") << "<A HREF=\"mailto:ken@example.com\"><font size=2>Ken</font></a>" << "Ken";
        QTest::newRow("header") << "From: Taro Yamada <taro@example.com>" << "Taro Yamada";
        QTest::newRow("comma list") << "Yamada, Taro <taro@example.com>" << "Taro";
        QTest::newRow("angle only") << "Taro Yamada <taro@example.com>" << "Taro Yamada";
        QTest::newRow("parentheses") << "taro@example.com (Taro)" << "Taro";
        QTest::newRow("first word") << "taro@example.com" << "taro";
        QTest::newRow("quoted") << "\"Yamada Taro\" taro@example.com" << "Yamada Taro";
        QTest::newRow("encoded word") << "=?UTF-8?B?5bGx55Sw?= <taro@example.com>" << "山田";
    }
    void freeTextName()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        const qsizetype at = line.indexOf(u'@');
        // Split at the first "@": what comes before it and what follows it.
        QCOMPARE(ListImporter::freeTextName(line.left(at), line.mid(at + 1)), name);
    }

    void importFromText()
    {
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        addRow(t, "Old", "old@example.com");
        ListImporter imp(doc, m_prefs);
        const QString text = QStringLiteral(
            "Received: from mx.example.com (by x@example.com)\r\n"
            "To: Ann <ann@example.com>, Bob <bob@example.com>\r"
            "no address here\n"
            "Sur\tGiven\tCo\tcarl@example.com\tT1\n"
            "old@example.com\n"
            "broken@nowhere\n");
        const QString errors = imp.List_ImportAddressFromText(text);
        QCOMPARE(addresses(t), (QStringList{"old@example.com", "ann@example.com", "bob@example.com",
                                            "carl@example.com"}));
        QCOMPARE(t.cell(1, C::Surname), QStringLiteral("Ann"));
        QCOMPARE(t.cell(3, C::Company), QStringLiteral("Co"));
        QCOMPARE(t.cell(3, C::forTag(1)), QStringLiteral("T1"));
        QVERIFY(errors.contains(QStringLiteral("old@example.com\t複写\n")));
        QVERIFY(!errors.contains(QStringLiteral("x@example.com")));
        QVERIFY(doc.DocHasChanged());
    }

    // Export writes a heading and one line per recipient, skipping detail rows; an unchecked row
    // gets an extra "\tX" field.
    void exportSkipsDetailRowsAndMarksUnchecked()
    {
        MailingDocument doc;
        RecipientTable &t = doc.LB_AddrList();
        addRow(t, "A", "a@example.com");
        addRow(t, "B", "b@example.com", false);
        t.setCell(0, C::Company, QStringLiteral("Co"));
        t.setCell(0, C::forTag(20), QStringLiteral("last"));
        t.expand(0);
        std::array<QString, 20> tags;
        for (int i = 0; i < 20; ++i)
            tags[std::size_t(i)] = QStringLiteral("T%1").arg(i + 1);
        const QString path = m_dir.filePath("export.txt");
        QVERIFY(ListExporter::List_ExportAddressList(path, t, tags, "Shift_JIS", 0));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = Charset::toUnicode(f.readAll(), "Shift_JIS").split(u'\n');
        // Four pieces: the heading, the two rows and the empty piece after the last line end.
        QCOMPARE(lines.size(), 4); // heading, two rows, the empty piece after the last line end
        QVERIFY(lines.at(0).startsWith(QStringLiteral("姓\t名\t会社\tメールアドレス\tT1\t")));
        // 23 tabs for 24 columns: four named ones and 20 tags.
        QCOMPARE(lines.at(0).count(u'\t'), 23);
        // Tag 20 is the last column, followed by a closing tab.
        QCOMPARE(lines.at(1), QStringLiteral("A\t\tCo\ta@example.com\t") + QString(19, u'\t') + "last\t");
        QCOMPARE(lines.at(2).section(u'\t', 0, 3), QStringLiteral("B\t\t\tb@example.com"));
        QVERIFY(lines.at(2).endsWith(QStringLiteral("\tX")));
        QCOMPARE(lines.at(2).count(u'\t'), 24);
        // Only the selected rows.
        t.setSelected(2, true);
        // With 1 only selected rows are written: two line ends, the heading and one row.
        QVERIFY(ListExporter::List_ExportAddressList(path, t, tags, {}, 1));
        QFile g(path);
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(g.readAll().count('\n'), 2);
    }

    // append returns the number of rows taken, skipping a blank-address entry; true replaces
    // earlier rows, false adds to them; wanted needs both report text and the preference.
    void errorList()
    {
        ImportErrorList list;
        // The " \t悪い" entry has a blank address and is dropped, so 2 of 3 remain.
        QCOMPARE(list.append(QStringLiteral("a@x\t複写\n \t悪い\nb@\t悪い\n"), true), 2);
        QCOMPARE(list.title(), QStringLiteral("2 警告が見つかりました"));
        // The saved text begins with a heading line, then one line per row.
        QCOMPARE(list.saveText(), QStringLiteral("メールアドレス\tエラー\na@x\t複写\nb@\t悪い\n"));
        QCOMPARE(list.append(QStringLiteral("c@\t悪い\n"), false), 1);
        QCOMPARE(list.rows().size(), 3);
        QCOMPARE(list.append(QStringLiteral("d@\t悪い\n"), true), 1);
        QCOMPARE(list.rows().size(), 1);
        QVERIFY(ImportErrorList::wanted(QStringLiteral("d@\t悪い\n"), m_prefs.Prefs_CreateErrorReport == 1));
        QVERIFY(!ImportErrorList::wanted(QString(), m_prefs.Prefs_CreateErrorReport == 1));
        m_prefs.Prefs_CreateErrorReport = 0;
        QVERIFY(!ImportErrorList::wanted(QStringLiteral("d@\t悪い\n"), m_prefs.Prefs_CreateErrorReport == 1));
    }
};

QTEST_GUILESS_MAIN(TestTextImport)
#include "tst_textimport.moc"
