/*
 * Feeds vCard bytes, vCard files and address-book contact lists through ContactsImporter into a
 * MailingDocument's recipient table. rowsOf then compares each resulting row as
 * surname|given|company|address. The importer's return value is an error report made of "address
 * or name, tab, reason, newline" lines, empty when there is nothing to report. The Preferences
 * passed in turn the duplicate check and title-casing on or off. Helpers build Shift_JIS
 * quoted-printable input so that soft line breaks fall in the middle of two-byte characters.
 */
#include "app/Preferences.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ContactsImporter.h"
#include "platform/Charset.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qvl;
namespace C = RecipientColumn;

namespace {

// A row as surname|given|company|address.
QStringList rowsOf(const RecipientTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << QStringList{t.cell(r, C::Surname), t.cell(r, C::GivenName), t.cell(r, C::Company),
                           t.cell(r, C::Address)}
                   .join(u'|');
    return out;
}

// Shift_JIS as phones write it (code page 932).
QByteArray sjis(const QString &text)
{
    // Encodes the text with the windows-31j codec from Charset.
    return Charset::fromUnicode(text, "windows-31j");
}

// Quoted-printable of bytes, broken into lines of `width` with soft breaks.
QByteArray qp(const QByteArray &bytes, int width)
{
    // Encodes every byte as =XX, ASCII included, so each byte takes three characters. A soft break
    // goes in when the next one would pass width. With width 20, lines hold 6 bytes: the 9 bytes
    // of "髙橋;一郎" break inside 一. With width 16, lines hold 5 bytes: the 8 bytes of 株式会社 break
    // inside 会.
    QByteArray out, line;
    for (const char c : bytes) {
        const QByteArray enc = QByteArray(1, c).toHex().toUpper().prepend('=');
        if (line.size() + enc.size() > width) {
            out += line + "=\r\n";
            line.clear();
        }
        line += enc;
    }
    return out + line;
}

// A non-zero dupCheck turns the duplicate check on; titleCase 1 capitalises names, so "aya" and
// "mori" come back as "Aya" and "Mori".
Preferences prefs(int dupCheck, int titleCase = 0)
{
    Preferences p;
    p.Prefs_Recipients_DupCheck = dupCheck;
    p.Prefs_Recipients_Titlecase = titleCase;
    return p;
}

} // namespace

// vCard cards and address-book contacts into the recipient table.
class TestContactsImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a card as raw bytes and the rows expected from it; a row with an empty list
    // expects nothing imported.
    void vCardVersions_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QStringList>("rows");

        // A phone's 2.1 card: Shift_JIS in quoted-printable, values cut by
        // soft line breaks in the middle of a character.
        QTest::newRow("2.1 Shift_JIS quoted-printable")
            << (QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:") +
                qp(sjis(QStringLiteral("髙橋;一郎")), 20) +
                "\r\nORG;CHARSET=SHIFT_JIS;QUOTED-PRINTABLE:"
                // 0x81 0x60: the wave dash as phones write it.
                + qp(sjis(QStringLiteral("株式会社")) + "\x81\x60" + sjis(QStringLiteral("山﨑商店;営業部")),
                     16) +
                "\r\nEMAIL;INTERNET;PREF:taka@example.jp\r\nEND:VCARD\r\n")
            << QStringList{QStringLiteral("髙橋|一郎|株式会社～山﨑商店|taka@example.jp")};
        // A continuation line that starts with a space or a tab is joined after its leading
        // whitespace is removed: "Hana"+"ko", "Acme\, In"+"c." becomes "Acme, Inc.", and the
        // address is joined the same way. Only ORG's first component is kept, so Sales is dropped.
        QTest::newRow("3.0 folded lines and escaped comma")
            << QByteArray(
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Yamada;Hana\r\n ko;;;\r\nORG:Acme\\, In\r\n\tc.;Sales\r\n"
                   "EMAIL;TYPE=INTERNET:hanako@exa\r\n mple.com\r\nEND:VCARD\r\n")
            << QStringList{QStringLiteral("Yamada|Hanako|Acme, Inc.|hanako@example.com")};
        QTest::newRow("4.0 with a photo, UTF-8")
            << QByteArray(
                   "BEGIN:VCARD\nVERSION:4.0\nPHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ\n AAAQABAAD/"
                   "2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8M\n N:;EMAIL;x@y.zz\n"
                   "N:山田;太郎;;;\nEMAIL;TYPE=work:\"Taro\" <taro@example.jp>\nEND:VCARD\n")
            << QStringList{QStringLiteral("山田|太郎||taro@example.jp")};
        // The "item1." group prefix and a lower-case type parameter must not stop the EMAIL line
        // from being read.
        QTest::newRow("grouped property with parameters")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Ito;Ken\nitem1.EMAIL;type=INTERNET:ken@example."
                          "com\nEND:VCARD\n")
            << QStringList{QStringLiteral("Ito|Ken||ken@example.com")};
        // No VERSION line is needed; every EMAIL line makes a row of its own, and all of them
        // repeat the card's name and company.
        QTest::newRow("several EMAIL lines share the name")
            << QByteArray(
                   "BEGIN:VCARD\nN:Sato;Jiro\nORG:Kaisha\nEMAIL;HOME:a@example.jp\nEMAIL;WORK:b@example.jp\n"
                   "EMAIL;X:c@example.jp\nEND:VCARD\n")
            << QStringList{QStringLiteral("Sato|Jiro|Kaisha|a@example.jp"),
                           QStringLiteral("Sato|Jiro|Kaisha|b@example.jp"),
                           QStringLiteral("Sato|Jiro|Kaisha|c@example.jp")};
        // A name with one component goes to the given name, leaving the surname empty.
        QTest::newRow("single word name is the given name")
            << QByteArray("BEGIN:VCARD\nN:Madonna\nEMAIL;PREF:m@example.com\nEND:VCARD\n")
            << QStringList{QStringLiteral("|Madonna||m@example.com")};
        // The first card has no EMAIL line. The second has EMAIL with no parameters and gives no
        // row either, so nothing is imported and the document stays unchanged.
        QTest::newRow("no EMAIL, and EMAIL without parameters")
            << QByteArray("BEGIN:VCARD\nN:A;B\nTEL:123\nEND:VCARD\nBEGIN:VCARD\nN:C;D\nEMAIL:c@example."
                          "com\nEND:VCARD\n")
            << QStringList{};
        // The second card has no BEGIN or END, yet its properties are still read into a row.
        QTest::newRow("text after the last card counts")
            << QByteArray(
                   "BEGIN:VCARD\nN:A;B\nEMAIL;X:a@example.com\nEND:VCARD\nN:C;D\nEMAIL;X:c@example.com\n")
            << QStringList{QStringLiteral("A|B||a@example.com"), QStringLiteral("C|D||c@example.com")};
    }

    void vCardVersions()
    {
        QFETCH(QByteArray, card);
        QFETCH(QStringList, rows);
        MailingDocument doc;
        ContactsImporter importer(doc, prefs(1));
        // The second argument is given empty here. The checks then require that no errors are
        // reported, that the document is marked changed only when rows arrived, and that every
        // imported row is checked.
        const QString errors = importer.List_ImportVCFData(card, QString());
        QCOMPARE(rowsOf(doc.LB_AddrList()), rows);
        QCOMPARE(errors, QString());
        QCOMPARE(doc.DocHasChanged(), !rows.isEmpty());
        QCOMPARE(doc.LB_AddrList().gCheckedRecipients(), int(rows.size()));
    }

    // A file as it is dropped: UTF-16 from a Windows program, and the same
    // file twice with and without the duplicate check.
    void vCardFileTwiceAndDuplicates()
    {
        QTemporaryDir dir;
        // A file name with non-ASCII characters, written as UTF-16LE with a byte-order mark.
        const QString path = dir.filePath(QStringLiteral("連絡先.vcf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Charset::fromUnicode(
            QStringLiteral("\uFEFFBEGIN:VCARD\r\nN:木村;花\r\nEMAIL;TYPE=HOME:hana@example.jp\r\n"
                           "EMAIL;TYPE=WORK:not-an-address\r\nEND:VCARD\r\n"),
            "UTF-16LE"));
        f.close();

        MailingDocument doc;
        ContactsImporter importer(doc, prefs(1));
        // The second address holds no "@": nothing to report.
        QCOMPARE(importer.List_ImportVCFFile(path), QString());
        QCOMPARE(rowsOf(doc.LB_AddrList()), QStringList{QStringLiteral("木村|花||hana@example.jp")});
        // Again: every address already there is reported as a duplicate.
        QCOMPARE(importer.List_ImportVCFFile(path), QStringLiteral("hana@example.jp\t複写\n"));
        // The duplicate is reported and not added, so the table still has one row.
        QCOMPARE(doc.LB_AddrList().rowCount(), 1);

        MailingDocument loose;
        // With dupCheck 0 the same file imported twice adds its row twice and reports nothing.
        ContactsImporter noCheck(loose, prefs(0));
        noCheck.List_ImportVCFFile(path);
        noCheck.List_ImportVCFFile(path);
        QCOMPARE(loose.LB_AddrList().rowCount(), 2);
    }

    // In both modes "bad@@x" is reported as a bad address. Only first-address mode reports Ken
    // Ueda, who has no address; taking every address skips him silently.
    void addressBookModes_data()
    {
        QTest::addColumn<bool>("firstOnly");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("errors");
        QTest::newRow("every address") << false
                                       << QStringList{QStringLiteral("Mori|Aya|Acme|aya@example.jp"),
                                                      QStringLiteral("Mori|Aya|Acme|aya2@example.jp")}
                                       << QStringLiteral("bad@@x\t悪い\n");
        QTest::newRow("first address only")
            << true << QStringList{QStringLiteral("Mori|Aya|Acme|aya@example.jp")}
            << QStringLiteral("Ken Ueda\tE-mail address not found\nbad@@x\t悪い\n");
    }

    void addressBookModes()
    {
        QFETCH(bool, firstOnly);
        QFETCH(QStringList, rows);
        QFETCH(QString, errors);
        const QList<Contact> contacts = {
            {QStringLiteral("aya"),
             QStringLiteral("mori"),
             QStringLiteral("acme"),
             {QStringLiteral(" aya@example.jp "), QStringLiteral("aya2@example.jp")}},
            {QStringLiteral("Ken"), QStringLiteral("Ueda"), QString(), {}},
            {QStringLiteral("Bad"), QStringLiteral("One"), QString(), {QStringLiteral("bad@@x")}},
        };
        MailingDocument doc;
        ContactsImporter importer(doc, prefs(1, 1));
        QCOMPARE(importer.List_ImportAddressBook(contacts, firstOnly), errors);
        QCOMPARE(rowsOf(doc.LB_AddrList()), rows);
    }

    // A run holding the table refuses the import and keeps the rows.
    void heldTableRefuses()
    {
        MailingDocument doc;
        // Marks the table as held by a delivery run before the import is tried.
        doc.LB_AddrList().setHeldByRun(true);
        ContactsImporter importer(doc, prefs(1));
        // Called with the card alone, so the importer's other argument takes its default; the
        // report flags held and the table gains no row.
        importer.List_ImportVCFData("BEGIN:VCARD\nN:A;B\nEMAIL;X:a@example.com\nEND:VCARD\n");
        QVERIFY(importer.lastReport().held);
        QCOMPARE(doc.LB_AddrList().rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestContactsImport)
#include "tst_contactsimport.moc"
