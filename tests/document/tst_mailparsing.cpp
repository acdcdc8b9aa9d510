/*
 * Table-driven Qt tests for the free functions in MailParsing: ValidMailAddress, the two scrubbers
 * ZapBadChars and ZapGremlins, pulling an address and a name out of free text, and ValidLine,
 * which decides whether a line read from a list counts. Each slot pairs a _data function, holding
 * inputs and expected results, with a body that makes one call per row, so a new case only needs a
 * new row.
 */
#include "document/MailParsing.h"

#include <QTest>

using namespace qvl;

class TestMailParsing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix these rules: exactly one @, not at either end and not directly followed by a
    // dot. The domain needs at least one dot and no underscore, and ends in two to four ASCII
    // letters of any case. The local part is ASCII, may hold the listed special characters and
    // stray dots, but no space. At most 64 characters are allowed before the @ and 254 in all.
    void validAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "taro@example.com" << true;
        QTest::newRow("country ending, dotted local") << "taro.yamada@example.co.jp" << true;
        QTest::newRow("four letters") << "a@b.info" << true;
        QTest::newRow("five letters") << "a@b.museum" << false;
        QTest::newRow("digit in ending") << "a@b.c0m" << false;
        QTest::newRow("one letter ending") << "a@b.c" << false;
        QTest::newRow("two @") << "a@b@c.com" << false;
        QTest::newRow("@.") << "a@.com" << false;
        QTest::newRow("starts with @") << "@example.com" << false;
        QTest::newRow("ends with .") << "a@example.com." << false;
        QTest::newRow("ends with @") << "a.b@" << false;
        QTest::newRow("doubled dots in local part") << "a..b@example.com" << true;
        QTest::newRow("leading dot") << ".a@example.com" << true;
        QTest::newRow("dot before @") << "a.@example.com" << true;
        QTest::newRow("no dot in domain") << "a.b@localhost" << false;
        QTest::newRow("no @") << "example.com" << false;
        QTest::newRow("local specials") << "a+b!#$%&=?^_{}~'/-@x.org" << true;
        QTest::newRow("space in local") << "a b@x.org" << false;
        QTest::newRow("underscore in domain") << "a@x_y.org" << false;
        QTest::newRow("non-ASCII local") << QStringLiteral("太郎@example.jp") << false;
        QTest::newRow("upper case ending") << "A@B.COM" << true;
        QTest::newRow("empty") << "" << false;
        // 64 a's plus "@x.org" is 70 characters, well under the total limit, so only the
        // local-part limit is tested here.
        QTest::newRow("64 before @") << QString(QString(64, u'a') + "@x.org") << true;
        QTest::newRow("65 before @") << QString(QString(65, u'a') + "@x.org") << false;
        // "a@" (2) + 248 b's + ".org" (4) is 254 characters, the longest accepted; one more b
        // makes 255 and fails.
        QTest::newRow("254 in all") << QString("a@" + QString(248, u'b') + ".org") << true;
        QTest::newRow("255 in all") << QString("a@" + QString(249, u'b') + ".org") << false;
        QTest::newRow("dot only before @") << "a.b@cd" << false;
        QTest::newRow("ends with dot after letters") << "a@b.org." << false;
    }
    void validAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(ValidMailAddress(address), valid);
    }

    void zapBadChars_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("angle brackets") << "<taro@example.com>" << "taro@example.com";
        QTest::newRow("quoted name") << "\"Taro\" <t@x.jp>" << "Taro   t@x.jp";
        QTest::newRow("header from, any case") << "FROM: t@x.jp" << "t@x.jp";
        QTest::newRow("mailto after to") << "mailto: t@x.jp" << "mail t@x.jp";
        QTest::newRow("html entity") << "t@x.jp&gt;" << "t@x.jp";
        QTest::newRow("url blanks") << "t@x.jp%20" << "t@x.jp";
        QTest::newRow("encoded equals") << "a=3Db@x.jp" << "a b@x.jp";
        QTest::newRow("controls and nbsp") << QStringLiteral("\tt@x.jp\u00A0\r\n") << "t@x.jp";
        QTest::newRow("punctuation") << "(a),b;c:d\\e`f|g" << "a  b c d e f g";
        QTest::newRow("only debris") << "<>" << "";
    }
    void zapBadChars()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(ZapBadChars(input), output);
    }

    // ZapGremlins is the milder scrubber used on names. Brackets, stars, slashes, equals signs,
    // quotes and pipes become spaces inside the text and vanish at its ends, and a "to:" prefix
    // goes. Japanese text, including a leading ideographic space, is kept as it is.
    void zapGremlins_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("brackets") << "[Yamada]" << "Yamada";
        QTest::newRow("slashes and stars") << "*Taro/Jiro*" << "Taro Jiro";
        QTest::newRow("equals") << "a=b" << "a b";
        QTest::newRow("to header") << "to: Hanako" << "Hanako";
        QTest::newRow("japanese kept") << QStringLiteral("　山田 太郎") << QStringLiteral("　山田 太郎");
        QTest::newRow("quote and pipe") << "\"A|B\"" << "A B";
    }
    void zapGremlins()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(ZapGremlins(input), output);
    }

    // The address taken is the first candidate with a dot in its domain; a dotless one is used
    // only when nothing else is found. The name is the text with that address removed, or the part
    // before the @ when the text is just an address. With no address, the whole text is the name.
    void extract_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("name and bracketed address")
            << "Taro Yamada <taro@example.com>" << "taro@example.com" << "Taro Yamada";
        QTest::newRow("address only") << "hanako@example.jp" << "hanako@example.jp" << "hanako";
        QTest::newRow("no address") << "no address here" << "" << "no address here";
        QTest::newRow("dotless first candidate")
            << "user@host and mail me at real@example.org please" << "real@example.org"
            << "user@host and mail me at  please";
        QTest::newRow("dotless only") << "user@host" << "user@host" << "user";
        QTest::newRow("address first") << "a@b.com Jiro" << "a@b.com" << "Jiro";
        QTest::newRow("empty") << "" << "" << "";
    }
    void extract()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(ExtractMailFromText(text), address);
        QCOMPARE(ExtractNameFromText(text), name);
    }

    // A line counts only if it contains an @ and is not header or protocol debris. Received and
    // lower-case return-path headers, ESMTP id lines, POP "+OK" replies and filename= parameters
    // are rejected even though they contain an @.
    void validLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::newRow("recipient") << "Taro\ttaro@example.com" << true;
        QTest::newRow("no @") << "Taro Yamada" << false;
        QTest::newRow("received") << "Received: from mx by x@y.com" << false;
        QTest::newRow("return path lower case") << "return-path: <a@b.com>" << false;
        QTest::newRow("esmtp id") << "by x with ESMTP id <1@b.com>" << false;
        QTest::newRow("pop ok") << "+OK a@b.com" << false;
        QTest::newRow("attachment name") << "filename=a@b.txt" << false;
    }
    void validLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QCOMPARE(ValidLine(line), valid);
    }
};

QTEST_GUILESS_MAIN(TestMailParsing)
#include "tst_mailparsing.moc"
