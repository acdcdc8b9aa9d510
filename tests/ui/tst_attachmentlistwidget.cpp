// The attachment page: drops of files and folders on the list, the delete
// key, and files dropped on the body (text imported, others referenced and
// attached).
#include "ui/AttachmentListWidget.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QKeyEvent>
#include <QtTest>

using namespace qvl;

class TestAttachmentListWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dropsAndDeleteKey();
    void bodyDrops();
};

void TestAttachmentListWidget::dropsAndDeleteKey()
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("folder");
    qvl::test::writeFile(d.filePath("a.pdf"), "a");
    qvl::test::writeFile(d.filePath("folder/b.txt"), "bb");
    AttachmentList list;
    AttachmentListWidget w(&list);
    w.show();
    QVERIFY(!w.Push_RemoveAttachment()->isEnabled());
    QCOMPARE(w.PopUp_Encoding()->count(), 6);
    QCOMPARE(w.encoding(), 0);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(d.filePath("a.pdf")), QUrl::fromLocalFile(d.filePath("folder"))});
    QWidget *target = w.ListAttachments()->viewport();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The application delivers drop events only during a real drag, so the
    // list's filter is handed the event directly.
    QObject *filter = &w;
    QVERIFY(filter->eventFilter(target, &drop));
    QCOMPARE(list.rows().size(), 2);
    QCOMPARE(w.ListAttachments()->currentIndex().row(), 1); // the last row is selected
    QVERIFY(w.Push_RemoveAttachment()->isEnabled());

    QTest::keyClick(w.ListAttachments(), Qt::Key_Backspace);
    QCOMPARE(list.rows().size(), 1);
    QCOMPARE(list.rows().at(0).name, QString("a.pdf"));
    w.ListAttachments()->selectAll();
    w.removeSelected();
    QVERIFY(list.isEmpty());
    QVERIFY(!w.Push_RemoveAttachment()->isEnabled());

    w.setEditingEnabled(false);
    QVERIFY(!filter->eventFilter(target, &drop));
    QVERIFY(list.isEmpty());
}

void TestAttachmentListWidget::bodyDrops()
{
    QTemporaryDir dir;
    QDir d(dir.path());
    qvl::test::writeFile(d.filePath("report.pdf"), "pdf");
    // A Shift_JIS page that says so in its META element.
    QByteArray page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                      "</head><body>\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd</body></html>\n";
    qvl::test::writeFile(d.filePath("page.html"), page);

    AttachmentList list;
    QTextEdit body;
    body.setPlainText("Hello ");
    BodyDropHandler handler(&body, &list);
    QStringList statuses;
    connect(&handler, &BodyDropHandler::status, this, [&](const QString &s, int) { statuses << s; });

    QTextCursor c = body.textCursor();
    c.movePosition(QTextCursor::End);
    body.setTextCursor(c);
    handler.dropFile(d.filePath("report.pdf"));
    QCOMPARE(body.toPlainText(), QString("Hello {ファイル:\"report.pdf\"}"));
    QCOMPARE(list.rows().size(), 1);

    handler.dropFile(d.filePath("page.html"));
    QVERIFY2(body.toPlainText().contains("こんにちは"), qPrintable(body.toPlainText()));
    QCOMPARE(list.rows().size(), 1);
    QCOMPARE(statuses, QStringList({"ファイルをインポート中 \"page.html\"", "テキストのインポートが成功しました！"}));
    QVERIFY(BodyDropHandler::isTextImport("x.CSV"));
    QVERIFY(!BodyDropHandler::isTextImport("x.pdf"));

    // A large text file is read a slice at a time with the bar moving; the
    // cancel key (Escape, sent while the file is read) leaves the body as it
    // was, and a second drop imports all of it with the lines cut in slices
    // joined again.
    QByteArray big;
    for (int i = 0; i < 2000; ++i)
        big += "line " + QByteArray::number(i) + " of the newsletter draft\n";
    qvl::test::writeFile(d.filePath("draft.txt"), big);
    handler.sliceBytes = 1000;
    QList<qint64> reads;
    bool sendCancel = true;
    connect(&handler, &BodyDropHandler::progress, this, [&](qint64 read, qint64 total) {
        reads << read;
        if (sendCancel && read > 5000 && total == big.size()) {
            sendCancel = false;
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&body, &esc);
        }
    });
    const QString before = body.toPlainText();
    statuses.clear();
    handler.dropFile(d.filePath("draft.txt"));
    QCOMPARE(body.toPlainText(), before);
    QCOMPARE(statuses.last(), QString("操作はユーザーによりキャンセルされました！"));
    QVERIFY(reads.size() > 3 && reads.last() == 0);

    reads.clear();
    handler.dropFile(d.filePath("draft.txt"));
    QCOMPARE(statuses.last(), QString("テキストのインポートが成功しました！"));
    QVERIFY(reads.contains(big.size()));
    const QString after = body.toPlainText();
    QVERIFY(after.startsWith(before));
    QCOMPARE(after.mid(before.size()), QString::fromUtf8(big)); // the body's paragraphs read back with LF
}

QTEST_MAIN(TestAttachmentListWidget)
#include "tst_attachmentlistwidget.moc"
