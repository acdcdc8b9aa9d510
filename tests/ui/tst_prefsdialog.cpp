/*
 * Tests the preferences window against the program's shared preferences. Each test starts from a
 * fresh Main with preference and list folders, an accounts file holding two accounts, one list
 * file beside a subfolder, and a fixed mailer version string. A test sets preferences before it
 * builds a Dlg_Prefs, because the dialog fills its controls when it is constructed. It then drives
 * the controls and clicks OK or Cancel, and checks the in-memory values, the saved preferences
 * file, the questions asked through the fixture's prompter and, from the menu, the font every open
 * mailing window takes.
 */
#include "app/Main.h"
#include "app/Preferences.h"
#include "support/TestSupport.h"
#include "support/WhenModal.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_Prefs.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace qvl;

// The preferences window: every control reaches its preference and back on
// OK, nothing is stored otherwise, tag names are checked, and the windows
// take the new fonts at their next activation.
class TestPrefsDialog : public QObject, public test::WindowFixture
{
    Q_OBJECT

    static QByteArray prefsFile() { return test::readFile(Main::instance().prefsFilePath()); }

private Q_SLOTS:
    void init()
    {
        Main &m = freshMain(Prefs | Lists);
        // Two accounts, one line each, with fields separated by tabs.
        QVERIFY(test::writeFile(m.accountsFilePath(), "仕事\t\thost\nprivate\n"));
        // One list file, and a subfolder that must not be offered as a list.
        QVERIFY(test::writeFile(QDir(m.Folder_Lists).filePath(QStringLiteral("顧客")), "x"));
        QDir(m.Folder_Lists).mkdir(QStringLiteral("folder"));
        // restoreDefaults shows this string as the default header's value.
        m.Prefs_MailerVersion = QStringLiteral("QVL 9.9");
    }

    void everyControlReachesItsPreferenceAndBack()
    {
        Main &m = Main::instance();
        Preferences &p = m.prefs;
        p.Prefs_CharSize = 14;
        p.Prefs_DefaultCharEncoding = 60;
        // Upper case on purpose: the dialog still selects the account "private".
        p.Prefs_DefaultAccount = QStringLiteral("PRIVATE");
        p.Prefs_DefaultList = QStringLiteral("顧客");
        p.Prefs_NewDocAtStartup = 0;
        p.Default_Tag_Opt[4] = QStringLiteral("誕生日");
        p.Prefs_Recipients_DupCheck = 0;
        p.Prefs_DeliveryReport = 1;
        p.Prefs_DeliveryReportType = 1;
        p.Prefs_DeliveryReportToSender = 0;
        p.Prefs_DeliveryReportToOther = QStringLiteral("boss@example.com");
        p.CustomHeader = {{QStringLiteral("Organization"), QStringLiteral("ACME")}};

        Dlg_Prefs d(m);
        QCOMPARE(d.PopupSize->currentText(), QStringLiteral("14"));
        // Encoding code 60 shows as the EUC-JP entry, and the UTF-8 entry chosen later is stored
        // as 24.
        QCOMPARE(d.Popup_Encoding->currentText(), QStringLiteral("EUC-JP Japanese"));
        QCOMPARE(d.Pop_accounts->currentText(), QStringLiteral("private"));
        QCOMPARE(d.Pop_accounts->count(), 4);
        QCOMPARE(d.Popup_Mailists->count(), 3); // the folder is not a list
        QCOMPARE(d.Popup_Mailists->currentText(), QStringLiteral("顧客"));
        QVERIFY(!d.CK_NewDocAtStartup->isChecked());
        // Table rows are zero-based and tag names one-based, so row 4 is Opt5.
        QCOMPARE(d.LB_Tags->item(4, 0)->text(), QStringLiteral("Opt5"));
        QCOMPARE(d.LB_Tags->item(4, 1)->text(), QStringLiteral("誕生日"));
        // Title case is never set here. It keeps its default and stays checked.
        QVERIFY(!d.CK_CheckForDuplicates->isChecked() && d.CK_TitleCase->isChecked());
        QCOMPARE(d.Popup_DeliveryReportType->currentIndex(), 1);
        // Because reports to the sender are off, the other-address choice is on and its field is
        // enabled.
        QVERIFY(d.RB_DeliveryToOther->isChecked() && d.ED_DeliveryToOtherAddress->isEnabled());
        QCOMPARE(d.LB_Headers->rowCount(), 1);
        QVERIFY(d.LB_Headers->item(0, 0)->font().bold());
        // The renamed tag appears in the tag menu, and not at index 0.
        QCOMPARE(d.PopupMenu1->findText(QStringLiteral("誕生日")) > 0, true);

        // Index 0 of the size menu is stored as 7.
        d.PopupSize->setCurrentIndex(0);
        d.Popup_Encoding->setCurrentIndex(d.Popup_Encoding->findText(QStringLiteral("UTF-8 Universal Alphabet (Unicode UTF8)")));
        // Index 0 of the account menu is stored as an empty account name, and likewise for the
        // list menu.
        d.Pop_accounts->setCurrentIndex(0);
        d.Popup_Mailists->setCurrentIndex(0);
        d.CK_NewDocAtStartup->setChecked(true);
        d.LB_Tags->item(0, 1)->setText(QStringLiteral("Gift"));
        d.CK_CheckForDuplicates->setChecked(true);
        d.CK_PreviewOnDelivery->setChecked(true);
        // Pipelining starts checked by default and is turned off here.
        QVERIFY(d.CK_SmtpPipelining->isChecked());
        d.CK_SmtpPipelining->setChecked(false);
        d.Popup_DeliveryReportType->setCurrentIndex(0);
        d.RB_DeliveryToSender->click();
        // Choosing the sender disables the other-address field.
        QVERIFY(!d.ED_DeliveryToOtherAddress->isEnabled());
        d.PB_Ok->click();

        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(p.Prefs_CharSize, 7);
        QCOMPARE(p.Prefs_DefaultCharEncoding, 24);
        QCOMPARE(p.Prefs_DefaultAccount, QString());
        QCOMPARE(p.Prefs_DefaultList, QString());
        QCOMPARE(p.Prefs_NewDocAtStartup, 1);
        QCOMPARE(p.Default_Tag_Opt[0], QStringLiteral("Gift"));
        QCOMPARE(p.Prefs_Recipients_DupCheck, 1);
        QCOMPARE(p.Prefs_PreviewOnDelivery, 1);
        QCOMPARE(p.Prefs_SmtpPipelining, 0);
        QCOMPARE(p.Prefs_DeliveryReportType, 0);
        QCOMPARE(p.Prefs_DeliveryReportToSender, 1);
        QCOMPARE(p.CustomHeader.size(), 1);
        // Accepting sets RefreshWindow, so the windows pick up the change.
        QVERIFY(m.RefreshWindow);
        // Lines are saved as "name=\tvalue\n". The custom header line starts with a backslash and
        // separates its fields with tabs.
        QVERIFY(prefsFile().contains("Size=\t7\n"));
        QVERIFY(prefsFile().contains("SMTP_Pipelining=\t0\n"));
        QVERIFY(prefsFile().contains("\\Custom_Headers=\tOrganization\tACME\n"));
    }

    void tagNameClashesKeepTheDialogOpen_data()
    {
        // tag is the one-based tag number, name is what gets typed in, and shown is the name the
        // message quotes.
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("reserved") << 3 << QStringLiteral("会社") << QStringLiteral("会社");
        QTest::newRow("another tag") << 2 << QStringLiteral("Gift") << QStringLiteral("Gift");
        // The clash check ignores letter case, but the message quotes the name as it was typed.
        QTest::newRow("letter case") << 2 << QStringLiteral("GIFT") << QStringLiteral("GIFT");
    }

    void tagNameClashesKeepTheDialogOpen()
    {
        QFETCH(int, tag);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Main &m = Main::instance();
        const Preferences before = m.prefs;
        Dlg_Prefs d(m);
        d.setPrompter(&m_prompter);
        // Opt1 becomes Gift first, so the "another tag" and "letter case" rows clash with it.
        d.LB_Tags->item(0, 1)->setText(QStringLiteral("Gift"));
        d.LB_Tags->item(tag - 1, 1)->setText(name);
        // Title case is changed too, so that the check below shows no setting was stored.
        d.CK_TitleCase->setChecked(false);
        d.PB_Ok->click();
        // The result stays Rejected, so OK did not accept the dialog.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Exactly one question is asked.
        QCOMPARE(m_prompter.asked.size(), 1);
        QCOMPARE(m_prompter.asked.first().message,
                 QStringLiteral("タグ \"%1\" は既存しています。 他の名前を選んでください。").arg(shown));
        QCOMPARE(m.prefs.Default_Tag_Opt, before.Default_Tag_Opt);
        QCOMPARE(m.prefs.Prefs_Recipients_Titlecase, 1);
        // No preferences file is written at all.
        QVERIFY(!QFileInfo::exists(m.prefsFilePath()));
    }

    void restoringDefaultsThenCancelChangesNothing()
    {
        Main &m = Main::instance();
        // 11 has no entry in the size menu, so the menu shows no current item.
        m.prefs.Prefs_CharSize = 11; // not in the menu
        m.prefs.Prefs_SaveAddressList = 0;
        m.prefs.Default_Tag_Opt[0] = QStringLiteral("Gift");
        {
            Dlg_Prefs d(m);
            QCOMPARE(d.PopupSize->currentIndex(), -1);
            // Defaults reset the controls only: size 10, Shift-JIS, the recipient list saved,
            // Opt1, and one header carrying the mailer version.
            d.restoreDefaults();
            QCOMPARE(d.PopupSize->currentText(), QStringLiteral("10"));
            QCOMPARE(d.Popup_Encoding->currentText(), QStringLiteral("Shift-JIS Japanese"));
            QVERIFY(d.CK_SaveRecipientList->isChecked());
            QCOMPARE(d.LB_Tags->item(0, 1)->text(), QStringLiteral("Opt1"));
            QCOMPARE(d.LB_Headers->rowCount(), 1);
            QCOMPARE(d.LB_Headers->item(0, 1)->text(), QStringLiteral("QVL 9.9"));
            d.PB_Cancel->click();
        }
        // Cancel discards everything the defaults changed, and sets no refresh.
        QCOMPARE(m.prefs.Prefs_CharSize, 11);
        QCOMPARE(m.prefs.Prefs_SaveAddressList, 0);
        QCOMPARE(m.prefs.Default_Tag_Opt[0], QStringLiteral("Gift"));
        QVERIFY(!m.RefreshWindow);
        Dlg_Prefs d(m);
        d.PB_Ok->click();
        // With no size entry chosen, OK leaves the stored size as it was.
        QCOMPARE(m.prefs.Prefs_CharSize, 11); // no entry chosen: kept
    }

    void headerEditorEnablingAndRows()
    {
        Dlg_Prefs d(Main::instance());
        d.show();
        QVERIFY(!d.Push_add->isEnabled());
        // setCurrentIndex emits no activated signal, so the test emits it just as a user's choice
        // would.
        d.Popup_Headers->setCurrentIndex(2);
        Q_EMIT d.Popup_Headers->activated(2);
        QCOMPARE(d.ED_HeaderName->text(), QStringLiteral("Organization"));
        // Add needs both a name and a value.
        QVERIFY(!d.Push_add->isEnabled()); // no value yet
        d.ED_HeaderValue->setText(QStringLiteral("  ACME  "));
        // Edit stays off while no header row is selected.
        QVERIFY(d.Push_add->isEnabled() && !d.Push_Edit->isEnabled());
        d.ED_HeaderName->setText(QStringLiteral("  Organization "));
        // Add trims both fields: "  ACME  " is stored as "ACME".
        d.Push_add->click();
        QCOMPARE(d.LB_Headers->item(0, 0)->text(), QStringLiteral("Organization"));
        QCOMPARE(d.LB_Headers->item(0, 1)->text(), QStringLiteral("ACME"));

        // Selecting a row loads its value into the editor and enables Remove and Edit.
        d.LB_Headers->selectRow(0);
        QVERIFY(d.Push_Remove->isEnabled() && d.Push_Edit->isEnabled());
        QCOMPARE(d.ED_HeaderValue->text(), QStringLiteral("ACME"));
        d.ED_HeaderValue->setText(QStringLiteral(" Name: "));
        const int tag = d.PopupMenu1->findText(QStringLiteral("姓"));
        // Puts the cursor after the 7 characters of " Name: ", so the tag is inserted at the end.
        d.ED_HeaderValue->setSelection(7, 0);
        d.PopupMenu1->setCurrentIndex(tag);
        // The tag is inserted in brackets where the cursor is.
        Q_EMIT d.PopupMenu1->activated(tag);
        QCOMPARE(d.ED_HeaderValue->text(), QStringLiteral(" Name: [姓]"));
        d.Push_Edit->click();
        QCOMPARE(d.LB_Headers->item(0, 1)->text(), QStringLiteral(" Name: [姓]")); // as typed
        QVERIFY(d.LB_Headers->item(0, 0)->font().bold());
        // After Edit the selection is cleared, which disables Remove and empties the name field.
        QVERIFY(!d.Push_Remove->isEnabled());
        QCOMPARE(d.ED_HeaderName->text(), QString());

        d.LB_Headers->selectRow(0);
        d.Push_Remove->click();
        QCOMPARE(d.LB_Headers->rowCount(), 0);
    }

    void deliveryReportControlsFollowTheCheckBox()
    {
        Main::instance().prefs.Prefs_DeliveryReport = 0;
        Dlg_Prefs d(Main::instance());
        // With reports off, every report control starts disabled.
        QVERIFY(!d.RB_DeliveryToSender->isEnabled() && !d.Popup_DeliveryReportType->isEnabled());
        d.CK_DeliveryRapport->setChecked(true);
        // The address field waits for its own choice even after reports are turned on.
        QVERIFY(d.RB_DeliveryToOther->isEnabled() && !d.ED_DeliveryToOtherAddress->isEnabled());
        d.RB_DeliveryToOther->click();
        QVERIFY(d.ED_DeliveryToOtherAddress->isEnabled());
        d.ED_DeliveryToOtherAddress->setText(QStringLiteral("a@example.com\tb@example.com"));
        // The field keeps only what comes before the tab.
        QCOMPARE(d.ED_DeliveryToOtherAddress->text(), QStringLiteral("a@example.com"));
        d.CK_DeliveryRapport->setChecked(false);
        // Turning reports off disables all of it again.
        QVERIFY(!d.ED_DeliveryToOtherAddress->isEnabled() && !d.RB_DeliveryToOther->isEnabled());
    }

    void preferencesFromTheMenuReachEveryWindow()
    {
        Dlg_Mail first;
        Dlg_Mail second;
        first.show();
        second.show();
        // The handler runs once the preferences dialog opens modally. trigger blocks inside that
        // dialog until the handler clicks OK.
        test::whenModal<Dlg_Prefs>([](Dlg_Prefs *d) {
            d->PopupSize->setCurrentIndex(d->PopupSize->findText(QStringLiteral("24")));
            d->PB_Ok->click();
        });
        MenuBar::action(&first, QStringLiteral("EditPreferences"))->trigger();
        QCOMPARE(Main::instance().prefs.Prefs_CharSize, 24);
        QVERIFY(Main::instance().RefreshWindow);
        // Each window applies the new font when it is next activated, so both are activated and
        // polled.
        for (Dlg_Mail *w : {&first, &second}) {
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTRY_COMPARE(w->findChild<QTextEdit *>(QStringLiteral("ED_Body"))->font().pointSize(), 24);
        }
    }
};

int main(int argc, char **argv)
{
    // Builds the program's own Application object, not the plain one QTEST_MAIN makes, before it
    // runs the test slots.
    Application app(argc, argv);
    TestPrefsDialog t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_prefsdialog.moc"
