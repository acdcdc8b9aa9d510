// The list headers and DKIM settings in the document file and in account
// lines: written only when set (so other documents keep their bytes), read
// back whole, and replaced by a load like every other field.
#include "document/AccountLine.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"

#include <QTest>

using namespace qvl;

class TestDeliveryExtrasFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void documentRecords()
    {
        MailingDocument doc;
        doc.setText(TextField::ED_Subject, QStringLiteral("件名"));
        const QByteArray plain = serializeDocument(doc, {});
        QVERIFY(!plain.contains("ListUnsubscribe") && !plain.contains("Dkim") && !plain.contains("ListName"));

        // A TAB or line break typed into a value would forge a record.
        doc.setListHeaders({QStringLiteral("leave@example.com"), QStringLiteral("https://example.com/u?m=[E-mail]"),
                            QStringLiteral("ニュース\tDkimSign\t1")});
        doc.setDkim({true, QStringLiteral("example.com"), QStringLiteral("sel"), QStringLiteral("/home/u/鍵.pem")});
        const QByteArray bytes = serializeDocument(doc, {});
        QVERIFY(bytes.contains("\rRecipientLines\t0\rListUnsubscribeMailto\tleave@example.com\r"
                               "ListUnsubscribeWeb\thttps://example.com/u?m=[E-mail]\rListName\tニュース DkimSign 1\r"
                               "DkimSign\t1\rDkimDomain\texample.com\rDkimSelector\tsel\rDkimKeyFile\t/home/u/鍵.pem\r"));

        MailingDocument back;
        back.setDkim({false, QStringLiteral("other.example"), {}, {}});
        const DocumentLoadResult r = loadDocumentBytes(back, bytes, QStringLiteral("x"), {});
        QVERIFY(!r.skippedAnything());
        QCOMPARE(back.listHeaders().unsubscribeMailto, doc.listHeaders().unsubscribeMailto);
        QCOMPARE(back.listHeaders().unsubscribeWeb, doc.listHeaders().unsubscribeWeb);
        QCOMPARE(back.listHeaders().listName, QStringLiteral("ニュース DkimSign 1"));
        QVERIFY(back.dkim() == doc.dkim());
        QVERIFY(!back.DocHasChanged());

        // A file without the records leaves none of a previous load behind.
        loadDocumentBytes(back, plain, QStringLiteral("y"), {});
        QVERIFY(back.listHeaders().isEmpty());
        QVERIFY(back.dkim().isEmpty());
        QCOMPARE(serializeDocument(back, {}), plain);
    }

    void accountLines()
    {
        MailingDocument doc;
        doc.setText(TextField::ED_From, QStringLiteral("news@example.com"));
        // Off: the line has the 20 fields it always had.
        doc.setDkim({false, QStringLiteral("example.com"), QStringLiteral("sel"), QStringLiteral("/k.pem")});
        QCOMPARE(AccountLine::build(doc, QStringLiteral("a")).split(u'\t').size(), AccountLine::kFieldCount);

        doc.setDkim({true, QStringLiteral("example.com"), QStringLiteral("sel"), QStringLiteral("/k.pem")});
        const QString signing = AccountLine::build(doc, QStringLiteral("a"));
        QCOMPARE(signing.split(u'\t').mid(AccountLine::kFieldCount),
                 QStringList({QStringLiteral("example.com"), QStringLiteral("sel"), QStringLiteral("/k.pem")}));

        MailingDocument other;
        const DkimSettings own{true, QStringLiteral("own.example"), QStringLiteral("s"), QStringLiteral("/own.pem")};
        other.setDkim(own);
        AccountLine::apply(other, signing);
        QVERIFY(other.dkim() == doc.dkim());
        // An account that does not sign keeps the document's signing.
        other.setDkim(own);
        AccountLine::apply(other, QStringLiteral("plain\tid\thost\tfrom@example.com"));
        QVERIFY(other.dkim() == own);
    }
};

QTEST_GUILESS_MAIN(TestDeliveryExtrasFile)
#include "tst_deliveryextrasfile.moc"
