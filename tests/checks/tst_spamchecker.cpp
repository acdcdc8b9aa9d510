/*
 * Checks the SpamChecker rules, which report each finding as a "level|message" line, together with
 * their helper parsers, the word lists and the SpamAssassin report parser. cleanMailing builds a
 * mailing that fires no rule. findingsOfOneChange then changes one field at a time and compares
 * the whole report in rule order. findings splits Mail_SpamChecker's output into lines, using
 * testLists unless another set of lists is given.
 */
#include "checks/SpamAssassin.h"
#include "checks/SpamChecker.h"
#include "checks/SpamWordLists.h"
#include "document/RecipientTable.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace qvl;
using namespace qvl::SpamChecker;

namespace {

// A mailing that fires no rule: dated, numbered, headed subject, long body,
// a group of 250, a company sender and personalised messages.
SpamCheckInput cleanMailing()
{
    // The subject carries a bracketed header, a month and a serial number, so none of the three
    // subject findings fires.
    SpamCheckInput in;
    in.subject = QStringLiteral("[News] 12月 No 5");
    // One line of 63 characters repeated 90 times gives 5,670 characters, which is above the
    // 5,000-character body threshold.
    in.body = QStringLiteral("Minutes of the club meeting, with the schedule of next season.\n").repeated(90);
    in.signature = QStringLiteral("The club secretary");
    in.smtpHost = QStringLiteral("smtp.example.com");
    // A group of 250 is the largest size that raises no group finding.
    in.groupEntry = QStringLiteral("250");
    in.from = QStringLiteral("secretary@example.com");
    in.replyTo = QStringLiteral("office@example.com");
    in.personalised = true;
    return in;
}

SpamLists testLists()
{
    // Small lists whose entries are reported verbatim. "a|b" shows that a word containing the
    // field separator is still reported as written.
    SpamLists l;
    l.words = {QStringLiteral("click here"), QStringLiteral("a|b"), QStringLiteral("無料")};
    l.freeMailDomains = {QStringLiteral("gmail.com"), QStringLiteral("yahoo.co.jp")};
    l.reportingDomains = {QStringLiteral("spam.spamcop.net")};
    l.registryDomains = {QStringLiteral("spamhaus.org")};
    return l;
}

QStringList findings(const SpamCheckInput &in, const SpamLists &lists = testLists())
{
    // The report ends with a line end, so the last piece is empty and is dropped. An empty report
    // therefore gives an empty list.
    QStringList lines = Mail_SpamChecker(in, lists).split(u'\n');
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The three subject findings that appear whenever the subject lacks a date, a header or a serial.
const QString kNoDate = QStringLiteral("0|Subject doesn't contain date or month name (e.g December 10, 2004)");
const QString kNoHeader = QStringLiteral("0|Subject doesn't start with a header like [News], [List], [In review]");
const QString kNoSerial = QStringLiteral("0|Subject doesn't contain a frequency serial number");

} // namespace

class TestSpamChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeWordMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("match");
        // Matching ignores case. A word counts only at the start of the text or after a blank, LF
        // or CR, and only when some character follows it: "free" at the very end of the text,
        // after a tab or after "(" does not match.
        QTest::newRow("alone") << "free" << "free" << true;
        QTest::newRow("alone, other case") << "FREE" << "free" << true;
        QTest::newRow("at the start, blank after") << "FREE OFFER" << "free" << true;
        QTest::newRow("at the very end") << "Get it free" << "free" << false;
        QTest::newRow("at the end with a stop") << "Get it free!" << "free" << true;
        QTest::newRow("after a tab") << "Get\tfree now" << "free" << false;
        QTest::newRow("after a bracket") << "Get (free) now" << "free" << false;
        QTest::newRow("inside a word") << "a freedom fighter" << "free" << false;
        QTest::newRow("after a line end") << "Hello\nfree. gifts" << "free" << true;
        QTest::newRow("after CR, before CR") << "Hello\rfree\rgifts" << "free" << true;
        // The first hit lies inside "freedom", so the check keeps searching and accepts the later,
        // whole-word "free?".
        QTest::newRow("second occurrence counts") << "freedom is free?" << "free" << true;
        QTest::newRow("phrase") << "Please click here." << "click here" << true;
    }

    void wholeWordMatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QFETCH(bool, match);
        QCOMPARE(Mail_SpamCheckSingle(text, word), match);
    }

    void subjectTests_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("serial");
        // "12月" counts as a date. Two slashes count even with nothing between them, while a single
        // dash does not. Dots, as in 10.12.2004, also count as a date.
        QTest::newRow("month name, a number too") << "お知らせ 12月" << true << true;
        QTest::newRow("two slashes, empty pieces") << "a//" << true << false;
        QTest::newRow("one dash only") << "2024-12" << false << true;
        QTest::newRow("dots of a date") << "Vol 10.12.2004" << true << true;
        // A serial is a number up to 99999998. 99999999, zero and 0.5 are refused. A number glued
        // to text at the start counts, but one after text does not.
        QTest::newRow("largest serial") << "No 99999998" << false << true;
        QTest::newRow("beyond the serials") << "No 99999999" << false << false;
        QTest::newRow("zero and a fraction") << "0 0.5 x" << false << false;
        QTest::newRow("number glued to text") << "7days left" << false << true;
        QTest::newRow("number after text") << "issue#7" << false << false;
    }

    void subjectTests()
    {
        QFETCH(QString, subject);
        QFETCH(bool, date);
        QFETCH(bool, serial);
        QCOMPARE(Mail_SpamCheckDateinSubject(subject), date);
        QCOMPARE(Mail_SpamCheckSerialInSubject(subject), serial);
    }

    void leadingNumbers()
    {
        // leadingNumber reads from the first character: a leading blank gives 0, and "-12.5x"
        // gives -12.5.
        QCOMPARE(leadingNumber(u"1234abcd"), 1234.0);
        QCOMPARE(leadingNumber(u"abc"), 0.0);
        QCOMPARE(leadingNumber(u"-12.5x"), -12.5);
        QCOMPARE(leadingNumber(u" 12"), 0.0); // read from the first character
        QCOMPARE(leadingNumber(u"全て同時に"), 0.0);
        // domainPart takes the text after the first "@" up to the next one and trims it. rawDomain
        // keeps the blanks, and localPart returns the whole text when there is no "@".
        QCOMPARE(domainPart(u"a@ Example.com @b"), QStringView(u"Example.com"));
        QCOMPARE(rawDomain(u"a@ Example.com @b"), QStringView(u" Example.com "));
        QCOMPARE(localPart(u"no-at-sign"), QStringView(u"no-at-sign"));
    }

    void cleanMailingFiresNothing()
    {
        QCOMPARE(findings(cleanMailing()), QStringList());
    }

    // Each row changes the clean mailing in one place: the whole report, in
    // rule order, is what that change brings.
    void findingsOfOneChange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("capitals and free") << "subject" << "FREE OFFER"
                                           << QStringList{"2|Subject is capitalized", "2|Subject contains \"free\"",
                                                          kNoDate, kNoHeader, kNoSerial};
        // A subject in Japanese script alone fires the capitalized finding just as an all-capitals
        // one does. An empty subject does not.
        QTest::newRow("Japanese script only") << "subject" << "お知らせ"
                                              << QStringList{"2|Subject is capitalized", kNoDate, kNoHeader,
                                                             kNoSerial};
        QTest::newRow("empty subject") << "subject" << "" << QStringList{kNoDate, kNoHeader, kNoSerial};
        QTest::newRow("free at the very end") << "subject" << "[News] 12月 No 5 get it free" << QStringList{};
        QTest::newRow("free with a stop")
            << "subject" << "[News] 12月 No 5 get it free!"
            << QStringList{"2|Subject contains \"free\"", "2|Subject contains \"!\""};
        // A lower-case header still counts as a header, so only "To:" and the run of blanks are
        // reported.
        QTest::newRow("header in lower case, blanks")
            << "subject" << "[news] 12月 No 5   To: you"
            << QStringList{"2|Subject contains \"To:\"", "2|Subject contains a lot of white spaces"};
        // A group entry that is not a number, or one above 250, gives the level 0 group finding.
        QTest::newRow("all at once") << "group" << "全て同時に"
                                     << QStringList{"0|Group is set to: \"全て同時に\" - It is recommended to use "
                                                    "a group of 250 or smaller."};
        QTest::newRow("group of 300") << "group" << "300"
                                      << QStringList{"0|Group is set to: \"300\" - It is recommended to use a "
                                                     "group of 250 or smaller."};
        // The host is trimmed before it is compared, and a host with a port does not count as
        // local.
        QTest::newRow("local server") << "host" << " localhost "
                                      << QStringList{"0|Server is local. Check IP reverse lookup at "
                                                     + kReverseLookupPage};
        QTest::newRow("local server with a port") << "host" << "localhost:25" << QStringList{};
        // These rows show that the From rule reads the number at the start of the first eight
        // characters: 1234abcd fires, while 00000000 and 99999999 do not.
        QTest::newRow("eight digits") << "from" << "12345678@example.com"
                                      << QStringList{"2|First 8 characters of From are digits"};
        QTest::newRow("eight zeros") << "from" << "00000000@example.com" << QStringList{};
        QTest::newRow("eight nines") << "from" << "99999999@example.com" << QStringList{};
        QTest::newRow("digits then letters") << "from" << "1234abcd@example.com"
                                             << QStringList{"2|First 8 characters of From are digits"};
        // The domain is matched without regard to case, and the message quotes the address
        // trimmed.
        QTest::newRow("free-mail sender") << "from" << " sales@Gmail.com "
                                          << QStringList{"2|From contains \"sales@\"",
                                                         "1|From is an anonymous free address: \"sales@Gmail.com\""};
        QTest::newRow("free-mail reply")
            << "replyTo" << "hello@yahoo.co.jp"
            << QStringList{"2|Reply-To contains \"hello@\"",
                           "1|Reply-To is an anonymous free address: \"hello@yahoo.co.jp\""};
        // Only a non-personalised mailing is bulk. An empty To is reported as undisclosed
        // recipients, and "Friend@" matches the lower-case "friend@".
        QTest::newRow("bulk, empty To") << "bulkTo" << ""
                                        << QStringList{"2|To is \"Undisclosed-Recipients:;\"",
                                                       "1|Message is set to be sent in bulk mode (Bcc)"};
        QTest::newRow("bulk, friend@") << "bulkTo" << "Friend@example.com"
                                       << QStringList{"2|To contains \"friend@\"",
                                                      "1|Message is set to be sent in bulk mode (Bcc)"};
        QTest::newRow("short body") << "body" << "Hello"
                                    << QStringList{"0|Body length is smaller than 5,000 characters"};
    }

    void findingsOfOneChange()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        SpamCheckInput in = cleanMailing();
        if (field == "subject")
            in.subject = value;
        else if (field == "group")
            in.groupEntry = value;
        else if (field == "host")
            in.smtpHost = value;
        else if (field == "from")
            in.from = value;
        else if (field == "replyTo")
            in.replyTo = value;
        else if (field == "body")
            in.body = value;
        else if (field == "bulkTo") {
            // Bulk-mode findings appear only when the messages are not personalised, so the row
            // has to switch that off as well.
            in.personalised = false;
            in.defaultToHeader = value;
        }
        QCOMPARE(findings(in), expected);
    }

    void bodyAndSignatureWords()
    {
        SpamCheckInput in = cleanMailing();
        // Each word-list entry found in the body is reported in list order. "$$" and the
        // three-part "more info" / "visit" / "$" rule need no word list. The signature is checked
        // separately.
        in.body += QStringLiteral("\nclick here. a|b 無料 $$ and more info here: visit us for $5");
        in.signature = QStringLiteral("無料\n");
        QCOMPARE(findings(in), (QStringList{"2|Body contains \"click here\"", "2|Body contains \"a|b\"",
                                            "2|Body contains \"無料\"", "2|Body contains \"$$\"",
                                            "2|Body contains \"more info \" AND Body contains \"visit \" AND "
                                            "Body contains \"$\"",
                                            "2|Signature contains \"無料\""}));
        // Without a word list those findings go, the others stay.
        SpamLists noWords = testLists();
        // A word-list file that cannot be read gives an empty list, which removes only the
        // findings that come from the list.
        noWords.words = SpamWordLists::fromFile(QStringLiteral("/nonexistent/SpamWords"));
        QVERIFY(noWords.words.isEmpty());
        QCOMPARE(findings(in, noWords),
                 (QStringList{"2|Body contains \"$$\"",
                              "2|Body contains \"more info \" AND Body contains \"visit \" AND Body contains \"$\""}));
    }

    void recipientAddresses()
    {
        RecipientTable table;
        const QStringList addresses = {"member@example.com", "Abuse@example.com", "x@spam.spamcop.net",
                                       "list@mail.spamhaus.org", "x@Spam.spamcop.net.example"};
        for (const QString &a : addresses)
            table.setCell(table.addRecipientRow(), RecipientColumn::Address, a);
        SpamCheckInput in = cleanMailing();
        in.table = &table;
        const QString listed = QStringLiteral("1|Current recipient list contains an e-mail address containing ");
        QCOMPARE(findings(in), (QStringList{listed + "\"abuse@\" [Line:1]", listed + "\"@spam.spamcop.net\" [Line:2]",
                                            listed + "\"spamhaus.org\" [Line:3]"}));
    }

    void listTexts()
    {
        // Only text that ends with a line end becomes an entry, so a final piece without one is
        // dropped. Entries are not trimmed, and an empty line stays as an empty entry.
        QCOMPARE(SpamWordLists::entries(QStringLiteral("a\nb c\ntail")), (QStringList{"a", "b c"}));
        QCOMPARE(SpamWordLists::entries(QStringLiteral(" x \n\n")), (QStringList{" x ", ""}));
        QCOMPARE(SpamWordLists::entries(QStringLiteral("no line end")), QStringList());

        const SpamLists &shipped = SpamWordLists::shipped();
        QCOMPARE(shipped.freeMailDomains.size(), 22);
        QVERIFY(!shipped.reportingDomains.isEmpty());
        QVERIFY(!shipped.registryDomains.isEmpty());
        QVERIFY(shipped.words.size() > 50);
        // Every shipped entry must be non-empty, free of surrounding blanks and free of "|", the
        // character that separates the level from the message in report lines.
        for (const QStringList *list : {&shipped.words, &shipped.freeMailDomains, &shipped.reportingDomains,
                                        &shipped.registryDomains}) {
            for (const QString &e : *list)
                QVERIFY2(!e.isEmpty() && e == e.trimmed() && !e.contains(u'|'), qPrintable(e));
        }
        QVERIFY(shipped.words.contains(QStringLiteral("click here")));
        QVERIFY(shipped.words.contains(QStringLiteral("完全無料")));
    }

    void spamAssassinReport()
    {
        // The sample report wraps a long description onto a second line. The parser joins the two
        // parts with a single space.
        const SpamAssassin::Result r =
            SpamAssassin::parseReport(test::readFile(test::dataPath("spamassassin_report_wrapped.txt")));
        QVERIFY(r.ok);
        QCOMPARE(r.score, 6.5);
        QCOMPARE(r.required, 5.0);
        QCOMPARE(r.rules.size(), 4);
        QCOMPARE(r.rules.at(0).name, QStringLiteral("MISSING_MID"));
        QCOMPARE(r.rules.at(0).score, 0.6);
        // A rule score of -0.0 compares equal to 0.0, so this only checks that the score parses as
        // zero.
        QCOMPARE(r.rules.at(1).score, -0.0);
        QCOMPARE(r.rules.at(2).description, QStringLiteral("BODY: One hundred percent guaranteed"));
        QCOMPARE(r.rules.at(3).description,
                 QStringLiteral("BODY: A description long enough to go on onto a second line"));
        // Text without a rule table does not parse as a report, so ok is false.
        QVERIFY(!SpamAssassin::parseReport("Subject: x\r\n\r\nno report\r\n").ok);
    }
};

QTEST_GUILESS_MAIN(TestSpamChecker)
#include "tst_spamchecker.moc"
