/*
 * Drives two pieces of the encoding UI as a user would: the status label that shows the current
 * character encoding and offers a pop-up menu built from the full character-set table, and the
 * alert shown when the text converter cannot be opened. The label is built over an EncodingState
 * it is handed, so each menu choice is checked both on the label and in that state.
 */
#include "mime/CharacterSets.h"
#include "mime/EncodingState.h"
#include "ui/Dlg_AlertEncodingInitFail.h"
#include "ui/EncodingStatus.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qvl;

class tst_encodingstatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuListsTheTableAndApplies();
    void alertText();
};

void tst_encodingstatus::menuListsTheTableAndApplies()
{
    QWidget window;
    EncodingState state;
    // Encoding 21 is expected to show as Shift_JIS, and its menu entry is the only one checked.
    state.SetEncoding(21);
    EncodingStatus status(state, &window);
    QCOMPARE(status.objectName(), QStringLiteral("ST_CurrentEncoding"));
    QCOMPARE(status.text(), QStringLiteral("Shift_JIS"));

    QScopedPointer<QMenu> menu(status.createMenu(nullptr));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), CharacterSets::all().size());
    QCOMPARE(actions.first()->text(), QStringLiteral("ISO-8859-1 Europe/America/Africa"));
    QCOMPARE(actions.last()->text(), QStringLiteral("Windows-874 DOS/Windows Thai"));
    for (QAction *a : actions)
        QCOMPARE(a->isChecked(), a->text().startsWith(QLatin1String("Shift-JIS ")));

    QSignalSpy chosen(&status, &EncodingStatus::encodingChosen);
    // Menu position 13 reports encoding 12, so positions in the menu and encoding numbers do not
    // run in step.
    actions[13]->trigger(); // ISO-2022-JP
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toInt(), 12);
    QCOMPARE(state.Prefs_CharEncoding(), 12);
    QCOMPARE(status.text(), QStringLiteral("ISO-2022-JP"));
    QVERIFY(!status.openAlert());

    // The last menu entry reports encoding 36 and a label name that differs from its menu text.
    actions.last()->trigger();
    QCOMPARE(status.text(), QStringLiteral("x-mac-thai"));
    QCOMPARE(state.Prefs_CharEncoding(), 36);
}

void tst_encodingstatus::alertText()
{
    QWidget window;
    window.setGeometry(100, 100, 800, 600);
    Dlg_AlertEncodingInitFail alert(&window);
    QCOMPARE(alert.message()->text(),
             QStringLiteral("テキスト・コンバータオープンエラーです。メッセージをエンコーディングできません。"));
    QCOMPARE(alert.okButton()->text(), QStringLiteral("OK"));
    alert.centreOn(&window);
    QVERIFY(qAbs(alert.geometry().center().x() - window.frameGeometry().center().x()) <= 1);
    alert.open();
    QVERIFY(alert.isVisible());
    alert.okButton()->click();
    QVERIFY(!alert.isVisible());
    QCOMPARE(alert.result(), int(QDialog::Accepted));
}

QTEST_MAIN(tst_encodingstatus)
#include "tst_encodingstatus.moc"
