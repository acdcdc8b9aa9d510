/*
 * Exercises the list dialogs through their public members and through the static hooks that stand
 * in for their confirmation prompts. The tests cover saving a list under a checked name, the
 * import dialog's record preview, field mapping, encoding detection and preset menu, the import
 * error window with its save, and pasting plain text into the recipient table. Input files are
 * written into the fixture's directory by write(). Before each test, init resets the main object
 * and every hook, so one test's scripted answers cannot reach the next.
 */
#include "app/Main.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ImportPresets.h"
#include "platform/Charset.h"
#include "support/WindowFixture.h"
#include "ui/Dlg_Import.h"
#include "ui/Dlg_ImportErrors.h"
#include "ui/Dlg_ImportPlainText.h"
#include "ui/Dlg_SaveList.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace qvl;

class TestListDialogs : public QObject, public test::WindowFixture
{
    Q_OBJECT

    QString write(const QString &name, const QByteArray &bytes)
    {
        // Writes the bytes to a file of that name in the fixture's directory and returns its path;
        // a file that cannot be opened stops the whole run with qFatal.
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write");
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        freshMain();
        // Each hook is set back to null because tests assign capture-less lambdas to them, and
        // these would otherwise stay in force for later tests.
        Dlg_Import::askPresetName = nullptr;
        Dlg_Import::confirmDeletePreset = nullptr;
        Dlg_Import::confirmUpdateOnClose = nullptr;
        Dlg_SaveList::askReplace = nullptr;
    }

    void saveListRefusesNamesAndAsksBeforeReplacing()
    {
        const QString folder = m_dir.filePath(QStringLiteral("Lists"));
        QDir().mkpath(folder);
        write(QStringLiteral("Lists/Existing"), "");
        // "../out" is refused as a list name: save leaves the dialog unaccepted and puts the
        // reason in ST_Problem.
        Dlg_SaveList dlg(folder, QStringLiteral("../out"));
        dlg.save();
        QCOMPARE(dlg.result(), int(QDialog::Rejected)); // still open
        QVERIFY(!dlg.ST_Problem->text().isEmpty());
        // Static so the capture-less lambda assigned to the hook can reach it; the hook answers no
        // the first time and yes every time after.
        static int asked = 0;
        Dlg_SaveList::askReplace = [](QWidget *, const QString &) { return ++asked > 1; };
        // The file on disk is "Existing" and the typed name is lower-case, yet the replace
        // question is still asked.
        dlg.Ed_ListName->setText(QStringLiteral("existing"));
        dlg.save();
        // The first answer is no, so nothing is chosen and ListName stays empty; the second save
        // gets yes and sets both ListName and ReplaceList.
        QVERIFY(dlg.ListName().isEmpty());
        dlg.save();
        QCOMPARE(dlg.ListName(), QStringLiteral("existing"));
        QVERIFY(dlg.ReplaceList());
        QCOMPARE(asked, 2);
    }

    // The preview steps through records as the import reads them: a quoted
    // line break joins two lines into one record, an unclosed quote stays on
    // its own line.
    void importPreviewReadsRecordsLikeTheImport()
    {
        const QString file = write(QStringLiteral("records.csv"),
                                   "\"multi\nline\",a@example.jp\n\"open,b@example.jp\nc,c@example.jp\n");
        Dlg_Import dlg(file, {}, Main::instance().prefs);
        // Index 1 is the comma delimiter, as the mapping test below shows through Delimiter() and
        // the stored preset.
        dlg.Popup_FieldDelimiter->setCurrentIndex(1);
        // The quoted line break is read as a space, giving "multi line" as one field.
        QCOMPARE(dlg.currentFields(), (QStringList{"multi line", "a@example.jp"}));
        dlg.goForward();
        // The quote never closes, so the whole line, comma included, is one field and the next
        // line starts a new record.
        QCOMPARE(dlg.currentFields(), (QStringList{"open,b@example.jp"}));
        dlg.goForward();
        QCOMPARE(dlg.currentFields(), (QStringList{"c", "c@example.jp"}));
        // Three records in all, so forward is disabled on the last.
        QVERIFY(!dlg.forwardButton->isEnabled());
    }

    void importDialogMappingPresetsAndEncoding()
    {
        const QString text = QStringLiteral("yamada@example.jp,山田,太郎,\"Co, Ltd\"\r\nsato@example.jp,佐藤,花子,X\r\n");
        // The file is stored in Shift_JIS; the dialog detects that encoding and names it in
        // ST_EncodingUsed.
        const QString file = write(QStringLiteral("sheet.csv"), Charset::fromUnicode(text, "Shift_JIS"));
        Preferences &prefs = Main::instance().prefs;
        Dlg_Import dlg(file, {}, prefs);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("sheet.csv"));
        QCOMPARE(dlg.ST_EncodingUsed->text(), QStringLiteral("(Shift_JIS)"));
        dlg.Popup_FieldDelimiter->setCurrentIndex(1);
        QCOMPARE(dlg.currentFields(), (QStringList{"yamada@example.jp", "山田", "太郎", "Co, Ltd"}));
        // Row 1 of LB_Import shows the second field of the current record in column 0.
        QCOMPARE(dlg.LB_Import->item(1, 0)->text(), QStringLiteral("山田"));
        dlg.goForward();
        QCOMPARE(dlg.currentRecord(), 2);
        QVERIFY(!dlg.forwardButton->isEnabled());
        QVERIFY(dlg.backButton->isEnabled());
        dlg.exchangeRows(0, 3); // the first field is the address
        dlg.exchangeRows(3, 2); // the fourth the company
        // Update stays disabled while no preset is chosen, and after saving until the mapping
        // changes again, here by turning on tag 1 in row 4.
        QVERIFY(!dlg.PB_Update->isEnabled()); // no preset chosen

        QVERIFY(dlg.savePreset(QStringLiteral("Sheet")));
        QCOMPARE(ImportPresets(prefs).liveNames(), QStringList{"Sheet"});
        QVERIFY(!dlg.PB_Update->isEnabled());
        dlg.LB_Import->item(4, 1)->setCheckState(Qt::Checked); // tag 1 on
        QVERIFY(dlg.PB_Update->isEnabled());
        // With the close confirmation answering yes, importing writes the changed mapping into the
        // chosen preset, so the stored order matches the dialog's.
        Dlg_Import::confirmUpdateOnClose = [](QWidget *) { return true; };
        dlg.importClicked();
        QVERIFY(dlg.ImportationOrder().startsWith(QStringLiteral("4\t2\t1\t3\t5\t0\t")));
        QCOMPARE(dlg.Delimiter(), QStringLiteral(","));
        QVERIFY(dlg.Importation_Encoding().isEmpty());
        const ImportPresets::Value stored = ImportPresets(prefs).value(0);
        QVERIFY(stored.order.startsWith(QStringLiteral("4\t2\t1\t3\t5\t0\t")));
        QCOMPARE(stored.delimiter, 1);

        // A new dialog applies the preset; "キャンセル" empties the order.
        Dlg_Import again(file, {}, prefs);
        again.choosePreset(0);
        QCOMPARE(again.Popup_FieldDelimiter->currentIndex(), 1);
        // Only the first part of the stored order, as long as the new dialog's own order, is
        // compared.
        QCOMPARE(again.mapping().importationOrder(), stored.order.left(again.mapping().importationOrder().size()));
        // Cancelling leaves an empty ImportationOrder.
        again.cancelClicked();
        QVERIFY(again.ImportationOrder().isEmpty());
    }

    // The preset pop-up walked as the user does: its two commands below a
    // separator, a name a preset cannot have, the separator itself, and a
    // removal declined, confirmed and with no preset shown.
    void importPresetMenuSavesChoosesAndRemoves()
    {
        const QString file = write(QStringLiteral("presets.csv"), "a@example.jp,A\r\n");
        Preferences &prefs = Main::instance().prefs;
        Dlg_Import dlg(file, {}, prefs);
        QComboBox *menu = dlg.Popup_ImportPresets;
        const auto entries = [menu] {
            QStringList out;
            for (int i = 0; i < menu->count(); ++i)
                out << menu->itemText(i);
            return out;
        };
        // Emits activated with the entry's index, as a click on that entry does; findText gives -1
        // for a text not in the list.
        const auto choose = [menu](const QString &text) { Q_EMIT menu->activated(menu->findText(text)); };
        const QString save = QStringLiteral("現在のプリセットを保存...");
        const QString remove = QStringLiteral("現在のプリセットを取り除く");
        // With no presets the list holds just an empty separator entry and the two commands, and
        // nothing is shown.
        QCOMPARE(entries(), (QStringList{QString(), save, remove}));
        QCOMPARE(menu->currentIndex(), -1);

        static QString name;
        // Static for the capture-less hook, which returns whatever name is set before each choice.
        Dlg_Import::askPresetName = [](QWidget *) { return name; };
        name = QStringLiteral("a/b");
        choose(save);
        // "a/b" is refused: no preset is stored and the menu still shows none.
        QVERIFY(ImportPresets(prefs).liveNames().isEmpty());
        QCOMPARE(menu->currentIndex(), -1);
        name = QStringLiteral("Comma");
        dlg.Popup_FieldDelimiter->setCurrentIndex(1);
        choose(save);
        name = QStringLiteral("Tab");
        dlg.Popup_FieldDelimiter->setCurrentIndex(0);
        choose(save);
        // Presets are listed above the separator in the order saved, and the newest becomes the
        // one shown.
        QCOMPARE(entries(), (QStringList{"Comma", "Tab", QString(), save, remove}));
        QCOMPARE(menu->currentText(), QStringLiteral("Tab"));
        QVERIFY(!dlg.PB_Update->isEnabled());

        // Index 2 is now the separator entry.
        Q_EMIT menu->activated(2); // the separator: the menu goes back to the preset shown
        QCOMPARE(menu->currentText(), QStringLiteral("Tab"));

        static bool confirm = false;
        Dlg_Import::confirmDeletePreset = [](QWidget *) { return confirm; };
        // Removal declined: both presets stay and Tab is still shown.
        choose(remove);
        QCOMPARE(ImportPresets(prefs).liveNames(), (QStringList{"Comma", "Tab"}));
        QCOMPARE(menu->currentText(), QStringLiteral("Tab"));
        confirm = true;
        choose(remove);
        QCOMPARE(entries(), (QStringList{"Comma", QString(), save, remove}));
        QCOMPARE(menu->currentIndex(), -1);
        // Removing with no preset shown leaves the list as it is.
        choose(remove); // none shown: nothing to remove
        QCOMPARE(ImportPresets(prefs).liveNames(), QStringList{"Comma"});

        choose(QStringLiteral("Comma"));
        QCOMPARE(menu->currentText(), QStringLiteral("Comma"));
        // Choosing Comma restores the delimiter saved with it, and Update stays disabled since
        // nothing has changed since.
        QCOMPARE(dlg.Popup_FieldDelimiter->currentIndex(), 1);
        QVERIFY(!dlg.PB_Update->isEnabled());
    }

    void errorWindow()
    {
        Dlg_ImportErrors dlg;
        // An empty error text gives false; each line of the next one is an address and a reason
        // separated by a tab, one table row each.
        QVERIFY(!dlg.List_ImportErrors(QString(), true));
        QVERIFY(dlg.List_ImportErrors(QStringLiteral("a@x\t複写\nb@\t悪い\n"), true));
        QCOMPARE(dlg.LB_Errors->rowCount(), 2);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("2 警告が見つかりました"));
        dlg.selectAll();
        QCOMPARE(dlg.selectedText(), QStringLiteral("a@x\t複写\nb@\t悪い\n"));
        // Saving writes the table as it stands, the edited cell included, as UTF-8 tab-separated
        // lines under a header row.
        dlg.LB_Errors->item(0, 0)->setText(QStringLiteral("a@x.jp"));
        const QString path = m_dir.filePath(QStringLiteral("エラー"));
        QVERIFY(dlg.saveAs(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("メールアドレス\tエラー\na@x.jp\t複写\nb@\t悪い\n"));
        // With Prefs_CreateErrorReport at 0 and false as the second argument, the window reports
        // nothing to show.
        Main::instance().prefs.Prefs_CreateErrorReport = 0;
        QVERIFY(!dlg.List_ImportErrors(QStringLiteral("c@\t悪い\n"), false));
    }

    void plainTextWindow()
    {
        MailingDocument doc;
        Dlg_ImportPlainText dlg(doc);
        // appendFile adds the dropped file's text to ED_Text and reports success.
        QVERIFY(dlg.appendFile(write(QStringLiteral("dropped.txt"), "Ann <ann@example.com>\n")));
        dlg.ED_Text->appendPlainText(QStringLiteral("bob@example.com, ann@example.com and broken@x"));
        QCOMPARE(dlg.importText(), 2);
        const RecipientTable &t = doc.LB_AddrList();
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.cell(0, RecipientColumn::Address), QStringLiteral("ann@example.com"));
        // The display name "Ann" is not taken as a surname.
        QVERIFY(t.cell(0, RecipientColumn::Surname).isEmpty());
        QCOMPARE(t.cell(1, RecipientColumn::Address), QStringLiteral("bob@example.com"));
        QVERIFY(doc.DocHasChanged());
    }
};

QTEST_MAIN(TestListDialogs)
#include "tst_listdialogs.moc"
