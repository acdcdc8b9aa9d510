/*
 * Tests reading and writing the document file, a series of CR-ended, TAB-separated records: keyed
 * header settings followed by /body, /sig, /recip, /file, /log and similar records. Most slots
 * either save with Document_Save and reopen with Document_Load, or stay in memory with
 * serializeDocument and loadDocumentBytes, then compare fields, recipient rows or exact bytes.
 * Damaged, truncated, sliced and random input is fed to the reader to check that it never faults
 * and reports what it skipped. The helpers build a document with non-default values everywhere,
 * flatten a recipient table into comparable rows, and cancel a load after a set number of progress
 * steps. All files go to one temporary directory, and each slot uses its own names.
 */
#include "app/Preferences.h"
#include "document/DocumentFields.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/ProgressReporter.h"
#include "document/RecipientTable.h"
#include "platform/Charset.h"
#include "platform/FileAttributes.h"
#include "platform/FileCreationDate.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// Given name, company and detail are derived from the surname, so each row is distinct in several
// columns. A tag prefix fills all 20 tag cells with the prefix plus the tag number.
void addRecipient(MailingDocument &doc, const QString &surname, const QString &address,
                  bool checked, const QString &status, const QString &tagPrefix = {})
{
    RecipientRecord rec;
    rec.cells[C::Surname] = surname;
    rec.cells[C::GivenName] = surname + QStringLiteral("名");
    rec.cells[C::Address] = address;
    rec.cells[C::Status] = status;
    rec.cells[C::Company] = surname + QStringLiteral("商事");
    rec.cells[C::Reserved] = QStringLiteral("r");
    rec.cells[C::Detail] = QStringLiteral("detail ") + surname;
    if (!tagPrefix.isEmpty())
        for (int n = 1; n <= 20; ++n)
            rec.cells[std::size_t(C::forTag(n))] = tagPrefix + QString::number(n);
    rec.checked = checked;
    doc.LB_AddrList().appendRecipients({rec});
}

// Copies each row from column 1 on. The Send cell, which the loop skips, is then set to '1' or '0'
// from the check state, so two tables compare by content and check state.
QList<RecipientCells> rowsOf(const RecipientTable &t)
{
    QList<RecipientCells> out;
    for (int r = 0; r < t.rowCount(); ++r) {
        RecipientCells c;
        for (int col = 1; col < C::Count; ++col)
            c[std::size_t(col)] = t.cell(r, col);
        c[C::Send] = t.isChecked(r) ? QStringLiteral("1") : QStringLiteral("0");
        out.append(c);
    }
    return out;
}

// Cancels once the bar has moved `allowed` times.
class CancellingProgress final : public ProgressReporter
{
public:
    explicit CancellingProgress(int allowed) : m_allowed(allowed) {}
    // Only the begin texts are kept, so a test can check the sequence of progress messages.
    void begin(const QString &text, const QString &, int) override { texts.append(text); }
    // The post-decrement means CancellingProgress(30) lets 30 steps pass and cancels on the 31st.
    bool step(int) override { return m_allowed-- > 0; }
    void end() override { ended = true; }
    QStringList texts;
    bool ended = false;

private:
    int m_allowed;
};

} // namespace

class TestDocumentFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A document with every field the file stores set to something that is
    // not its default.
    void fillDocument(MailingDocument &doc)
    {
        doc.setText(TextField::ED_AccountID, QStringLiteral("仕事用"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("smtp.example.jp"));
        doc.setText(TextField::ED_POPHostAddress, QStringLiteral("pop.example.jp"));
        doc.setText(TextField::ED_POPAccountID, QStringLiteral("taro"));
        doc.setText(TextField::ED_POPPassword, QStringLiteral("p@ss wörd"));
        doc.setText(TextField::ED_From, QStringLiteral("taro@example.jp"));
        doc.setText(TextField::ED_ReplyTo, QStringLiteral("reply@example.jp"));
        doc.setText(TextField::Ed_Name, QStringLiteral("山田太郎"));
        doc.setText(TextField::ED_Subject, QStringLiteral("ご案内 [姓]様"));
        doc.setText(TextField::ED_DefaultToHeader, QStringLiteral("お客様各位"));
        // Split at CR, this body gives seven lines: two empty ones, the greeting, the tabbed line,
        // an empty one, 'last' and an empty one after the final CR. fullRoundTrip expects
        // BodyLines to be 7.
        doc.setText(TextField::ED_Body,
                    QStringLiteral("\r\r[姓]様\r\tindented\tand\ttabbed\r\rlast\r"));
        // The signature starts with an empty line and keeps a TAB, so it is written as three /sig
        // records and the TAB stays inside the last one.
        doc.setText(TextField::ED_Signature, QStringLiteral("\r-- \r山田\tsig"));
        doc.setText(TextField::ED_Log, QStringLiteral("[0] 12/13 09:00 start\r[1] > EHLO"));
        doc.setChoice(ChoiceField::Popup_SMTPSSL, 2);
        doc.setChoice(ChoiceField::Popup_POPSSL, 3);
        doc.setChoice(ChoiceField::Popup_Priority, 1);
        doc.setChoice(ChoiceField::PopupFormat, FormatStyledText);
        doc.setChoice(ChoiceField::PopUp_Encoding, 1);
        doc.setChoice(ChoiceField::Popup_Connections, 5);
        doc.setChoice(ChoiceField::Pop_BulkNum, 15);  // "300", code 50
        doc.setChoice(ChoiceField::Pop_Interval, 3);  // "00:03", code 50
        doc.setChoice(ChoiceField::Pop_Precedence, 2);
        doc.setChoice(ChoiceField::PopAuth, AuthAPOP);
        doc.setChoice(ChoiceField::Popup_ESMTPAuth, 2);
        doc.setCheck(CheckField::Check_ReturnRecept, true);
        doc.setCheck(CheckField::CheckCustom, false);
        doc.setCheck(CheckField::CheckLogOutput, false);
        doc.Prefs_CharEncoding = 7;
        doc.windowWidth = 700;
        doc.windowHeight = 810;
        doc.ColumnWidths = QStringLiteral(
            "61,140,142,142,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,180,"
            "180,180,180,99,0,0,0");
        doc.bodyBackgroundColor = QColor(250, 240, 10);
        doc.FilePane = true;
        // These opaque style bytes are only compared byte for byte after a round trip.
        doc.ED_Body_Style = QByteArray::fromHex("0001000000000010000c0003000000000c0000ff00");
        doc.ED_Body_Alignment = {{1, 2}, {3, 3}};
        std::array<QString, 20> tags;
        for (int n = 1; n <= 20; ++n)
            tags[std::size_t(n - 1)] = QStringLiteral("タグ%1").arg(n);
        doc.setTagNames(tags);
        addRecipient(doc, QStringLiteral("佐藤"), QStringLiteral("sato@example.jp"), true, {},
                     QStringLiteral("s"));
        addRecipient(doc, QStringLiteral("鈴木"), QStringLiteral("suzuki@example.jp"), false,
                     QStringLiteral("Sent"));
        addRecipient(doc, QStringLiteral("高橋"), QStringLiteral("takahashi@example.jp"), true,
                     QStringLiteral("Failed"), QStringLiteral("t"));
        doc.LB_AddrList().expand(0); // a detail row, never written
        QFile a1(path(QStringLiteral("案内.pdf")));
        QVERIFY(a1.open(QIODevice::WriteOnly));
        a1.write("%PDF");
        a1.close();
        // The attachment file exists, so a load finds it at its path.
        doc.ListAttachments = {{QStringLiteral("案内.pdf"), a1.fileName()}};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void fullRoundTrip()
    {
        MailingDocument doc;
        fillDocument(doc);
        doc.Mailfile = path(QStringLiteral("full.qvl"));
        DocumentSaveOptions opt;
        const DocumentSaveResult saved = Document_Save(doc, opt);
        QVERIFY2(saved.ok, qPrintable(saved.detail));
        QVERIFY(!doc.DocHasChanged());

        const QByteArray bytes = test::readFile(doc.Mailfile);
        // Records end with CR only, and no LF appears anywhere.
        QVERIFY(!bytes.contains('\n'));
        QVERIFY(bytes.endsWith('\r'));
        QVERIFY(bytes.contains("\r/sig\t\r/sig\t-- \r/sig\t山田\tsig\r"));
        QVERIFY(bytes.contains("\r/alignment\t1,2\t3,3\r"));
        // The style bytes are written as upper-case hex, although they were given in lower case.
        QVERIFY(bytes.contains("\r/style\t0001000000000010000C0003000000000C0000FF00\r"));
        QVERIFY(bytes.contains("\rRecipients\t4\r")); // the detail row counts here...
        QCOMPARE(bytes.count("\r/recip\t"), 3);        // ...but is not written

        MailingDocument back;
        back.Mailfile = doc.Mailfile;
        // With default options everything must load: nothing skipped, version 2, and the document
        // not marked changed.
        const DocumentLoadResult r = Document_Load(back, {});
        QVERIFY(r.opened);
        QVERIFY2(!r.skippedAnything(), qPrintable(r.statusText()));
        QCOMPARE(r.version, 2);
        QVERIFY(!back.DocHasChanged());
        for (int f = 0; f < kTextFieldCount; ++f)
            QCOMPARE(back.text(TextField(f)), doc.text(TextField(f)));
        for (int f = 0; f < kChoiceFieldCount; ++f)
            QCOMPARE(back.choice(ChoiceField(f)), doc.choice(ChoiceField(f)));
        for (int f = 0; f < kCheckFieldCount; ++f)
            QCOMPARE(back.check(CheckField(f)), doc.check(CheckField(f)));
        QCOMPARE(back.Prefs_CharEncoding, 7);
        QCOMPARE(back.windowWidth, 700);
        QCOMPARE(back.windowHeight, 810);
        QCOMPARE(back.ColumnWidths, doc.ColumnWidths);
        QCOMPARE(back.bodyBackgroundColor, doc.bodyBackgroundColor);
        QCOMPARE(back.FilePane, true);
        QCOMPARE(back.ED_Body_Style, doc.ED_Body_Style);
        QCOMPARE(back.ED_Body_Alignment, doc.ED_Body_Alignment);
        QCOMPARE(back.tagNames(), doc.tagNames());
        // The six CR separators in the body text give seven lines.
        QCOMPARE(back.BodyLines, 7);
        QCOMPARE(back.ListAttachments.size(), 1);
        QCOMPARE(back.ListAttachments.at(0).name, QStringLiteral("案内.pdf"));
        // Attachment paths come back absolute.
        QCOMPARE(back.ListAttachments.at(0).path, QFileInfo(doc.ListAttachments.at(0).path).absoluteFilePath());

        // The source's detail row is collapsed so that both tables hold the same three rows.
        doc.LB_AddrList().collapseAll();
        QCOMPARE(rowsOf(back.LB_AddrList()), rowsOf(doc.LB_AddrList()));
        // Pictures follow the status: Sent gives IconSent and Failed gives IconStop.
        QCOMPARE(back.LB_AddrList().picture(1), RecipientPicture::IconSent);
        QCOMPARE(back.LB_AddrList().picture(2), RecipientPicture::IconStop);
        QCOMPARE(back.LB_AddrList().gCheckedRecipients(), 2);
        // The address index is rebuilt on load and matches regardless of case.
        QVERIFY(back.LB_AddrList().Recipient_isDuplicate(QStringLiteral("SUZUKI@example.jp")));

        // Saved again, the same document gives the same bytes.
        back.Mailfile = path(QStringLiteral("again.qvl"));
        QVERIFY(Document_Save(back, opt).ok);
        // (but for the detail row, which did not come back).
        QByteArray expected = bytes;
        expected.replace("\rRecipients\t4\r", "\rRecipients\t3\r");
        QCOMPARE(test::readFile(back.Mailfile), expected);
    }

    // The header records, their order and the record layout, to the byte.
    void exactBytes()
    {
        // Default preferences plus applyFirstActivation give the header values shown below, such
        // as Priority 2 and Connections 3.
        MailingDocument doc(Preferences{});
        doc.applyFirstActivation();
        doc.setText(TextField::ED_Subject, QStringLiteral("件名"));
        // The CR LF in the body becomes a record break, so the body is written as two /body
        // records and Lines says 2.
        doc.setText(TextField::ED_Body, QStringLiteral("a\tb\r\nc"));
        doc.Prefs_CharEncoding = 21;
        doc.windowWidth = 640;
        doc.windowHeight = 560;
        addRecipient(doc, QStringLiteral("S"), QStringLiteral("s@example.jp"), true, {});
        // Only the last tag cell is set, so the record shows the run of nineteen empty tag cells
        // before it.
        doc.LB_AddrList().setCell(0, C::forTag(20), QStringLiteral("t20"));
        DocumentSaveOptions opt;
        QByteArray tags = "OptTags";
        for (int n = 1; n <= 20; ++n)
            tags += "\tオプション" + QByteArray::number(n);
        // The order of the header keys is compared to the byte. The recipient record holds the
        // surname, address and check, twenty tag cells, then 'r', the detail, an empty status, the
        // given name and the company.
        const QByteArray expected =
            "FileVersion\t2\rISOEncoding\tUTF8\rDeliveryEncoding\t21\rAccountID\t\rSMTPHost\t\r"
            "POPHost\t\rSMTPSSL\t0\rPOPSSL\t0\rPOPID\t\rPOPPassword\t\rFrom\t\rReplyTo\t\r"
            "Name\t\rSubject\t件名\rPriority\t2\rMailFormat\t0\rEncoding\t0\rConnections\t3\r"
            "GroupedBy\t0\rInterval\t0\rPrecedence\t0\rDefaultToHeader\t\rWindowWidth\t640\r"
            "WindowHeight\t560\rListColumnWidths\t" +
            QByteArray(DocumentFields::kDefaultColumnWidths) + "\rBackgroundColor\t255\t255\t255\r" + tags +
            "\rFilePane\t0\rReturnRecept\t0\rCustomSend\t1\rPopAuth\t0\rESMTPAuthType\t0\r"
            "LogToFile\t1\rLines\t2\rRecipients\t1\rRecipientLines\t1\r/body\ta\tb\r/body\tc\r"
            "/recip\tS\ts@example.jp\t1" +
            QByteArray(19, '\t') + "\tt20\tr\tdetail S\t\tS名\tS商事\r";
        QCOMPARE(serializeDocument(doc, opt), expected);
    }

    void emptyBodyAndLeftOutSections()
    {
        MailingDocument doc;
        fillDocument(doc);
        doc.setText(TextField::ED_Body, QString());
        DocumentSaveOptions opt;
        // Leaving out the address list and the log drops their records, but the attachment records
        // stay.
        opt.saveAddressList = false;
        opt.saveConnectionLog = false;
        const QByteArray bytes = serializeDocument(doc, opt);
        QVERIFY(bytes.contains("\rLines\t0\r"));
        QVERIFY(!bytes.contains("/body"));
        QVERIFY(!bytes.contains("/style")); // no body, no style data
        QVERIFY(!bytes.contains("/recip"));
        QVERIFY(!bytes.contains("/log"));
        QVERIFY(bytes.contains("/file\t"));

        MailingDocument back;
        fillDocument(back); // loading replaces what the document held
        const DocumentLoadResult r = loadDocumentBytes(back, bytes, QStringLiteral("x"), {});
        QVERIFY(!r.skippedAnything());
        QCOMPARE(back.text(TextField::ED_Body), QString());
        QCOMPARE(back.text(TextField::ED_Log), QString());
        QCOMPARE(back.LB_AddrList().rowCount(), 0);
    }

    void columnWidths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loaded");
        const QString d = QString::fromLatin1(DocumentFields::kDefaultColumnWidths);
        QTest::newRow("27 kept") << d << d;
        // The test expects the star to load as 146 and the list to be filled out to 27 entries,
        // with 180s and then three zeros.
        QTest::newRow("14 entries, star")
            << QStringLiteral("60,*,142,142,180,180,180,180,180,180,180,180,180,180")
            << QStringLiteral("60,146,142,142,180,180,180,180,180,180,180,180,180,180,180,180,180,"
                              "180,180,180,180,180,180,180,0,0,0");
        // Twenty-four entries gain three trailing zeros.
        QTest::newRow("24 entries")
            << QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24")
            << QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,0,0,0");
        // A blank value leaves the default widths in place.
        QTest::newRow("blank keeps") << QStringLiteral("  ") << d;
    }
    void columnWidths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        MailingDocument doc;
        const QByteArray file = "FileVersion\t2\rListColumnWidths\t" + stored.toUtf8() + '\r';
        loadDocumentBytes(doc, file, QStringLiteral("w"), {});
        QCOMPARE(doc.ColumnWidths, loaded);
        // In every case here the loaded list has 27 entries.
        QCOMPARE(doc.ColumnWidths.count(u',') + 1, 27);
    }

    void codes_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("entry");
        // Files store the bulk and interval choices as codes. In these rows, bulk code 50 reads as
        // '300' and 15 as '500', and interval code 50 reads as '00:03'. Unknown or non-numeric
        // codes fall back to 全て同時に and なし, and the keys match regardless of case.
        const int bulk = int(ChoiceField::Pop_BulkNum), interval = int(ChoiceField::Pop_Interval);
        QTest::newRow("GroupedBy 50") << QByteArray("GroupedBy\t50") << bulk << QStringLiteral("300");
        QTest::newRow("GroupedBy 15") << QByteArray("GroupedBy\t15") << bulk << QStringLiteral("500");
        QTest::newRow("GroupedBy unknown") << QByteArray("GroupedBy\t49") << bulk << QStringLiteral("全て同時に");
        QTest::newRow("GroupedBy junk") << QByteArray("groupedby\tabc") << bulk << QStringLiteral("全て同時に");
        QTest::newRow("Interval 50") << QByteArray("Interval\t50") << interval << QStringLiteral("00:03");
        QTest::newRow("Interval 10") << QByteArray("INTERVAL\t10") << interval << QStringLiteral("01:00");
        QTest::newRow("Interval unknown") << QByteArray("Interval\t99") << interval << QStringLiteral("なし");
    }
    void codes()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, field);
        QFETCH(QString, entry);
        MailingDocument doc;
        // The choice is preset to 5 so that a fallback is visible, rather than matching a default
        // that was already in place.
        doc.setChoice(ChoiceField(field), 5);
        loadDocumentBytes(doc, "FileVersion\t2\r" + record + '\r', QStringLiteral("c"), {});
        const int index = doc.choice(ChoiceField(field));
        QCOMPARE(DocumentFields::entries(ChoiceField(field)).at(index), entry);
        // Written back as the entry's code.
        const QByteArray out = serializeDocument(doc, {});
        // The entry's code is looked up from DocumentFields, so the check also holds for the
        // fallback rows.
        const int code = field == bulk() ? DocumentFields::bulkNumCode(index)
                                         : DocumentFields::intervalCode(index);
        const QByteArray key = field == bulk() ? "GroupedBy\t" : "Interval\t";
        QVERIFY(out.contains(QByteArray('\r' + key + QByteArray::number(code) + '\r')));
    }

    // The entry added after the others keeps the next index in files; the
    // POP menu has no such entry and keeps its choice.
    void startTlsRequiredIndex()
    {
        MailingDocument doc;
        doc.setChoice(ChoiceField::Popup_POPSSL, 2);
        // SMTPSSL 6 loads as index 6. POPSSL 6 is out of range for the POP menu, which keeps its
        // 2.
        loadDocumentBytes(doc, "FileVersion\t2\rSMTPSSL\t6\rPOPSSL\t6\r", QStringLiteral("s"), {});
        QCOMPARE(doc.choice(ChoiceField::Popup_SMTPSSL), 6);
        QCOMPARE(DocumentFields::entries(ChoiceField::Popup_SMTPSSL).at(6), QStringLiteral("STARTTLS（必須）"));
        QCOMPARE(doc.choice(ChoiceField::Popup_POPSSL), 2);
        QVERIFY(serializeDocument(doc, {}).contains("\rSMTPSSL\t6\r"));
    }

    void version1Iso2022Jp()
    {
        MailingDocument doc;
        doc.Mailfile = test::dataPath(QStringLiteral("docfile_v1_iso2022jp.qvl"));
        // This version-1 file stores ISO-2022-JP, and its text is converted from that charset on
        // load.
        const DocumentLoadResult r = Document_Load(doc, {});
        QVERIFY(r.opened);
        QCOMPARE(r.version, 1);
        QCOMPARE(r.storedCharset, QStringLiteral("ISO-2022-JP"));
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("ご案内【第2回】"));
        QCOMPARE(doc.text(TextField::ED_Body), QStringLiteral("山田様\r\rよろしく\tお願いします"));
        QCOMPARE(doc.text(TextField::Ed_Name), QStringLiteral("山田太郎")); // legacy encoding
        QCOMPARE(doc.Tag_Opt(1), QStringLiteral("会員番号"));
        QCOMPARE(doc.Tag_Opt(2), QStringLiteral("支店"));
        // The old column widths are extended to 27 entries.
        QCOMPARE(doc.ColumnWidths.count(u',') + 1, 27);
        QVERIFY(doc.ColumnWidths.startsWith(QLatin1String("60,146,142")));
        QCOMPARE(DocumentFields::entries(ChoiceField::Pop_BulkNum).at(doc.choice(ChoiceField::Pop_BulkNum)),
                 QStringLiteral("300"));
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.cell(0, C::Surname), QStringLiteral("佐藤"));
        QVERIFY(t.isChecked(0)); // an empty check field is a set check
        QCOMPARE(t.cell(0, C::forTag(1)), QStringLiteral("一〇一"));
        QCOMPARE(t.cell(0, C::Status), QString()); // the short line leaves the rest empty
        QCOMPARE(r.shortRecipients, 1);
        QVERIFY(!t.isChecked(1));
        QCOMPARE(t.cell(1, C::Status), QStringLiteral("Sent"));
        QCOMPARE(t.cell(1, C::GivenName), QStringLiteral("一郎"));
        QCOMPARE(t.cell(1, C::Company), QStringLiteral("鈴木商事"));
        QCOMPARE(t.picture(1), RecipientPicture::IconSent);
    }

    // The same bytes in a version-2 file are taken as they are.
    void version2NeverConverted()
    {
        // In a version-2 file the ISOEncoding record does not convert anything. These 7-bit bytes
        // therefore come back equal to their Latin-1 reading.
        const QByteArray jis = Charset::fromUnicode(QStringLiteral("ご案内"), "ISO-2022-JP");
        MailingDocument doc;
        loadDocumentBytes(doc,
                          "FileVersion\t2\rISOEncoding\tISO-2022-JP\rSubject\t" + jis + "\rLines\t1\r/body\t"
                              + jis + '\r',
                          QStringLiteral("v2"), {});
        QCOMPARE(doc.text(TextField::ED_Subject), QString::fromLatin1(jis));
        QCOMPARE(doc.text(TextField::ED_Body), QString::fromLatin1(jis));
        // An unknown stored name leaves a version-1 text as read.
        MailingDocument old;
        // Without a FileVersion record the file reads as version 1, and an unknown charset name
        // leaves the text unconverted.
        loadDocumentBytes(old, "ISOEncoding\tx-klingon\rSubject\tplain\r", QStringLiteral("v1"), {});
        QCOMPARE(old.text(TextField::ED_Subject), QStringLiteral("plain"));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("recipients");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("skipped");
        // Every row starts with a good Subject, so the test checks that damage later in the file
        // does not lose earlier fields.
        const QByteArray head = "FileVersion\t2\rSubject\tok\r";
        // The last /recip record has no closing CR, yet it still yields one recipient.
        QTest::newRow("truncated mid-record")
            << head + "Lines\t2\r/body\tline one\r/recip\tA\ta@example.jp\t1\tt1\tt" << 1
            << "ok" << true;
        QTest::newRow("no TABs") << head + "justtext\rmore text without tab\r" << 0 << "ok" << true;
        QTest::newRow("non-numbers")
            << head + "SMTPSSL\tx\rWindowWidth\t12abc\rLines\t-\rBackgroundColor\tred\t\t999\r" << 0
            << "ok" << true;
        QTest::newRow("unknown keys") << head + "Frobnicate\t1\r/unknown\tx\r" << 0 << "ok" << true;
        // A short or an overlong /recip record still gives one row each.
        QTest::newRow("recip with 3 fields") << head + "/recip\tA\ta@example.jp\r" << 1 << "ok" << true;
        QByteArray forty = "/recip\tB\tb@example.jp\t1";
        for (int i = 5; i <= 40; ++i)
            forty += "\tf" + QByteArray::number(i);
        QTest::newRow("recip with 40 fields") << head + forty + '\r' << 1 << "ok" << true;
        // The explicit length 17 keeps the embedded NULs. The valid records after the garbage are
        // still read.
        QTest::newRow("binary garbage")
            << QByteArray("\x00\xff\xfe\t\x01\r\x80\x81\x82\tSubject\r\x1b$B\x00", 17) + head << 0
            << "ok" << true;
        // CR LF line ends still load the subject and the recipient, but the load reports something
        // skipped.
        QTest::newRow("CR LF line ends")
            << QByteArray("FileVersion\t2\r\nSubject\tok\r\n/recip\tA\ta@example.jp\t1\r\n") << 1 << "ok"
            << true;
        // An empty file opens, loads nothing and reports nothing skipped.
        QTest::newRow("empty file") << QByteArray() << 0 << "" << false;
        // Style data that is not hex is skipped.
        QTest::newRow("style not hex") << head + "MailFormat\t4\r/style\t0G1\r" << 0 << "ok" << true;
    }
    void badInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, recipients);
        QFETCH(QString, subject);
        QFETCH(bool, skipped);
        MailingDocument doc;
        const DocumentLoadResult r = loadDocumentBytes(doc, bytes, QStringLiteral("bad"), {});
        QVERIFY(r.opened);
        QVERIFY(!r.faulted);
        QCOMPARE(doc.LB_AddrList().rowCount(), recipients);
        QCOMPARE(doc.text(TextField::ED_Subject), subject);
        // The status text is empty exactly when nothing was skipped.
        QCOMPARE(r.skippedAnything(), skipped);
        QCOMPARE(r.statusText().isEmpty(), !skipped);
        // The table's own consistency checks must pass whatever the input was.
        QVERIFY(doc.LB_AddrList().checkInvariants().isEmpty());
    }

    void badInputDetails()
    {
        MailingDocument doc;
        QByteArray forty = "/recip\tB\tb@example.jp\t0";
        for (int i = 5; i <= 40; ++i)
            forty += "\tf" + QByteArray::number(i);
        // 'abc' and '12abc' both count as bad numbers, but the second keeps its leading digits:
        // the width loads as 0 and the height as 12.
        const DocumentLoadResult r = loadDocumentBytes(
            doc, "FileVersion\t2\rWindowWidth\tabc\rWindowHeight\t12abc\r/recip\tA\ta@x.jp\r" + forty + '\r',
            QStringLiteral("d"), {});
        QCOMPARE(r.badNumbers, 2);
        QCOMPARE(doc.windowWidth, 0);
        QCOMPARE(doc.windowHeight, 12);
        QCOMPARE(r.shortRecipients, 1);
        QCOMPARE(r.longRecipients, 1);
        const RecipientTable &t = doc.LB_AddrList();
        // The 40-field record keeps its fields in order: f5 lands in tag 1 and f29 in Company, and
        // the extra fields are dropped.
        QCOMPARE(t.cell(1, C::forTag(1)), QStringLiteral("f5"));
        QCOMPARE(t.cell(1, C::Company), QStringLiteral("f29"));
        QVERIFY(!t.isChecked(1));
        QVERIFY(r.statusText().contains(QStringLiteral("数値でない値 2")));
        QVERIFY(r.statusText().contains(QStringLiteral("項目数の合わない受信者 2")));
    }

    // Random bytes and cut-off copies of a real file never crash the reader.
    void randomAndTruncated()
    {
        MailingDocument src;
        fillDocument(src);
        const QByteArray good = serializeDocument(src, {});
        QRandomGenerator rng(4);
        for (int i = 0; i < 300; ++i) {
            // Each round takes a random prefix of a good file, then overwrites between zero and
            // seven random bytes of it.
            QByteArray b = good.left(rng.bounded(good.size() + 1));
            for (int k = rng.bounded(8); k > 0 && !b.isEmpty(); --k)
                b[rng.bounded(b.size())] = char(rng.bounded(256));
            MailingDocument doc;
            const DocumentLoadResult r = loadDocumentBytes(doc, b, QStringLiteral("r"), {});
            // Every load must finish without a fault and leave the table consistent.
            QVERIFY(!r.faulted);
            QVERIFY(doc.LB_AddrList().checkInvariants().isEmpty());
        }
    }

    // A TAB or line end inside a value cannot split a record or forge one.
    void valuesCannotForgeRecords()
    {
        MailingDocument doc;
        // The surname embeds a CR and a fake POPPassword record, and the attachment name below
        // embeds a fake From record.
        addRecipient(doc, QStringLiteral("A\rPOPPassword\tstolen"), QStringLiteral("a@example.jp"),
                     true, {});
        doc.LB_AddrList().setCell(0, C::forTag(1), QStringLiteral("x\ty\nz"));
        doc.ListAttachments = {{QStringLiteral("a\rFrom\tevil"), QStringLiteral("/nonexistent")}};
        const QByteArray bytes = serializeDocument(doc, {});
        // Only one /recip record is written.
        QCOMPARE(bytes.count("\r/recip\t"), 1);
        MailingDocument back;
        const DocumentLoadResult r = loadDocumentBytes(back, bytes, QStringLiteral("f"), {});
        QCOMPARE(r.unknownLines, 0);
        QCOMPARE(back.text(TextField::ED_POPPassword), QString());
        QCOMPARE(back.text(TextField::ED_From), QString());
        // TAB, CR and LF inside values come back as spaces.
        QCOMPARE(back.LB_AddrList().cell(0, C::Surname), QStringLiteral("A POPPassword stolen"));
        QCOMPARE(back.LB_AddrList().cell(0, C::forTag(1)), QStringLiteral("x y z"));
        // The TAB in tag 1 did not spill into tag 2.
        QCOMPARE(back.LB_AddrList().cell(0, C::forTag(2)), QString());
    }

    // More rows than the reader hands to the table at once, with empty cells
    // between filled ones, text outside the BMP, shared and distinct values:
    // every cell comes back, and the file saves again to the same bytes.
    void manyRecipientsRoundTrip()
    {
        MailingDocument src;
        QList<RecipientRecord> rows;
        for (int i = 0; i < 9000; ++i) {
            RecipientRecord rec;
            // Cells are set by remainder so that filled and empty cells interleave. Every 7th
            // surname has text outside the BMP, every 4th row is Sent, odd rows have a company,
            // every 3rd row has tags at steps of 1 to 5, every 11th has a long detail and every
            // 5th is unchecked.
            rec.cells[C::Surname] = i % 7 == 0 ? QStringLiteral("😀田中%1").arg(i) : QStringLiteral("n%1").arg(i);
            rec.cells[C::Address] = QStringLiteral("u%1@example.jp").arg(i);
            rec.cells[C::Status] = i % 4 == 0 ? QStringLiteral("Sent") : QString();
            rec.cells[C::Company] = i % 2 ? QStringLiteral("商事") : QString();
            if (i % 3 == 0) {
                for (int n = 1; n <= 20; n += 1 + i % 5)
                    rec.cells[std::size_t(C::forTag(n))] = QStringLiteral("t%1-%2").arg(n).arg(i);
            }
            if (i % 11 == 0)
                rec.cells[C::Detail] = QString(300 + i % 50, u'd');
            rec.checked = i % 5 != 0;
            rows.append(rec);
        }
        src.LB_AddrList().appendRecipients(rows);
        const QByteArray bytes = serializeDocument(src, {});
        MailingDocument back;
        const DocumentLoadResult r = loadDocumentBytes(back, bytes, QStringLiteral("many"), {});
        QVERIFY(!r.skippedAnything());
        QCOMPARE(rowsOf(back.LB_AddrList()), rowsOf(src.LB_AddrList()));
        // The address index rebuilt on load matches the source's index.
        QCOMPARE(back.LB_AddrList().gAddressBase().toHash(), src.LB_AddrList().gAddressBase().toHash());
        QCOMPARE(back.LB_AddrList().picture(0), RecipientPicture::IconSent);
        QVERIFY(back.LB_AddrList().checkInvariants().isEmpty());
        // Saving the loaded document reproduces the bytes exactly.
        QCOMPARE(serializeDocument(back, {}), bytes);
    }

    // A file cut exactly at a line end reads like a whole one; the count
    // of recipient lines it announced tells. Left-out lists, files of older
    // versions and a load the user stopped are not reported as cut.
    void recipientsCutShortAreReported()
    {
        MailingDocument src;
        QList<RecipientRecord> rows;
        for (int i = 0; i < 1000; ++i) {
            RecipientRecord rec;
            rec.cells[C::Surname] = QStringLiteral("n%1").arg(i);
            rec.cells[C::Address] = QStringLiteral("u%1@example.jp").arg(i);
            rows.append(rec);
        }
        src.LB_AddrList().appendRecipients(rows);
        const QByteArray whole = serializeDocument(src, {});
        // RecipientLines records how many /recip lines follow.
        QVERIFY(whole.contains("\rRecipientLines\t1000\r"));
        // The cut falls just after the CR that ends recipient 499. The file therefore ends on a
        // whole line, and only the RecipientLines count reveals the loss.
        const qsizetype cut = whole.indexOf("\r/recip\tn500\t") + 1;
        QVERIFY(cut > 0);

        MailingDocument back;
        const DocumentLoadResult r = loadDocumentBytes(back, whole.left(cut), QStringLiteral("cut"), {});
        QCOMPARE(back.LB_AddrList().rowCount(), 500);
        QCOMPARE(r.missingRecipients, 500);
        QVERIFY(r.skippedAnything());
        QVERIFY2(r.statusText().contains(QStringLiteral("ファイルの途中で切れて読めなかった受信者 500")),
                 qPrintable(r.statusText()));
        // A load that misses recipients marks the document changed.
        QVERIFY(back.DocHasChanged());

        MailingDocument full;
        const DocumentLoadResult ok = loadDocumentBytes(full, whole, QStringLiteral("whole"), {});
        QVERIFY2(!ok.skippedAnything(), qPrintable(ok.statusText()));
        QVERIFY(!full.DocHasChanged());

        DocumentSaveOptions noList;
        noList.saveAddressList = false;
        const QByteArray withoutList = serializeDocument(src, noList);
        // Without the list, Recipients still says 1000 but RecipientLines says 0, so nothing is
        // reported missing.
        QVERIFY(withoutList.contains("\rRecipients\t1000\rRecipientLines\t0\r"));
        MailingDocument empty;
        QVERIFY(!loadDocumentBytes(empty, withoutList, QStringLiteral("nolist"), {}).skippedAnything());

        QByteArray older = whole.left(cut);
        // Removing the RecipientLines record leaves the reader no count to check the truncated
        // list against.
        older.replace("\rRecipientLines\t1000\r", "\r");
        MailingDocument old;
        QVERIFY(!loadDocumentBytes(old, older, QStringLiteral("older"), {}).skippedAnything());
    }

    // Bytes that are not UTF-8 read as QString::fromUtf8 reads them, field
    // by field, also when a broken sequence runs up to a TAB.
    void recipientFieldsDecodedOneByOne()
    {
        const QList<QByteArray> fields = {"\xEF\xBB\xBF" "bom", "cut\xE5", "\x80lone", "\xF0\x9F\x98",
                                          "ok\xC3\xA9", "\xED\xA0\x80sur"};
        // The first field becomes the surname and the remaining five become tags 1 to 5, which is
        // how the checks below index them.
        QByteArray line = "/recip\t" + fields[0] + "\ta@example.jp\t1";
        for (int i = 1; i < fields.size(); ++i)
            line += '\t' + fields[i];
        MailingDocument doc;
        loadDocumentBytes(doc, "FileVersion\t2\r" + line + '\r', QStringLiteral("u"), {});
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), 1);
        QCOMPARE(t.cell(0, C::Surname), QString::fromUtf8(fields[0]));
        for (int i = 1; i < fields.size(); ++i)
            QCOMPARE(t.cell(0, C::forTag(i)), QString::fromUtf8(fields[i]));
    }

    // Opening a file reads it a slice at a time: lines, CR LF pairs and
    // multi-byte characters cut at any slice end load as from the whole file.
    void slicedReadingMatchesWholeFile_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<int>("slice");
        // The slice sizes run from one byte to 1 MiB, each combined with three line-end styles.
        for (const int slice : {1, 2, 7, 100, 1 << 20}) {
            QTest::addRow("CR, slice %d", slice) << QByteArray("\r") << slice;
            QTest::addRow("CR LF, slice %d", slice) << QByteArray("\r\n") << slice;
            QTest::addRow("LF, slice %d", slice) << QByteArray("\n") << slice;
        }
    }
    void slicedReadingMatchesWholeFile()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(int, slice);
        MailingDocument src;
        fillDocument(src);
        for (int i = 0; i < 300; ++i)
            addRecipient(src, QStringLiteral("名前%1").arg(i), QStringLiteral("p%1@example.jp").arg(i),
                         i % 2, {}, i % 3 ? QString() : QStringLiteral("タグ"));
        QByteArray bytes = serializeDocument(src, {});
        // Every record end becomes the chosen line end.
        bytes.replace('\r', lineEnd);
        const QString file = path(QStringLiteral("sliced.qvl"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();

        MailingDocument whole;
        const DocumentLoadResult expected = loadDocumentBytes(whole, bytes, QStringLiteral("w"), {});
        MailingDocument sliced;
        sliced.Mailfile = file;
        DocumentLoadOptions opt;
        // readSlice sets how many bytes each read takes from the file.
        opt.readSlice = slice;
        const DocumentLoadResult r = Document_Load(sliced, opt);
        QVERIFY(r.opened && !r.faulted && !r.cancelled);
        QCOMPARE(r.linesRead, expected.linesRead);
        QCOMPARE(r.unknownLines, expected.unknownLines);
        QCOMPARE(r.missingAttachments, expected.missingAttachments);
        // The 303 rows are the three from fillDocument plus the 300 added here; the detail row is
        // not written.
        QCOMPARE(sliced.LB_AddrList().rowCount(), 303);
        QCOMPARE(rowsOf(sliced.LB_AddrList()), rowsOf(whole.LB_AddrList()));
        for (const TextField t : {TextField::ED_Subject, TextField::ED_Body, TextField::ED_Signature,
                                  TextField::ED_Log, TextField::ED_POPPassword})
            QCOMPARE(sliced.text(t), whole.text(t));
        QCOMPARE(sliced.ED_Body_Style, whole.ED_Body_Style);
        QCOMPARE(sliced.tagNames(), whole.tagNames());
        QCOMPARE(serializeDocument(sliced, {}), serializeDocument(whole, {}));
    }

    // "Recipients" only makes room for the rows: a damaged or forged count
    // neither counts as skipped content nor reserves what the file cannot hold.
    void recipientCountIsOnlyAHint_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::newRow("right") << QByteArray("2");
        QTest::newRow("too small") << QByteArray("1");
        QTest::newRow("forged huge") << QByteArray("2000000000");
        QTest::newRow("negative") << QByteArray("-5");
        QTest::newRow("not a number") << QByteArray("lots");
    }
    void recipientCountIsOnlyAHint()
    {
        QFETCH(QByteArray, count);
        MailingDocument doc;
        // Recipients claims a count, but the two /recip records that follow decide the rows.
        const DocumentLoadResult r = loadDocumentBytes(
            doc, "FileVersion\t2\rRecipients\t" + count + "\r/recip\tA\ta@x.jp\t1\r/recip\tB\tb@x.jp\t0\r",
            QStringLiteral("c"), {});
        QCOMPARE(doc.LB_AddrList().rowCount(), 2);
        QCOMPARE(doc.LB_AddrList().cell(1, C::Surname), QStringLiteral("B"));
        // Even a non-numeric count is not reported as a bad number.
        QCOMPARE(r.badNumbers, 0);
        QVERIFY(doc.LB_AddrList().checkInvariants().isEmpty());
    }

    void cancelKeepsWhatWasRead()
    {
        MailingDocument src;
        for (int i = 0; i < 2000; ++i)
            addRecipient(src, QStringLiteral("n%1").arg(i), QStringLiteral("a%1@example.jp").arg(i),
                         true, {});
        src.setText(TextField::ED_Subject, QStringLiteral("kept"));
        const QByteArray bytes = serializeDocument(src, {});
        MailingDocument doc;
        // Lets 30 progress steps pass, then cancels.
        CancellingProgress progress(30);
        DocumentLoadOptions opt;
        opt.progress = &progress;
        const DocumentLoadResult r = loadDocumentBytes(doc, bytes, QStringLiteral("big.qvl"), opt);
        QVERIFY(r.cancelled);
        QVERIFY(progress.ended);
        QCOMPARE(progress.texts.value(0), QStringLiteral("ファイルをロード中 \"big.qvl\""));
        // Header fields read before the cancel are kept.
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("kept"));
        const int rows = doc.LB_AddrList().rowCount();
        QVERIFY2(rows > 0 && rows < 2000, qPrintable(QString::number(rows)));
        // The rows read before the cancel stay in file order, ending with the last row read.
        QCOMPARE(doc.LB_AddrList().cell(rows - 1, C::Surname), QStringLiteral("n%1").arg(rows - 1));
    }

    void saveProgressTexts()
    {
        MailingDocument doc;
        fillDocument(doc);
        doc.Mailfile = path(QStringLiteral("progress.qvl"));
        CancellingProgress progress(1); // a save is never cancelled
        DocumentSaveOptions opt;
        opt.progress = &progress;
        QVERIFY(Document_Save(doc, opt).ok);
        // One text per saved section, in save order.
        QCOMPARE(progress.texts, QStringList({"アカウント情報を保存中...", "メッセージの本文を保存中...",
                                              "署名を保存中...", "住所一覧を保存中...",
                                              "添付一覧を保存中...", "接続ログを保存..."}));
        QVERIFY(progress.ended);
        QVERIFY(test::readFile(doc.Mailfile).contains("\r/log\t"));
    }

    void missingAttachments()
    {
        QTemporaryDir elsewhere;
        const QString located = elsewhere.filePath(QStringLiteral("one.txt"));
        const QString besideIt = elsewhere.filePath(QStringLiteral("two.txt"));
        for (const QString &p : {located, besideIt}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Each /file record holds a name and a Base64 path, and all three paths point into a
        // missing folder.
        auto ref = [](const char *p) { return QByteArray(p).toBase64(); };
        const QByteArray bytes = "FileVersion\t2\r/file\tone.txt\t" + ref("/gone/one.txt")
                                 + "\r/file\ttwo.txt\t" + ref("/gone/two.txt") + "\r/file\tthree.txt\t"
                                 + ref("/gone/three.txt") + '\r';
        test::ScriptedPrompter prompter;
        prompter.answers = {0, 1}; // locate the first; cancel the third
        prompter.files = {located};
        QStringList statuses;
        int restored = 0;
        DocumentLoadOptions opt;
        opt.prompter = &prompter;
        // The file dialog is offered this folder when the user locates an attachment.
        opt.attachmentFolder = m_dir.path();
        opt.showStatus = [&](const QString &t, int) { statuses << t; };
        opt.restoreStatus = [&] { ++restored; };
        MailingDocument doc;
        const DocumentLoadResult r = loadDocumentBytes(doc, bytes, QStringLiteral("a"), opt);
        // The second is found in the folder where the first was located.
        QCOMPARE(doc.ListAttachments.size(), 2);
        QCOMPARE(doc.ListAttachments.at(0).path, located);
        QCOMPARE(doc.ListAttachments.at(1).path, besideIt);
        // There are only two prompts, because the second attachment is found beside the first
        // without asking.
        QCOMPARE(prompter.asked.size(), 2);
        QCOMPARE(prompter.asked.at(0).title, QStringLiteral("注意"));
        QCOMPARE(prompter.asked.at(0).message, QStringLiteral("添付ファイル 'one.txt' は見つかりませんでした。"));
        QCOMPARE(prompter.asked.at(0).buttons, QStringList({"探し出す", "キャンセル"}));
        QCOMPARE(prompter.fileTitles, QStringList{QStringLiteral("\"one.txt\"はどこ？")});
        QCOMPARE(prompter.fileFolders, QStringList{m_dir.path()});
        // Two statuses are shown and two restored, matching the two prompts.
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(restored, 2);
        // Only the cancelled third attachment counts as missing.
        QCOMPARE(r.missingAttachments, 1);
        QVERIFY(r.attachmentLocated);
        QVERIFY(doc.DocHasChanged()); // located by hand: the document changed
    }

    void saveKeepsOldFileOnFailureAndLocks()
    {
        MailingDocument doc;
        fillDocument(doc);
        DocumentSaveOptions opt;

        // Owner-only, typed, and the creation date survives a second save.
        doc.Mailfile = path(QStringLiteral("keep.qvl"));
        QVERIFY(Document_Save(doc, opt).ok);
        // The file has owner read and write only.
        QCOMPARE(QFileInfo(doc.Mailfile).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(QFile::permissions(doc.Mailfile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // The save sets the type and creator codes on the file.
        QCOMPARE(FileAttributes::type(doc.Mailfile), QStringLiteral("Qrvl"));
        QCOMPARE(FileAttributes::creator(doc.Mailfile), QStringLiteral("QRVL"));
        const QDateTime created = FileAttributes::creationDate(doc.Mailfile);
        QVERIFY(created.isValid());
        // Waits so that a newly set creation date would differ from the first.
        QTest::qWait(20);
        doc.setText(TextField::ED_Subject, QStringLiteral("second"));
        QVERIFY(Document_Save(doc, opt).ok);
        QCOMPARE(FileAttributes::creationDate(doc.Mailfile), created);
        // Save As gives a new date.
        opt.keepCreationDate = false;
        QTest::qWait(20);
        QVERIFY(Document_Save(doc, opt).ok);
        QVERIFY(FileAttributes::creationDate(doc.Mailfile) > created);
        opt.keepCreationDate = true;

        // A locked (read-only) file is reported and left as it was.
        const QByteArray before = test::readFile(doc.Mailfile);
        // With the file read-only to its owner, the save reports locked and leaves the bytes
        // unchanged.
        QFile::setPermissions(doc.Mailfile, QFileDevice::ReadOwner);
        doc.setText(TextField::ED_Subject, QStringLiteral("third"));
        DocumentSaveResult r = Document_Save(doc, opt);
        QVERIFY(!r.ok);
        QVERIFY(r.locked);
        QVERIFY(doc.DocHasChanged());
        QCOMPARE(test::readFile(doc.Mailfile), before);
        // Clears the lock so the file can be written again.
        FileAttributes::clearLocked(doc.Mailfile);

        // A write that fails half-way (the file-size limit stands in for a
        // full disk): the old file stays whole, no temporary file is left.
        const QString folder = path(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(folder));
        doc.Mailfile = folder + QStringLiteral("/doc.qvl");
        QVERIFY(Document_Save(doc, opt).ok);
        const QByteArray old = test::readFile(doc.Mailfile);
        for (int i = 0; i < 3000; ++i)
            addRecipient(doc, QStringLiteral("n%1").arg(i), QStringLiteral("x%1@example.jp").arg(i),
                         true, {});
        doc.setText(TextField::ED_Subject, QStringLiteral("fifth"));
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // The limit sits a little above the old file's size, so the document with 3000 more rows
        // cannot fit.
        small.rlim_cur = rlim_t(old.size() + 100);
        ::setrlimit(RLIMIT_FSIZE, &small);
        r = Document_Save(doc, opt);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!r.ok);
        // Save failures in these cases report codes of 100 or above.
        QVERIFY(r.errorCode >= 100);
        QCOMPARE(test::readFile(doc.Mailfile), old);
        // Only the original file remains in the folder; no other file, hidden ones included, is
        // left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("doc.qvl")});
        QVERIFY(doc.DocHasChanged());

        // A folder nobody may create files in (not even the superuser).
        doc.Mailfile = QStringLiteral("/proc/doc.qvl");
        r = Document_Save(doc, opt);
        QCOMPARE(r.errorCode, 102);

        // A folder that does not exist.
        doc.Mailfile = path(QStringLiteral("no/such/folder/doc.qvl"));
        r = Document_Save(doc, opt);
        QCOMPARE(r.errorCode, 101);
    }

    void saveErrorMessages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("100") << 100 << "Reason: File does not exist.";
        QTest::newRow("101") << 101 << "Reason: File not found.";
        QTest::newRow("102") << 102
                             << "Reason: Destination directory '/home/u/Docs' has wrong privileges or "
                                "is set as Read Only. Please repair privileges on your computer or "
                                "set this folder as Read/Write.";
        QTest::newRow("103") << 103 << "Reason: Not enough memory.";
        QTest::newRow("104") << 104 << "Reason: File is in use.";
        QTest::newRow("105") << 105 << "Reason: File name invalid.";
        // An unknown code falls back to the privileges message for the target's folder.
        QTest::newRow("other") << 7 << "Reason: Destination directory '/home/u/Docs' has wrong "
                                       "privileges or is set as Read Only. Please repair privileges "
                                       "on your computer or set this folder as Read/Write.";
    }
    void saveErrorMessages()
    {
        QFETCH(int, code);
        QFETCH(QString, reason);
        // The message is the code, a fixed text, a blank line and then the reason. Code 102 and
        // unknown codes name the file's folder.
        QCOMPARE(saveErrorMessage(code, QStringLiteral("/home/u/Docs/a.qvl")),
                 QStringLiteral("Error %1 Unable to save file.\n\n").arg(code) + reason);
    }

private:
    // The choice index of the bulk menu, used to tell the bulk rows of codes_data from the
    // interval rows.
    static int bulk() { return int(ChoiceField::Pop_BulkNum); }
};

QTEST_GUILESS_MAIN(TestDocumentFile)
#include "tst_documentfile.moc"
