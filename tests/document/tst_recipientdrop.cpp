/*
 * Tests RecipientDrop, which routes dropped files and text to the importer callbacks in a
 * RecipientImporters set. Each file is classified by its extension or by a vCard header in its
 * bytes, then passed to importVCard or List_ImportAddressList. Each file's error list, even an
 * empty one, goes on to List_ImportErrors. Dropped text goes to importVCard or
 * List_ImportAddressFromText depending on its content. The hooks here only record their calls, so
 * the test checks routing and arguments, not parsing.
 */
#include "document/RecipientDrop.h"
#include "document/RecipientTable.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qvl;

class TestRecipientDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesGoToTheirImporter()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            return;
        };
        // The extension is matched without regard to case, and the content "anything" is not
        // needed to make it a vCard.
        write(QStringLiteral("a.VCF"), "anything");
        // A .txt file whose bytes start with a UTF-8 byte order mark and then BEGIN:VCARD is still
        // classified as a vCard.
        write(QStringLiteral("card.txt"), "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n");
        write(QStringLiteral("list.txt"), "Taro\ttaro@example.com\n");
        QCOMPARE(RecipientDrop::classifyFile(dir.filePath("a.VCF")), RecipientDrop::FileKind::VCard);
        QCOMPARE(RecipientDrop::classifyFile(dir.filePath("card.txt")), RecipientDrop::FileKind::VCard);
        QCOMPARE(RecipientDrop::classifyFile(dir.filePath("list.txt")), RecipientDrop::FileKind::DelimitedText);

        RecipientTable table;
        QStringList calls;
        RecipientImporters hooks;
        hooks.importVCard = [&](const QByteArray &, const QString &) {
            calls << QStringLiteral("vcard");
            return QStringList();
        };
        hooks.List_ImportAddressList = [&](const QString &path, bool dupCheck, const QString &order,
                                           const QString &) {
            // The recorded text holds the file name, the duplicate flag (printed as 1) and the
            // first four characters of the import order, proving that all three arguments arrived.
            calls << QStringLiteral("text %1 %2 %3").arg(QFileInfo(path).fileName()).arg(dupCheck).arg(order.left(4));
            RecipientRecord r;
            r.cells[RecipientColumn::Address] = QStringLiteral("taro@example.com");
            // The hook adds two rows to the table itself, so the selection checked below comes
            // from what importFiles does after the hooks return.
            table.appendRecipients({r, r});
            return QStringList{QStringLiteral("bad\treason")};
        };
        QList<QStringList> errors;
        hooks.List_ImportErrors = [&](const QStringList &e) { errors << e; };
        RecipientDrop::importFiles(table, {dir.filePath("a.VCF"), dir.filePath("list.txt")},
                                   QStringLiteral("1\t2\t"), true, hooks);
        // Files are handled in the order given: the vCard first, then the list with its path,
        // duplicate flag and order.
        QCOMPARE(calls, QStringList({"vcard", "text list.txt 1 1\t2\t"}));
        // Two error lists arrive, one per file, including the empty one from the vCard hook.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(1), QStringList{QStringLiteral("bad\treason")});
        // After the drop the last row is selected.
        QCOMPARE(table.selectedRows(), QList<int>{1});

        calls.clear();
        hooks.List_ImportAddressFromText = [&](const QString &t) {
            calls << QStringLiteral("free ") + t;
            return QStringList();
        };
        // Leading blanks and lower case do not stop text that starts with begin:vcard from going
        // to the vCard hook.
        RecipientDrop::importText(QStringLiteral("  begin:vcard\nEND:VCARD"), hooks);
        RecipientDrop::importText(QStringLiteral("Hanako <h@example.jp>"), hooks);
        QCOMPARE(calls, QStringList({"vcard", "free Hanako <h@example.jp>"}));
    }
};

QTEST_GUILESS_MAIN(TestRecipientDrop)
#include "tst_recipientdrop.moc"
