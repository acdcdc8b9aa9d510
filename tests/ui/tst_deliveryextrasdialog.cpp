// The list headers and DKIM settings as the user reaches them: the button
// on the settings page, its dialog, the key test against a pasted DNS
// record, and what OK and Cancel leave in the document.
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "mime/Dkim.h"
#include "support/DkimKeys.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_DeliveryExtras.h"
#include "ui/Dlg_Mail.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace qvl;

// Opens the delivery extras dialog from a real mail window, fills in the list headers and DKIM
// fields, runs the key test against four records, and checks what OK and then Cancel leave in the
// document.
class TestDeliveryExtrasDialog : public QObject, public test::WindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init() { freshMain(); }

    void editedThroughTheWindow()
    {
        // Two keys of different kinds in the test folder; an empty path means the key could not be
        // made.
        const QString key = test::makeDkimKey(m_dir.path(), QStringLiteral("ed25519"));
        const QString otherKey = test::makeDkimKey(m_dir.path(), QStringLiteral("rsa2048"));
        QVERIFY(!key.isEmpty() && !otherKey.isEmpty());
        // The rsa key's public record, used below for the records that must not match the ed25519
        // key.
        const QByteArray otherRecord =
            DkimSigner::load({true, QStringLiteral("example.com"), QStringLiteral("s"), otherKey}).signer->publicKeyRecord();

        Dlg_Mail w;
        w.show();
        MailingDocument &doc = w.document();
        doc.setText(TextField::ED_From, QStringLiteral("news@example.com"));
        // Cleared so the check after OK shows that the dialog itself marked the document changed.
        doc.setDocHasChanged(false);
        auto *button = w.findChild<QPushButton *>(QStringLiteral("PB_DeliveryExtras"));
        QVERIFY(button);

        QStringList shown;
        bool answered = false;
        test::whenModal<Dlg_DeliveryExtras>([&](Dlg_DeliveryExtras *d) {
            d->ED_UnsubscribeMailto->setText(QStringLiteral("leave@example.com"));
            // The trailing CR is expected to be gone from the stored value.
            d->ED_UnsubscribeWeb->setText(QStringLiteral("https://example.com/u?m=[E-mail]\r"));
            d->ED_ListName->setText(QStringLiteral("ニュース"));
            d->CK_DkimSign->setChecked(true);
            d->ED_DkimDomain->setText(QStringLiteral("example.com"));
            d->ED_DkimSelector->setText(QStringLiteral("mail"));
            d->ED_DkimKeyFile->setText(key);
            // No record yet: the one to publish is shown, and it holds.
            d->PB_DkimTest->click();
            shown << d->ST_DkimResult->text();
            QVERIFY(d->ED_DkimRecord->toPlainText().startsWith(QLatin1String("v=DKIM1; k=ed25519; p=")));
            // Wraps the record in quotes and cuts it at character 30 into two quoted strings; the
            // test still expects OK.
            d->ED_DkimRecord->setPlainText(QLatin1Char('"') + d->ED_DkimRecord->toPlainText().insert(30, QStringLiteral("\" \""))
                                           + QLatin1Char('"'));
            d->PB_DkimTest->click();
            shown << d->ST_DkimResult->text();
            // Another key's record, and a record of the wrong kind.
            d->ED_DkimRecord->setPlainText(QString::fromLatin1(otherRecord).replace(QLatin1String("k=rsa"),
                                                                                    QLatin1String("k=ed25519")));
            d->PB_DkimTest->click();
            shown << d->ST_DkimResult->text();
            // The unchanged rsa record has the wrong kind, so the result is expected to mention
            // k=.
            d->ED_DkimRecord->setPlainText(QString::fromLatin1(otherRecord));
            d->PB_DkimTest->click();
            shown << d->ST_DkimResult->text();
            d->findChild<QPushButton *>(QStringLiteral("PB_Ok"))->click();
            answered = true;
        });
        button->click();
        QVERIFY(answered);
        QCOMPARE(shown.size(), 4);
        // With no record pasted, the result names mail._domainkey.example.com, built from the
        // selector and domain entered.
        QVERIFY2(shown.at(0).contains(QLatin1String("mail._domainkey.example.com")), qPrintable(shown.at(0)));
        QVERIFY2(shown.at(1).startsWith(QLatin1String("OK")), qPrintable(shown.at(1)));
        QVERIFY2(shown.at(2).contains(QStringLiteral("公開鍵")), qPrintable(shown.at(2)));
        QVERIFY2(shown.at(3).contains(QLatin1String("k=")), qPrintable(shown.at(3)));

        QCOMPARE(doc.listHeaders().unsubscribeWeb, QStringLiteral("https://example.com/u?m=[E-mail]"));
        QCOMPARE(doc.listHeaders().unsubscribeMailto, QStringLiteral("leave@example.com"));
        QCOMPARE(doc.listHeaders().listName, QStringLiteral("ニュース"));
        // The settings are compared whole: on, domain, selector and key path.
        QVERIFY(doc.dkim() == (DkimSettings{true, QStringLiteral("example.com"), QStringLiteral("mail"), key}));
        QVERIFY(doc.DocHasChanged());

        // Cancel leaves the document as it was.
        test::whenModal<Dlg_DeliveryExtras>([](Dlg_DeliveryExtras *d) {
            QCOMPARE(d->ED_DkimSelector->text(), QStringLiteral("mail"));
            // These changes must all be dropped by Cancel.
            d->CK_DkimSign->setChecked(false);
            d->ED_UnsubscribeMailto->clear();
            d->findChild<QPushButton *>(QStringLiteral("PB_Cancel"))->click();
        });
        button->click();
        QVERIFY(doc.dkim().on);
        QCOMPARE(doc.listHeaders().unsubscribeMailto, QStringLiteral("leave@example.com"));
        // Cleared so that closing the window finds nothing unsaved.
        doc.setDocHasChanged(false);
        w.close();
    }
};

int main(int argc, char **argv)
{
    // The program's own Application is constructed before the test object runs, where the other
    // test files use QTEST_MAIN.
    Application app(argc, argv);
    TestDeliveryExtrasDialog t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_deliveryextrasdialog.moc"
