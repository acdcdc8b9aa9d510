// The attachment list, content-type guesses, content ids and the reference
// functions.
#include "mime/AttachmentList.h"
#include "mime/ContentTypeGuess.h"
#include "mime/MailPrepare.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;

// A QtTest case: QTEST_GUILESS_MAIN below runs each private slot as a test, and each slot ending
// in _data fills the table that the slot of the same name without it reads row by row through
// QFETCH.
class TestAttachments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentType_data();
    void contentType();
    void macSignature();
    void sizeText_data();
    void sizeText();
    void contentIds();
    void addRemoveAndFolders();
    void referenceFunctions();
    void encodePreparesTransmitFiles();
    void checkMailBody();
    void prepareTexts();
};

void TestAttachments::contentType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typeCode");
    QTest::addColumn<QString>("expected");
    // The extension is matched whatever its case, and only the part after the last dot counts
    // ("backup.tar.gz" is judged by "gz" alone).
    QTest::newRow("JPG in capitals") << "PHOTO.JPG" << "" << "image/jpeg";
    QTest::newRow("only the last extension") << "backup.tar.gz" << "" << "application/gzip";
    QTest::newRow("no dot, no code") << "README" << "" << "application/octet-stream";
    QTest::newRow("unknown extension") << "data.qqq" << "" << "application/octet-stream";
    // The four-character type code is used only when the name has no extension; in the "a.txt" row
    // a known extension wins over the code "JPEG".
    QTest::newRow("code when no extension") << "Letter" << "PDF " << "application/pdf";
    QTest::newRow("extension before code") << "a.txt" << "JPEG" << "text/plain";
    QTest::newRow("stuffit codes") << "archive" << "SIT5" << "application/x-stuffit";
    // A code differing only in case from a known one does not match, so it falls back to the
    // default type.
    QTest::newRow("codes are case-sensitive") << "x" << "text" << "application/octet-stream";
    QTest::newRow("Z and z") << "old.Z" << "" << "application/x-compress";
    QTest::newRow("html") << "index.shtml" << "" << "text/html";
    QTest::newRow("mixed-case type") << "plot.HPGL" << "" << "application/vnd.hp-HPGL";
}

void TestAttachments::contentType()
{
    QFETCH(QString, name);
    QFETCH(QString, typeCode);
    QFETCH(QString, expected);
    QCOMPARE(Internet_ContentType_Guess(name, typeCode), expected);
}

void TestAttachments::macSignature()
{
    // Each character of the code becomes two hex digits: "TEXT" gives 54 45 58 54.
    QCOMPARE(Internet_MacSignature_Encode("TEXT"), QString("54455854"));
    QCOMPARE(Internet_MacSignature_Encode("SIT!"), QString("53495421"));
    // Codes shorter than four characters are padded with zero bytes, so the result always has
    // eight digits: "ab" gives 61 62 00 00.
    QCOMPARE(Internet_MacSignature_Encode(""), QString("00000000"));
    QCOMPARE(Internet_MacSignature_Encode("ab"), QString("61620000"));
}

void TestAttachments::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Below 1024 the count is written in bytes with thousands separators; from 1024 it is KB with
    // one decimal, from 1048576 MB.
    QTest::newRow("0") << qint64(0) << "0 バイト";
    QTest::newRow("1023") << qint64(1023) << "1,023 バイト";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    // 1048575 / 1024 = 1023.999, which rounds to 1,024.0 but stays in KB because the MB threshold
    // is not reached.
    QTest::newRow("1048575") << qint64(1048575) << "1,024.0 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    // MB is the largest unit: 5 GB is 5 × 1024 MB, written as 5,120.0 MB.
    QTest::newRow("5 GB") << qint64(5) * 1024 * 1048576 << "5,120.0 MB";
}

void TestAttachments::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(AttachmentList::sizeText(bytes), text);
}

void TestAttachments::contentIds()
{
    // base64("photo.jpg") is "cGhvdG8uanBn" (no padding); "a.b" pads with "=".
    QCOMPARE(AttachmentList::Attachment_CreateCID("photo.jpg", "", 120, 42),
             QString("cGhvdG8uanBn$120$42@message"));
    QCOMPARE(AttachmentList::Attachment_CreateCID("a.b", " me@mail.example.co.jp ", 7, 999999),
             QString("YS5i$7$999999@mail"));
    AttachmentList list;
    // The one-argument form fills in the size and number itself; only the shape and the number's
    // range are checked.
    const QString cid = list.Attachment_CreateCID("x.png");
    QVERIFY(cid.endsWith("@message"));
    const QStringList parts = cid.section('@', 0, 0).split('$');
    QCOMPARE(parts.size(), 3);
    QVERIFY(parts.at(2).toInt() >= 0 && parts.at(2).toInt() <= 999999);
}

void TestAttachments::addRemoveAndFolders()
{
    QTemporaryDir dir;
    QDir d(dir.path());
    // The hidden folder and the dot file are here to show that ProcessFolder skips them.
    d.mkpath("folder/sub");
    d.mkpath("folder/.hidden");
    qvl::test::writeFile(d.filePath("a.pdf"), QByteArray(2000, 'a'));
    qvl::test::writeFile(d.filePath("folder/b.txt"), QByteArray(10, 'b'));
    qvl::test::writeFile(d.filePath("folder/sub/c.jpg"), QByteArray(30, 'c'));
    qvl::test::writeFile(d.filePath("folder/.hidden/d.txt"), "d");
    qvl::test::writeFile(d.filePath("folder/.e"), "e");

    AttachmentList list;
    QSignalSpy beeps(&list, &AttachmentList::beep);
    QSignalSpy changed(&list, &AttachmentList::changed);
    QSignalSpy added(&list, &AttachmentList::rowAdded);
    QCOMPARE(list.Attachment_AddToList("a.pdf", d.filePath("a.pdf")), AttachmentList::AddResult::Added);
    QCOMPARE(list.Attachment_AddToList("a.pdf", d.filePath("a.pdf")), AttachmentList::AddResult::AlreadyListed);
    // A folder is refused by Attachment_AddToList, just like a path that does not exist;
    // ProcessFolder is the way to add a folder's contents.
    QCOMPARE(list.Attachment_AddToList("folder", d.filePath("folder")), AttachmentList::AddResult::Refused);
    QCOMPARE(list.Attachment_AddToList("nope", d.filePath("nope")), AttachmentList::AddResult::Refused);
    // Three adds fail, but only two beeps are expected.
    QCOMPARE(beeps.size(), 2);
    QCOMPARE(list.rows().size(), 1);
    // 2000 / 1024 = 1.95, which rounds to "2.0 KB".
    QCOMPARE(list.rows().at(0).sizeText, QString("2.0 KB"));
    QCOMPARE(list.rows().at(0).size, qint64(2000));

    // Visible files only, subfolders included.
    QCOMPARE(list.ProcessFolder(d.filePath("folder")), 2);
    QStringList names;
    for (const AttachmentRow &r : list.rows())
        names << r.name;
    QCOMPARE(names, QStringList({"a.pdf", "b.txt", "c.jpg"}));
    QCOMPARE(list.AttachmentTotalSize(), qint64(2040));
    QCOMPARE(added.size(), 3);
    QCOMPARE(added.last().at(0).toInt(), 2);

    changed.clear();
    // Indexes are given out of order: rows 2 and 0 (c.jpg and a.pdf) both go, b.txt remains, and
    // the whole removal emits changed once.
    list.Attachment_Remove({2, 0});
    QCOMPARE(list.rows().size(), 1);
    QCOMPARE(list.rows().at(0).name, QString("b.txt"));
    QCOMPARE(list.AttachmentTotalSize(), qint64(10));
    QCOMPARE(changed.size(), 1);
    list.Attachment_Remove({});
    QCOMPARE(changed.size(), 1); // nothing selected, nothing changed
    QCOMPARE(list.data(list.index(0, AttachmentList::ColName)).toString(), QString("b.txt"));
}

void TestAttachments::referenceFunctions()
{
    AttachmentRows rows{{"Photo.JPG", {}, {}, 0, {}, "id1@x"}, {"b.pdf", {}, {}, 0, {}, "id2@x"}};
    using namespace AttachmentRefs;
    // The HTML check ignores case in the name ("Photo.JPG" against "photo.jpg") but matches only a
    // quoted src value.
    QVERIFY(Mail_CheckIfInlinePicturesHTML(rows, "<img src=\"photo.jpg\">"));
    QVERIFY(!Mail_CheckIfInlinePicturesHTML(rows, "<img src=photo.jpg>"));
    // Every quoted reference to a listed name, in img src and in a href alike, becomes "cid:" plus
    // that row's id.
    QCOMPARE(Mail_ReplaceNamesWithCIDs(rows, "<img src=\"PHOTO.jpg\"><a href=\"b.pdf\">"),
             QString("<img src=\"cid:id1@x\"><a href=\"cid:id2@x\">"));
    // The text form {ファイル:"…"} also matches names regardless of case; a name that is not in the
    // list does not count.
    QVERIFY(Mail_CheckIfInlinePicturesText(rows, "x {ファイル:\"B.PDF\"} y"));
    QVERIFY(!Mail_CheckIfInlinePicturesText(rows, "x {ファイル:\"c.pdf\"} y"));
    // A text reference turns into its own paragraph holding an img. Compared with the cid form,
    // the names form writes the row's own spelling ("Photo.JPG"), not the one used in the text.
    QCOMPARE(Mail_ReplaceAttachmentsWithCIDs(rows, "a{ファイル:\"photo.jpg\"}b"),
             QString("a<p><img src=\"cid:id1@x\"></p>b"));
    QCOMPARE(Mail_ReplaceAttachmentsWithNames(rows, "a{ファイル:\"photo.jpg\"}b"),
             QString("a<p><img src=\"Photo.JPG\"></p>b"));
}

void TestAttachments::encodePreparesTransmitFiles()
{
    QTemporaryDir dir, work;
    // A 44-character name, which cannot serve as the name of the transmit file.
    const QString longName = QString("n").repeated(40) + ".pdf";
    qvl::test::writeFile(QDir(dir.path()).filePath(longName), "data");
    AttachmentList list;
    list.Attachment_AddToList(longName, QDir(dir.path()).filePath(longName));
    // The path does not exist, so this add is refused and the list keeps a single row.
    list.Attachment_AddToList("gone.txt", QDir(dir.path()).filePath(longName) + ".x"); // refused
    struct Case { int enc; QString suffix; };
    for (const Case &c : {Case{EncMacBinary, ".bin"}, Case{EncBinHex, ".hqx"}, Case{EncAppleSingle, ".as"},
                          Case{EncAppleDouble, ".ad"}, Case{EncUUEncode, ".uu"}}) {
        QStringList statuses;
        list.Attachment_Encode(c.enc, work.path(), [&](const QString &s) { statuses << s; });
        // Each encoding run reports one status line, however many rows it converts.
        QCOMPARE(statuses, QStringList{"添付ファイルをエンコーディング..."});
        const QString tx = list.rows().at(0).transmitRef;
        // Named after the row, in the private folder (see tst_attachmentparts).
        QCOMPARE(QFileInfo(tx).fileName(), "0" + c.suffix);
        QCOMPARE(QFileInfo(tx).absolutePath(), QFileInfo(work.path()).absoluteFilePath());
        QVERIFY(QFileInfo(tx).isFile());
        // The copy must not be readable by group or others.
        QCOMPARE(QFile::permissions(tx) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    // Base64 needs no converted copy: the row sends its source file as it is.
    list.Attachment_Encode(EncBase64, work.path());
    QCOMPARE(list.rows().at(0).transmitRef, list.rows().at(0).sourceRef);
    // A source that went missing keeps its previous reference.
    QFile::remove(list.rows().at(0).sourceRef);
    list.Attachment_Encode(EncUUEncode, work.path());
    QCOMPARE(list.rows().at(0).transmitRef, list.rows().at(0).sourceRef);
}

void TestAttachments::checkMailBody()
{
    // A lone CR ends a line too, so two 72-character lines pass.
    QVERIFY(Mail_CheckMailBody(QString("a").repeated(72) + "\r" + QString("b").repeated(72)));
    // A lone LF also ends a line; the 73-character line after it fails.
    QVERIFY(!Mail_CheckMailBody("short\n" + QString("b").repeated(73)));
    QVERIFY(Mail_CheckMailBody(""));
    // 72 kanji still pass, so the limit is not counted in encoded bytes; the CRLF ends the line
    // and is not counted.
    QVERIFY(Mail_CheckMailBody(QString("日").repeated(72) + "\r\n"));
}

void TestAttachments::prepareTexts()
{
    MailPrepareInputs in;
    in.format = 1;
    // The embedded NUL must be dropped from the subject.
    in.edSubject = QString("Sub") + QChar(0) + "ject";
    // Only the text between the two "<-- START -->" markers is kept: "notes" before the first and
    // "tail" after the second are discarded.
    in.edBody = "notes\r<-- START -->\rText  \r<html>\r   <img src=\"pic.png\">  \r</html><-- START -->tail";
    in.edSignature = "sig   \r";
    in.attachments = {{"pic.png", {}, {}, 0, {}, "cid1@x"}};
    QList<QPair<QString, bool>> merged;
    in.hyperlinkMerge = [&](const QString &t, bool asHTML) {
        merged << qMakePair(t, asHTML);
        return t;
    };
    const PreparedMessage p = Mail_Prepare(in);
    QCOMPARE(p.msgSubject, QString("Subject"));
    // Blanks at line ends are trimmed from the signature, but its line break stays.
    QCOMPARE(p.msgSig, QString("sig\r"));
    // The CR after the first marker survives. Blanks at both ends of lines are trimmed, the
    // opening <html> is upper-cased while the closing one is not, and src="pic.png" becomes the
    // row's cid.
    QCOMPARE(p.msgBody, QString("\rText\r<HTML>\r<img src=\"cid:cid1@x\">\r</html>"));
    QCOMPARE(merged.size(), 2);
    // hyperlinkMerge runs twice: first on the HTML, then on plain text.
    QVERIFY(merged.at(0).second && !merged.at(1).second);
    QVERIFY(!p.needsWebPage);

    // A web-page format composes no body here; needsWebPage tells the caller to fetch it.
    in.format = 3;
    const PreparedMessage web = Mail_Prepare(in);
    QVERIFY(web.needsWebPage);
    QVERIFY(web.msgBody.isEmpty());
}

QTEST_GUILESS_MAIN(TestAttachments)
#include "tst_attachments.moc"
