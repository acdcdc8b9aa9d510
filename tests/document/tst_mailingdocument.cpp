/*
 * Qt Test cases for MailingDocument and the static DocumentFields tables. They cover defaults
 * copied from a Preferences object, the entry list of each choice field, and the two-way mapping
 * between list indices and numeric codes. They also cover cutting one-line text fields at a line
 * break, the enabled and visible flags in SettingsState, resetting the settings panel, the undo
 * buffer tied to the focused field, and the changed flag. Each slot builds its own document, so
 * cases share no state. Some checks only hold after applyFirstActivation, focusIn or
 * setPop_accounts has been called, and the signal spies count exactly how often
 * docHasChangedChanged and settingsStateChanged fire.
 */
#include "app/Preferences.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"

#include <QSignalSpy>
#include <QTest>

using namespace qvl;

class TestMailingDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks that a new document takes its settings from the Preferences it was constructed with,
    // and that choice defaults appear only after applyFirstActivation. Popup values are compared
    // through DocumentFields::entries, so each expectation reads as the visible entry text rather
    // than a bare index.
    void newDocumentDefaults()
    {
        Preferences prefs;
        // Default_Tag_Opt index 4 must come back as Tag_Opt(5) and as the heading of table column
        // 8, so this also fixes how the three numberings line up.
        prefs.Default_Tag_Opt[4] = QStringLiteral("会員番号");
        prefs.Prefs_DefaultCharEncoding = 7;
        MailingDocument doc(prefs);
        QCOMPARE(doc.choice(ChoiceField::PopupFormat), -1); // until first activation
        doc.applyFirstActivation();
        QCOMPARE(doc.choice(ChoiceField::PopupFormat), int(FormatText));
        QCOMPARE(DocumentFields::entries(ChoiceField::Popup_Priority)
                     .at(doc.choice(ChoiceField::Popup_Priority)),
                 QStringLiteral("標準"));
        QCOMPARE(DocumentFields::entries(ChoiceField::Popup_Connections)
                     .at(doc.choice(ChoiceField::Popup_Connections)),
                 QStringLiteral("5"));
        QCOMPARE(doc.choice(ChoiceField::PopUp_Encoding), 0);
        QCOMPARE(doc.choice(ChoiceField::Popup_SMTPSSL), 0);
        QCOMPARE(doc.choice(ChoiceField::PopAuth), int(AuthNone));
        QCOMPARE(DocumentFields::entries(ChoiceField::Pop_BulkNum).at(doc.choice(ChoiceField::Pop_BulkNum)),
                 QStringLiteral("全て同時に"));
        QVERIFY(doc.check(CheckField::CheckCustom));
        QVERIFY(doc.check(CheckField::CheckLogOutput));
        QVERIFY(!doc.check(CheckField::CK_TestMode));
        QVERIFY(!doc.check(CheckField::Check_ReturnRecept));
        // settingsState returns a value that is copied here, so s does not follow later changes to
        // the document.
        const SettingsState s = doc.settingsState();
        QVERIFY(!s.Pop_Interval_enabled);
        QVERIFY(!s.ED_DefaultToHeader_enabled);
        QVERIFY(!s.Popup_ESMTPAuth_visible && !s.ED_POPHostAddress_visible && !s.Popup_POPSSL_visible);
        QVERIFY(!s.ED_POPAccountID_enabled && !s.ED_POPPassword_enabled && !s.Push_Update_enabled);
        // Construction and first activation must not count as edits.
        QVERIFY(!doc.DocHasChanged());
        QVERIFY(doc.Mailfile.isEmpty());
        QCOMPARE(doc.Tag_Opt(5), QStringLiteral("会員番号"));
        QCOMPARE(doc.LB_AddrList().headerData(8, Qt::Horizontal).toString(), QStringLiteral("会員番号"));
        QCOMPARE(doc.Prefs_CharEncoding, 7);
        // The default import order must hold 24 tab-terminated entries, beginning with 1 and 2 and
        // ending with 24.
        QCOMPARE(doc.DefaultImportOrder.count(QLatin1Char('\t')), 24);
        QVERIFY(doc.DefaultImportOrder.startsWith(QLatin1String("1\t2\t")));
        QVERIFY(doc.DefaultImportOrder.endsWith(QLatin1String("24\t")));
        QCOMPARE(doc.crlf, QStringLiteral("\r\n"));
        // With default preferences the recipient table checks for duplicate addresses.
        QVERIFY(doc.LB_AddrList().duplicateCheck());

        // The preferences it was made with, not the ones a fresh
        // installation starts from.
        prefs.Prefs_Recipients_DupCheck = 0;
        // Setting Prefs_Recipients_DupCheck to 0 before construction turns the table's duplicate
        // check off, so the document reads this preference when it is built.
        QVERIFY(!MailingDocument(prefs).LB_AddrList().duplicateCheck());
        // A document built without arguments uses a default-constructed Preferences for its
        // encoding.
        QCOMPARE(MailingDocument().Prefs_CharEncoding, Preferences().Prefs_DefaultCharEncoding);
    }

    // Pins the fixed entry lists and their sizes; the indices used by the other cases in this file
    // depend on these orders.
    void popupEntries()
    {
        QCOMPARE(DocumentFields::entries(ChoiceField::PopupFormat),
                 QStringList({"テキスト形式", "テキストとHTML", "HTMLのみ", "ウエブページ",
                              "スタイルしたテキスト"}));
        QCOMPARE(DocumentFields::entries(ChoiceField::Popup_SMTPSSL).size(), 7);
        QCOMPARE(DocumentFields::entries(ChoiceField::Popup_SMTPSSL).last(), QStringLiteral("STARTTLS（必須）"));
        QCOMPARE(DocumentFields::entries(ChoiceField::Popup_POPSSL).size(), 6);
        QVERIFY(DocumentFields::entries(ChoiceField::Popup_POPSSL).at(1).isEmpty()); // separator
        QCOMPARE(DocumentFields::entries(ChoiceField::Pop_BulkNum).size(), 24);
        // Pop_Interval has 17 entries; rowCodes and unknownCodeSelectsFirstEntry depend on that
        // list's order.
        QCOMPARE(DocumentFields::entries(ChoiceField::Pop_Interval).size(), 17);
        QCOMPARE(DocumentFields::entries(ChoiceField::Pop_Precedence).at(2), QStringLiteral("迷惑メール"));
    }

    // Each row pairs a visible entry of Pop_BulkNum or Pop_Interval with the numeric code
    // DocumentFields gives it. The codes do not follow entry order: bulk 250 gives 14, but 300
    // gives 50 and 500 gives 15. Index and code must therefore always go through the conversion
    // functions and never be used in place of each other.
    void rowCodes_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("code");
        QTest::newRow("bulk all") << true << "全て同時に" << 0;
        QTest::newRow("bulk 250") << true << "250" << 14;
        QTest::newRow("bulk 300") << true << "300" << 50;
        QTest::newRow("bulk 400") << true << "400" << 51;
        QTest::newRow("bulk 500") << true << "500" << 15;
        QTest::newRow("bulk 5000") << true << "5000" << 21;
        QTest::newRow("interval none") << false << "なし" << 0;
        QTest::newRow("interval 00:03") << false << "00:03" << 50;
        QTest::newRow("interval 00:04") << false << "00:04" << 51;
        QTest::newRow("interval 00:05") << false << "00:05" << 3;
        QTest::newRow("interval 24:00") << false << "24:00" << 14;
    }
    void rowCodes()
    {
        QFETCH(bool, bulk);
        QFETCH(QString, entry);
        QFETCH(int, code);
        const QStringList entries =
            DocumentFields::entries(bulk ? ChoiceField::Pop_BulkNum : ChoiceField::Pop_Interval);
        // The index is found by text, so the row stays correct if entries are inserted before it.
        const int index = int(entries.indexOf(entry));
        QVERIFY(index >= 0);
        // Converting index to code and code back to index checks both directions of the mapping
        // for each listed entry.
        QCOMPARE(bulk ? DocumentFields::bulkNumCode(index) : DocumentFields::intervalCode(index), code);
        QCOMPARE(bulk ? DocumentFields::bulkNumIndexForCode(code) : DocumentFields::intervalIndexForCode(code),
                 index);
    }
    // Codes that no entry maps to, such as 99 for bulk size or -3 for interval, fall back to index
    // 0, the first entry.
    void unknownCodeSelectsFirstEntry()
    {
        QCOMPARE(DocumentFields::bulkNumIndexForCode(99), 0);
        QCOMPARE(DocumentFields::intervalIndexForCode(-3), 0);
        // Bulk code 50 leads back to the "300" entry, which recipientsPerSession turns into 300
        // recipients per session.
        QCOMPARE(DocumentFields::recipientsPerSession(DocumentFields::bulkNumIndexForCode(50)), 300);
        // Interval code 11 leads to an entry whose intervalMinutes is 120.
        QCOMPARE(DocumentFields::intervalMinutes(DocumentFields::intervalIndexForCode(11)), 120);
    }

    // One-line fields keep only the text before the first CR, LF or TAB, whichever comes first.
    // For "a\tb\nc" the TAB is first, so only "a" is kept. Body and signature are multi-line and
    // keep every character.
    void oneLineFields_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("from, CR LF") << int(TextField::ED_From) << "taro@example.com\r\nmore text"
                                     << "taro@example.com";
        QTest::newRow("subject, LF") << int(TextField::ED_Subject) << "Hello\nworld" << "Hello";
        QTest::newRow("host, TAB") << int(TextField::ED_SMTPHostAdress) << "smtp.x.jp:587\tjunk"
                                   << "smtp.x.jp:587";
        QTest::newRow("name, CR only") << int(TextField::Ed_Name) << "山田\r太郎" << "山田";
        QTest::newRow("to header, TAB before LF") << int(TextField::ED_DefaultToHeader) << "a\tb\nc" << "a";
        QTest::newRow("body keeps lines") << int(TextField::ED_Body) << "a\rb\tc" << "a\rb\tc";
        QTest::newRow("signature keeps lines") << int(TextField::ED_Signature) << "--\rTaro" << "--\rTaro";
    }
    // Even a shortened write counts as one change: DocHasChanged turns true and
    // docHasChangedChanged fires exactly once.
    void oneLineFields()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        MailingDocument doc;
        QSignalSpy spy(&doc, &MailingDocument::docHasChangedChanged);
        doc.setText(TextField(field), typed);
        QCOMPARE(doc.text(TextField(field)), kept);
        QVERIFY(doc.DocHasChanged());
        QCOMPARE(spy.count(), 1);
    }

    // Push_Update, which enables saving an account, needs a real account selected and then a
    // change to an account setting. Editing with nothing selected, with a command entry selected,
    // or editing a non-account field leaves it off.
    void accountSaveButton()
    {
        MailingDocument doc;
        doc.setText(TextField::ED_POPAccountID, QStringLiteral("taro"));
        QVERIFY(!doc.Push_Update()); // no account selected
        doc.setPop_accounts(2, 2);   // index 2 is the first command entry
        doc.setText(TextField::ED_POPAccountID, QStringLiteral("jiro"));
        QVERIFY(!doc.Push_Update());
        // Selecting account index 1 does not enable saving by itself, and editing the subject
        // afterwards still does not.
        doc.setPop_accounts(1, 2);
        doc.setText(TextField::ED_Subject, QStringLiteral("not an account field"));
        QVERIFY(!doc.Push_Update());
        // Popup_Connections counts as an account setting, so changing it enables Push_Update and
        // the matching SettingsState flag.
        doc.setChoice(ChoiceField::Popup_Connections, 0);
        QVERIFY(doc.Push_Update());
        QVERIFY(doc.settingsState().Push_Update_enabled);
    }

    // The PopAuth index decides which dependent controls apply. 0 hides and disables all of them.
    // 1 and 3 show the POP host and POP SSL popup. 2 shows the ESMTP auth popup. Every index but 0
    // enables the POP account ID and password.
    void settingsDependencies_data()
    {
        QTest::addColumn<int>("auth");
        QTest::addColumn<bool>("esmtp");
        QTest::addColumn<bool>("pop");
        QTest::addColumn<bool>("credentials");
        QTest::newRow("none") << 0 << false << false << false;
        QTest::newRow("pop") << 1 << false << true << true;
        QTest::newRow("esmtp") << 2 << true << false << true;
        QTest::newRow("apop") << 3 << false << true << true;
    }
    void settingsDependencies()
    {
        QFETCH(int, auth);
        QFETCH(bool, esmtp);
        QFETCH(bool, pop);
        QFETCH(bool, credentials);
        MailingDocument doc;
        QSignalSpy spy(&doc, &MailingDocument::settingsStateChanged);
        doc.setChoice(ChoiceField::PopAuth, auth);
        const SettingsState s = doc.settingsState();
        QCOMPARE(s.Popup_ESMTPAuth_visible, esmtp);
        QCOMPARE(s.ED_POPHostAddress_visible, pop);
        QCOMPARE(s.Popup_POPSSL_visible, pop);
        QCOMPARE(s.ED_POPAccountID_enabled, credentials);
        QCOMPARE(s.ED_POPPassword_enabled, credentials);
        // Choosing 0 repeats the starting state, so settingsStateChanged fires only for the other
        // indices.
        QCOMPARE(spy.count(), auth == 0 ? 0 : 1);
        // SMTP_Auth returns the PopAuth index unchanged.
        QCOMPARE(doc.SMTP_Auth(), auth);

        // Any bulk size other than index 0 ("all at once") enables the interval popup, and going
        // back to 0 disables it.
        doc.setChoice(ChoiceField::Pop_BulkNum, 3);
        QVERIFY(doc.settingsState().Pop_Interval_enabled);
        doc.setChoice(ChoiceField::Pop_BulkNum, 0);
        QVERIFY(!doc.settingsState().Pop_Interval_enabled);
        // Clearing CheckCustom enables the default To header field, and SMTP_Custom reads the same
        // check.
        doc.setCheck(CheckField::CheckCustom, false);
        QVERIFY(doc.settingsState().ED_DefaultToHeader_enabled);
        QVERIFY(!doc.SMTP_Custom());
    }

    // PopAuth only has indices 0 to 3, so 4 is past the end. An out-of-range index is dropped: the
    // value stays at 0 and the document is not marked changed.
    void choiceOutOfRangeIgnored()
    {
        MailingDocument doc;
        doc.setChoice(ChoiceField::PopAuth, 4);
        doc.setChoice(ChoiceField::PopUp_Encoding, 6);
        QCOMPARE(doc.choice(ChoiceField::PopAuth), 0);
        QCOMPARE(doc.choice(ChoiceField::PopUp_Encoding), 0);
        QVERIFY(!doc.DocHasChanged());
    }

    // Fills every settings field with a non-default value, then checks what
    // Interface_ResetSettingsPanel restores. The account selection goes to -1 and saving is
    // disabled. Choices return to 0, except Popup_Connections, which returns to 3. The settings
    // texts are emptied and CheckCustom is turned back on, while the subject is left as it was.
    void resetSettingsPanel()
    {
        MailingDocument doc;
        doc.setPop_accounts(0, 1);
        for (TextField f : {TextField::ED_AccountID, TextField::ED_SMTPHostAdress,
                            TextField::ED_POPHostAddress, TextField::ED_POPAccountID,
                            TextField::ED_POPPassword, TextField::ED_DefaultToHeader,
                            TextField::ED_From, TextField::Ed_Name, TextField::ED_ReplyTo,
                            TextField::ED_Signature, TextField::ED_Subject})
            doc.setText(f, QStringLiteral("x"));
        for (ChoiceField f : {ChoiceField::Pop_BulkNum, ChoiceField::Pop_Interval,
                              ChoiceField::Popup_SMTPSSL, ChoiceField::Popup_POPSSL,
                              ChoiceField::PopAuth, ChoiceField::Popup_ESMTPAuth,
                              ChoiceField::Pop_Precedence, ChoiceField::Popup_Connections})
            doc.setChoice(f, 2);
        doc.setCheck(CheckField::CheckCustom, false);
        // Saving has to be enabled first, so the reset can be seen to turn it off.
        QVERIFY(doc.Push_Update());

        doc.Interface_ResetSettingsPanel();
        QCOMPARE(doc.Pop_accounts(), -1);
        QVERIFY(!doc.Push_Update());
        QCOMPARE(doc.choice(ChoiceField::Popup_Connections), 3);
        for (ChoiceField f : {ChoiceField::Pop_BulkNum, ChoiceField::Pop_Interval,
                              ChoiceField::Popup_SMTPSSL, ChoiceField::Popup_POPSSL,
                              ChoiceField::PopAuth, ChoiceField::Popup_ESMTPAuth,
                              ChoiceField::Pop_Precedence})
            QCOMPARE(doc.choice(f), 0);
        for (TextField f : {TextField::ED_AccountID, TextField::ED_SMTPHostAdress,
                            TextField::ED_POPHostAddress, TextField::ED_POPAccountID,
                            TextField::ED_POPPassword, TextField::ED_DefaultToHeader,
                            TextField::ED_From, TextField::Ed_Name, TextField::ED_ReplyTo,
                            TextField::ED_Signature})
            QVERIFY2(doc.text(f).isEmpty(), qPrintable(DocumentFields::name(f)));
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("x")); // not a settings field
        QVERIFY(doc.check(CheckField::CheckCustom));
    }

    // The undo buffer is filled from a field's text when that field gains focus. Undo is offered
    // only while that field is focused and its text differs from the buffer. It goes back one
    // level only, and focusOut drops it.
    void undoFollowsFocus()
    {
        MailingDocument doc;
        doc.setText(TextField::ED_Subject, QStringLiteral("first"));
        QVERIFY(!doc.Undo_Available()); // not the focused field
        doc.focusIn(TextField::ED_Subject);
        QCOMPARE(doc.Undo_Buffer(), QStringLiteral("first"));
        doc.setText(TextField::ED_Subject, QStringLiteral("second"));
        QVERIFY(doc.Undo_Available());
        QVERIFY(doc.undo());
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("first"));
        QVERIFY(!doc.Undo_Available());
        QVERIFY(!doc.undo());
        doc.setText(TextField::ED_Subject, QStringLiteral("third"));
        doc.focusOut();
        QVERIFY(!doc.Undo_Available());
    }

    // An edit made through the recipient table marks the whole document as changed.
    void recipientEditsMarkDocument()
    {
        MailingDocument doc;
        QVERIFY(!doc.DocHasChanged());
        doc.LB_AddrList().Recipient_Add();
        QVERIFY(doc.DocHasChanged());
    }
};

// Runs the cases with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestMailingDocument)
#include "tst_mailingdocument.moc"
