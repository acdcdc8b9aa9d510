/*
 * Tests Header_Create, which turns a HeaderInputs record and an EncodingState into a block of
 * CRLF-terminated mail header lines. Each test starts from baseInputs, picks a character set code
 * with SetEncoding, and checks the result in one of two ways: line by line through lines(), or by
 * adding the block to an EmailHeaderCheck with expected field values and calling run(), which
 * returns false and fills a report on a mismatch. The cases cover line order, From and To forms,
 * custom headers that replace built-in lines, priority, line breaks inside values, folding of long
 * values, and round trips for every code listed in samples().
 */
#include "mime/CharacterSets.h"
#include "mime/EncodingState.h"
#include "mime/HeaderCreate.h"
#include "support/EmailHeaderCheck.h"

#include <QTest>
#include <QTimeZone>

using namespace qvl;
using qvl::test::EmailHeaderCheck;

namespace {
// A fixed moment, so the Date line is the same on every run. The zone offset is 9 * 3600 = 32400
// seconds, which the expected lines show as +0900.
const QDateTime kNow(QDate(2026, 12, 6), QTime(9, 5, 3), QTimeZone(9 * 3600));

// Builds the smallest input set every test shares. Tests copy it and change only the fields under
// test, so the expected Subject, From and Message-Id lines stay predictable.
HeaderInputs baseInputs()
{
    HeaderInputs in;
    in.subject = QStringLiteral("Newsletter");
    in.fromName = QStringLiteral("Sender Name");
    in.fromAddress = QStringLiteral("sender@example.com");
    in.messageId = QStringLiteral("<1.2@example.com>");
    in.now = kNow;
    return in;
}

// Turns a header block into its lines without terminators. For example, "A\r\nB\r\n" splits into
// "A\r", "B\r" and "". The trailing empty piece is dropped, and one character is chopped from each
// remaining piece, which assumes every line ended in CRLF.
QList<QByteArray> lines(const QByteArray &header)
{
    QList<QByteArray> out = header.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (QByteArray &l : out)
        l.chop(1); // the CR
    return out;
}

// Texts that each set of the table can carry: a subject (with the
// characters the Q form escapes), a surname and a given name.
struct Sample
{
    // Passed unchanged to EncodingState::SetEncoding; the three strings are texts that this code's
    // character set can represent.
    int code;
    QString subject, surname, given;
};

// Pairs such as 16/17 and 18/19 reuse the same texts, so both codes are exercised with the same
// script. everyCharsetParsesBack adds six check entries for each sample.
QList<Sample> samples()
{
    return {
        {0, QStringLiteral("Café à la crème? a=b_c"), QStringLiteral("Müller"), QStringLiteral("José")},
        {1, QStringLiteral("Żółć gęślą jaźń"), QStringLiteral("Wałęsa"), QStringLiteral("Łukasz")},
        {2, QStringLiteral("Ħal Għargħur ċiċċ"), QStringLiteral("Ġużè"), QStringLiteral("Ħanna")},
        {3, QStringLiteral("Ķīšķis ņem āboli"), QStringLiteral("Bērziņš"), QStringLiteral("Ķirsis")},
        {4, QStringLiteral("Привет, мир"), QStringLiteral("Иванов"), QStringLiteral("Пётр")},
        {5, QStringLiteral("مرحبا بالعالم"), QStringLiteral("محمد"), QStringLiteral("علي")},
        {6, QStringLiteral("Καλημέρα κόσμε"), QStringLiteral("Παπαδόπουλος"), QStringLiteral("Γιώργος")},
        {7, QStringLiteral("שלום עולם"), QStringLiteral("כהן"), QStringLiteral("דוד")},
        {8, QStringLiteral("Günaydın İstanbul şğ"), QStringLiteral("Öztürk"), QStringLiteral("Ayşe")},
        {9, QStringLiteral("Þórður ŋŧ ð"), QStringLiteral("Ŋomi"), QStringLiteral("Þóra")},
        {10, QStringLiteral("Ąžuolas ėjo ų"), QStringLiteral("Žukauskas"), QStringLiteral("Ąžuolas")},
        {11, QStringLiteral("Ŵyn ŷ Ḃwrdd ẅ"), QStringLiteral("Ŵyn"), QStringLiteral("Ḃryn")},
        {50, QStringLiteral("Prix 10 € œuvre"), QStringLiteral("Lefèvre"), QStringLiteral("Zoë")},
        {12, QStringLiteral("日本語の件名テスト"), QStringLiteral("山田"), QStringLiteral("太郎")},
        {13, QStringLiteral("简体中文测试"), QStringLiteral("王"), QStringLiteral("小明")},
        {14, QStringLiteral("한국어 제목"), QStringLiteral("김"), QStringLiteral("민수")},
        {16, QStringLiteral("简体中文测试"), QStringLiteral("王"), QStringLiteral("小明")},
        {17, QStringLiteral("简体中文测试"), QStringLiteral("王"), QStringLiteral("小明")},
        {18, QStringLiteral("繁體中文測試"), QStringLiteral("陳"), QStringLiteral("大文")},
        {19, QStringLiteral("繁體中文測試"), QStringLiteral("陳"), QStringLiteral("大文")},
        {21, QStringLiteral("日本語の件名テスト"), QStringLiteral("山田"), QStringLiteral("太郎")},
        {60, QStringLiteral("日本語の件名テスト"), QStringLiteral("山田"), QStringLiteral("太郎")},
        {23, QStringLiteral("Plain subject? a=b_c"), QStringLiteral("Smith"), QStringLiteral("John")},
        {24, QStringLiteral("Grüße 日本 ✓ 😀"), QStringLiteral("Ōta"), QStringLiteral("Zoë")},
        {25, QStringLiteral("Grüße 日本"), QStringLiteral("Ōta"), QStringLiteral("Zoë")},
        {27, QStringLiteral("Café “quoted” – €"), QStringLiteral("Müller"), QStringLiteral("José")},
        {28, QStringLiteral("Żółć gęślą"), QStringLiteral("Wałęsa"), QStringLiteral("Łukasz")},
        {29, QStringLiteral("مرحبا"), QStringLiteral("محمد"), QStringLiteral("علي")},
        {30, QStringLiteral("Ąžuolas ėjo"), QStringLiteral("Žukauskas"), QStringLiteral("Ąžuolas")},
        {31, QStringLiteral("Привет"), QStringLiteral("Иванов"), QStringLiteral("Пётр")},
        {32, QStringLiteral("Καλημέρα"), QStringLiteral("Παπαδόπουλος"), QStringLiteral("Γιώργος")},
        {33, QStringLiteral("שלום"), QStringLiteral("כהן"), QStringLiteral("דוד")},
        {34, QStringLiteral("Günaydın İ"), QStringLiteral("Öztürk"), QStringLiteral("Ayşe")},
        {35, QStringLiteral("Đư ơ ê ă"), QStringLiteral("Đăng"), QStringLiteral("Văn")},
        {36, QStringLiteral("สวัสดี"), QStringLiteral("ใจดี"), QStringLiteral("สมชาย")},
    };
}
} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows that the slot
// of the same name fetches with QFETCH.
class tst_headers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockOrderAndFixedLines();
    void fromAndToVariants_data();
    void fromAndToVariants();
    void customHeadersOrderAndSuppression();
    void priority_data();
    void priority();
    void lineBreaksInValuesCannotStartLines();
    void longPlainValuesFold();
    void everyCharsetParsesBack();
};

// Turns on every optional fixed line at once: personalised To, return receipt, Reply-To and a
// priority. The exact list then pins both their order and their form.
void tst_headers::blockOrderAndFixedLines()
{
    EncodingState enc;
    enc.SetEncoding(24);
    HeaderInputs in = baseInputs();
    in.personalised = true;
    in.entrySurname = QStringLiteral("Yamada");
    in.entryGivenName = QStringLiteral("Taro");
    in.entryAddress = QStringLiteral("taro@example.jp");
    in.returnReceipt = true;
    in.replyTo = QStringLiteral("reply@example.com");
    // Index 0 maps to "X-Priority: 1"; priority_data shows the full mapping.
    in.priorityIndex = 0;
    in.subject = QStringLiteral("Hello [name]");
    // Both hooks act on the subject: the tag is replaced and "!" is appended, which gives the
    // expected "Hello Taro!".
    in.processTags = [](const QString &s) -> QString { return QString(s).replace(QLatin1String("[name]"), QLatin1String("Taro")); };
    in.selectText = [](const QString &s) -> QString { return s + QLatin1String("!"); };
    const QByteArray h = Header_Create(in, enc);
    // The block ends in exactly one CRLF, with no empty line after the last header.
    QVERIFY(h.endsWith("\r\n"));
    QVERIFY(!h.endsWith("\r\n\r\n"));
    QCOMPARE(lines(h), (QList<QByteArray>{
        "Date: Sun, 6 Dec 2026 09:05:03 +0900",
        "Mime-version: 1.0",
        "Subject: Hello Taro!",
        "From: Sender Name <sender@example.com>",
        "To: Yamada Taro <taro@example.jp>",
        "Message-Id: <1.2@example.com>",
        "Disposition-Notification-To: <sender@example.com>",
        "Reply-To: reply@example.com",
        "X-Priority: 1",
    }));
    // An empty subject still gets its line.
    in.subject.clear();
    // Clearing selectText stops it appending "!", so the empty subject stays empty and the line is
    // just the name, a colon and a blank.
    in.selectText = {};
    QVERIFY(Header_Create(in, enc).contains("\r\nSubject: \r\n"));
}

void tst_headers::fromAndToVariants_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<bool>("personalised");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("defaultTo");
    QTest::addColumn<QByteArray>("fromLine");
    QTest::addColumn<QByteArray>("toLine");

    // Names made only of blanks collapse, so just the bracketed address remains.
    QTest::newRow("empty names")
        << 24 << "  " << true << " " << "" << "" << QByteArray("From: <sender@example.com>")
        << QByteArray("To: <r@example.jp>");
    // A comma in a display name is replaced by one blank each, which leaves the two blanks in "Doe
    // John".
    QTest::newRow("commas become blanks")
        << 24 << "Doe, John" << true << "Doe," << "Jane" << ""
        << QByteArray("From: Doe  John <sender@example.com>") << QByteArray("To: Doe  Jane <r@example.jp>");
    QTest::newRow("non-ascii name")
        << 24 << QStringLiteral("山田") << true << QStringLiteral("é") << "" << ""
        << QByteArray("From: =?UTF-8?Q?=E5=B1=B1=E7=94=B0?= <sender@example.com>")
        << QByteArray("To: =?UTF-8?Q?=C3=A9?= <r@example.jp>");
    // A default To with no address is written as an empty group, the word followed by ":;".
    QTest::newRow("default to word is a group")
        << 24 << "S" << false << "" << "" << "Members"
        << QByteArray("From: S <sender@example.com>") << QByteArray("To: Members:;");
    QTest::newRow("default to leading @ is a group")
        << 24 << "S" << false << "" << "" << "@list"
        << QByteArray("From: S <sender@example.com>") << QByteArray("To: @list:;");
    QTest::newRow("default to address unchanged")
        << 24 << "S" << false << "" << "" << "List <list@example.com>"
        << QByteArray("From: S <sender@example.com>") << QByteArray("To: List <list@example.com>");
    // In the sets these rows expect to use B words, even the plain ASCII name "S" is encoded,
    // while the address itself is left readable.
    QTest::newRow("default to address stays readable in B sets")
        << 21 << "S" << false << "" << "" << QStringLiteral("会員 <list@example.com>")
        << QByteArray("From: =?Shift_JIS?B?Uw==?= <sender@example.com>")
        << QByteArray("To: =?Shift_JIS?B?ie+I9Q==?= <list@example.com>");
    QTest::newRow("default to bare address in B sets")
        << 12 << "" << false << "" << "" << "list@example.com"
        << QByteArray("From: <sender@example.com>") << QByteArray("To: list@example.com");
    // With no personalised recipient and no default To, the To line becomes the empty
    // Undisclosed-Recipients group.
    QTest::newRow("undisclosed")
        << 24 << "S" << false << "" << "" << ""
        << QByteArray("From: S <sender@example.com>") << QByteArray("To: Undisclosed-Recipients:;");
    QTest::newRow("iso-2022-jp encodes ascii too")
        << 12 << "Sender" << true << "Taro" << "" << ""
        << QByteArray("From: =?ISO-2022-JP?B?U2VuZGVy?= <sender@example.com>")
        << QByteArray("To: =?ISO-2022-JP?B?VGFybw==?= <r@example.jp>");
}

void tst_headers::fromAndToVariants()
{
    QFETCH(int, code);
    QFETCH(QString, fromName);
    QFETCH(bool, personalised);
    QFETCH(QString, surname);
    QFETCH(QString, given);
    QFETCH(QString, defaultTo);
    QFETCH(QByteArray, fromLine);
    QFETCH(QByteArray, toLine);
    EncodingState enc;
    enc.SetEncoding(code);
    HeaderInputs in = baseInputs();
    in.fromName = fromName;
    in.personalised = personalised;
    in.entrySurname = surname;
    in.entryGivenName = given;
    in.entryAddress = QStringLiteral("r@example.jp");
    in.defaultToHeader = defaultTo;
    const QList<QByteArray> l = lines(Header_Create(in, enc));
    // From and To are the fourth and fifth lines, after Date, Mime-version and Subject. value()
    // returns an empty array for a missing index, so a short header fails the comparison instead
    // of crashing.
    QCOMPARE(l.value(3), fromLine);
    QCOMPARE(l.value(4), toLine);
}

// Checks where custom headers land and how they win over window settings. The expected list shows
// custom Reply-To and Keywords right after Subject, other custom lines after Message-Id, and
// custom values trimmed with the name's case kept.
void tst_headers::customHeadersOrderAndSuppression()
{
    EncodingState enc;
    enc.SetEncoding(24);
    HeaderInputs in = baseInputs();
    in.replyTo = QStringLiteral("window@example.com");
    // Index 4 would give "X-Priority: 5", but the custom "3" replaces it, and the custom Reply-To
    // likewise replaces the window's address.
    in.priorityIndex = 4;
    in.processTags = [](const QString &s) -> QString {
        // Replacing the tag leaves Organization with only blanks, and the expected list shows that
        // an empty value removes the header entirely.
        return QString(s).replace(QLatin1String("[empty]"), QString());
    };
    in.customHeaders = {
        {QStringLiteral("x-mailer"), QStringLiteral("  Mailer 1.0 ")},
        {QStringLiteral("Reply-To"), QStringLiteral("custom@example.com")},
        {QStringLiteral("Organization"), QStringLiteral("[empty]  ")},
        {QStringLiteral("X-Priority"), QStringLiteral("3")},
        {QStringLiteral("Keywords"), QStringLiteral("Grüße")},
    };
    QCOMPARE(lines(Header_Create(in, enc)), (QList<QByteArray>{
        "Date: Sun, 6 Dec 2026 09:05:03 +0900",
        "Mime-version: 1.0",
        "Subject: Newsletter",
        "Reply-To: custom@example.com",
        "Keywords: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=",
        "From: Sender Name <sender@example.com>",
        "To: Undisclosed-Recipients:;",
        "Message-Id: <1.2@example.com>",
        "x-mailer: Mailer 1.0",
        "X-Priority: 3",
    }));
    // A custom From replaces the window's sender line.
    in.customHeaders = {{QStringLiteral("from"), QStringLiteral("Other <o@example.com>")}};
    // The custom name is matched without regard to case ("from" against From). Its text is kept as
    // given, and the window's sender address no longer appears anywhere in the block.
    const QByteArray h = Header_Create(in, enc);
    QVERIFY(h.contains("\r\nfrom: Other <o@example.com>\r\n"));
    QVERIFY(!h.contains("sender@example.com"));
}

void tst_headers::priority_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("0") << 0 << QByteArray("X-Priority: 1");
    QTest::newRow("1") << 1 << QByteArray("X-Priority: 2");
    // Index 2 is the normal priority and writes no X-Priority line, so Message-Id stays last.
    QTest::newRow("2 normal") << 2 << QByteArray();
    QTest::newRow("3") << 3 << QByteArray("X-Priority: 4");
    QTest::newRow("4") << 4 << QByteArray("X-Priority: 5");
}

void tst_headers::priority()
{
    QFETCH(int, index);
    QFETCH(QByteArray, line);
    // No SetEncoding call here, so the EncodingState defaults are used.
    EncodingState enc;
    HeaderInputs in = baseInputs();
    in.priorityIndex = index;
    // X-Priority, when present, is the last line of this block.
    const QByteArray last = lines(Header_Create(in, enc)).last();
    QCOMPARE(last, line.isEmpty() ? QByteArray("Message-Id: <1.2@example.com>") : line);
}

// Puts CR and LF into every free-text input, including a custom header's name, and through the
// processTags hook. Each output line must then contain no stray break and must not begin with one
// of the smuggled header names.
void tst_headers::lineBreaksInValuesCannotStartLines()
{
    EncodingState enc;
    enc.SetEncoding(24);
    HeaderInputs in = baseInputs();
    in.subject = QStringLiteral("Hi\r\nBcc: victim@example.com");
    in.fromName = QStringLiteral("Name\nX-Evil: 1");
    in.replyTo = QStringLiteral("r@example.com\r\nCc: x@example.com");
    in.personalised = true;
    in.entrySurname = QStringLiteral("Doe\r");
    in.entryAddress = QStringLiteral("d@example.com>\r\nBcc: y@example.com");
    in.processTags = [](const QString &s) -> QString { return s + QStringLiteral("\n\nInjected: yes"); };
    in.customHeaders = {{QStringLiteral("X-Tag\r\nBcc"), QStringLiteral("v\r\nCc: z@example.com")}};
    const QByteArray h = Header_Create(in, enc);
    for (const QByteArray &l : lines(h)) {
        QVERIFY2(!l.contains('\r') && !l.contains('\n'), l.constData());
        for (const char *bad : {"Bcc", "Cc", "X-Evil", "Injected"})
            QVERIFY2(!l.startsWith(bad), l.constData());
    }
    // Each run of line-break characters becomes a single blank: "\r\n" and the "\n\n" added by the
    // hook both turn into one space.
    QVERIFY(h.contains("\r\nSubject: Hi Bcc: victim@example.com Injected: yes\r\n"));
}

// A plain subject or tag value of any length folds at its blanks; a run
// without blanks is broken before the longest line a server takes. A reader
// gets the words back.
void tst_headers::longPlainValuesFold()
{
    EncodingState enc;
    enc.SetEncoding(24);
    QString spaced;
    // Builds "word0 word1 …" until the text reaches 1200 characters, well past one line, with a
    // blank after every word.
    for (int i = 0; spaced.size() < 1200; ++i)
        spaced += QStringLiteral("word%1 ").arg(i);
    spaced = spaced.trimmed();
    // 5000 characters with no blank at all, so folding at blanks alone cannot shorten this value.
    const QString solid(5000, u'x');
    HeaderInputs in = baseInputs();
    in.subject = spaced;
    in.customHeaders = {{QStringLiteral("X-Campaign"), solid}};
    // About 100 KB in total; the test checks below that the last member still appears and that no
    // line is longer than 998.
    QStringList list; // a default To naming a whole list: some 100 KB
    for (int i = 0; i < 3000; ++i)
        list << QStringLiteral("Member %1 <member%1@example.com>").arg(i);
    in.defaultToHeader = list.join(QStringLiteral(", "));
    const QByteArray h = Header_Create(in, enc);
    QVERIFY(h.contains("member2999@example.com"));
    bool subjectSeen = false;
    for (const QByteArray &l : h.split('\n')) {
        const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
        // 998 characters, not counting CRLF, is the hard line limit of the mail header format.
        QVERIFY2(line.size() <= 998, line.left(60).constData());
        // Continuation lines of the folded subject begin with the blank that folding moved there,
        // so " word" marks them. They must stay within the usual 78-character width.
        if (line.startsWith("Subject: ") || (subjectSeen && line.startsWith(" word"))) {
            subjectSeen = true;
            QVERIFY2(line.size() <= 78, line.constData());
        }
    }
    EmailHeaderCheck check;
    // The reader must get back the whole spaced subject after unfolding.
    check.add(QStringLiteral("long"), h, {{QStringLiteral("Subject"), EmailHeaderCheck::text(spaced)}});
    QString report;
    QVERIFY2(check.run(&report), qPrintable(report));
    // 12 is the length of "X-Campaign: ", so campaign starts at the value.
    QByteArray campaign = h.mid(h.indexOf("X-Campaign: ") + 12);
    // Cuts at the next header whose name starts with "X-", or keeps the rest of the block if there
    // is none.
    campaign = campaign.left(campaign.indexOf("\r\nX-") >= 0 ? campaign.indexOf("\r\nX-") : campaign.size());
    // Removing each CRLF-plus-blank break joins the pieces of the solid run back into the 5000
    // x's.
    campaign.replace("\r\n ", "");
    QVERIFY(campaign.startsWith(solid.toLatin1()));
}

void tst_headers::everyCharsetParsesBack()
{
    EmailHeaderCheck check;
    for (const Sample &s : samples()) {
        EncodingState enc;
        // SetEncoding returns false for a code it does not accept, which would fail here before
        // any header is built.
        QVERIFY(enc.SetEncoding(s.code));
        // The set's label prefixes each report entry, so a failure names the character set.
        const QString label = enc.Prefs_CharSet();
        // Six copies of the subject and four of the name make the values long enough to fold
        // across several encoded words.
        const QString longSubject = QString(s.subject + QLatin1Char(' ')).repeated(6).trimmed();
        const QString longName = QString(s.surname + QLatin1Char(' ') + s.given + QLatin1Char(' ')).repeated(4).trimmed();
        for (const QString &subject : {s.subject, longSubject}) {
            HeaderInputs in = baseInputs();
            in.subject = subject;
            // The short run uses the given name as the sender; the long run uses the long repeated
            // name.
            in.fromName = subject == s.subject ? s.given : longName;
            in.personalised = true;
            in.entrySurname = s.surname;
            in.entryGivenName = s.given;
            in.entryAddress = QStringLiteral("rcpt@example.jp");
            in.customHeaders = {{QStringLiteral("Organization"), s.surname},
                                {QStringLiteral("X-Campaign"), subject}};
            const QByteArray h = Header_Create(in, enc);
            check.add(label + (subject == s.subject ? QStringLiteral(" short") : QStringLiteral(" long")), h,
                      {{QStringLiteral("Subject"), EmailHeaderCheck::text(subject)},
                       {QStringLiteral("From"), EmailHeaderCheck::mailbox(in.fromName, in.fromAddress)},
                       {QStringLiteral("To"), EmailHeaderCheck::mailbox(s.surname + QLatin1Char(' ') + s.given,
                                                                        in.entryAddress)},
                       {QStringLiteral("Organization"), EmailHeaderCheck::text(s.surname)},
                       {QStringLiteral("X-Campaign"), EmailHeaderCheck::text(subject)},
                       {QStringLiteral("Date"), EmailHeaderCheck::text(QStringLiteral("Sun, 06 Dec 2026 09:05:03 +0900"))}});
        }
        // A group name in the To line, and a default To with an address.
        HeaderInputs in = baseInputs();
        // A plain word as default To becomes a group, as in fromAndToVariants, here in each
        // character set.
        in.defaultToHeader = s.given;
        check.add(label + QStringLiteral(" group"), Header_Create(in, enc),
                  {{QStringLiteral("To"), EmailHeaderCheck::group(s.given)}});
        in.defaultToHeader = s.surname + QStringLiteral(" <list@example.com>");
        check.add(label + QStringLiteral(" default to"), Header_Create(in, enc),
                  {{QStringLiteral("To"), EmailHeaderCheck::mailbox(s.surname, QStringLiteral("list@example.com"))}});
        // Address headers: only the display names are encoded, an ASCII
        // name that holds specials is quoted, the address itself stays
        // readable whatever the character set (a custom Reply-To too).
        in = baseInputs();
        // The colon is a special character, so this ASCII name has to be quoted rather than left
        // bare.
        in.fromName = QStringLiteral("Acme Sales: Team");
        in.personalised = true;
        // An apostrophe and embedded double quotes force quoting with escapes, while the given
        // name from the sample still needs encoding.
        in.entrySurname = QStringLiteral("O'Brien \"Pat\"");
        in.entryGivenName = s.given;
        in.entryAddress = QStringLiteral("pat@example.jp");
        in.replyTo = QStringLiteral("support@example.com");
        in.customHeaders = {{QStringLiteral("Sender"), s.surname + QStringLiteral(" <office@example.com>")},
                            {QStringLiteral("Cc"), QStringLiteral("\"Sales, Tokyo\" <sales@example.jp>")}};
        check.add(label + QStringLiteral(" addresses"), Header_Create(in, enc),
                  {{QStringLiteral("From"), EmailHeaderCheck::mailbox(in.fromName, in.fromAddress)},
                   {QStringLiteral("To"), EmailHeaderCheck::mailbox(in.entrySurname + QLatin1Char(' ') + s.given,
                                                                    in.entryAddress)},
                   {QStringLiteral("Reply-To"), EmailHeaderCheck::mailbox(QString(), in.replyTo)},
                   {QStringLiteral("Sender"), EmailHeaderCheck::mailbox(s.surname, QStringLiteral("office@example.com"))},
                   {QStringLiteral("Cc"), EmailHeaderCheck::mailbox(QStringLiteral("Sales, Tokyo"),
                                                                    QStringLiteral("sales@example.jp"))}});
        // A default To whose name is given in quotes keeps that name.
        in = baseInputs();
        in.defaultToHeader = QStringLiteral("\"Sales, Tokyo\" <list@example.com>");
        check.add(label + QStringLiteral(" quoted default to"), Header_Create(in, enc),
                  {{QStringLiteral("To"), EmailHeaderCheck::mailbox(QStringLiteral("Sales, Tokyo"),
                                                                    QStringLiteral("list@example.com"))}});
    }
    // Six entries per sample: short, long, group, default to, addresses and quoted default to.
    QCOMPARE(check.size(), qsizetype(samples().size() * 6));
    QString report;
    const bool ok = check.run(&report);
    QVERIFY2(ok, qPrintable(report));
}

// Builds main() without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_headers)
#include "tst_headers.moc"
