// The classic Mac and uuencode writers, each read back by an independent
// decoder: uudecode (sharutils), hexbin and macunpack (macutils), and a
// small Python reader of the AppleSingle/AppleDouble header.
#include "platform/AppleSingle.h"
#include "platform/BinHex.h"
#include "platform/FileAttributes.h"
#include "platform/MacBinary.h"
#include "platform/MacFileInfo.h"
#include "platform/UUEncode.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;
using qvl::test::readFile;
using qvl::test::writeFile;

namespace {

// Seeded from size and pattern, so each run and each encoder sees the same bytes. Pattern 0 is
// random and 1 alternates 300-byte runs of 'a' and 0x90. Other patterns put 0x90 at every seventh
// byte and i % 251 elsewhere.
QByteArray sample(int size, int pattern)
{
    QByteArray d(size, '\0');
    QRandomGenerator rng(static_cast<quint32>(size * 31 + pattern));
    for (int i = 0; i < size; ++i) {
        switch (pattern) {
        case 0: d[i] = static_cast<char>(rng.bounded(256)); break;
        case 1: d[i] = static_cast<char>(i / 300 % 2 ? 0x90 : 'a'); break; // long runs, marker bytes
        default: d[i] = static_cast<char>(i % 7 == 0 ? 0x90 : i % 251); break;
        }
    }
    return d;
}

// Gives the exit code, or -1 on a crash or when 60 seconds pass. Stdout is kept only when out is
// given, and stderr is logged on a nonzero code.
int run(const QString &program, const QStringList &args, const QString &dir, QByteArray *out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        qWarning() << program << p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestLegacyEncoders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizes_data();
    void uuencodeRoundTrip_data() { sizes_data(); }
    void uuencodeRoundTrip();
    void uuencodeFourteenByteTail();
    void binhexRoundTrip_data() { sizes_data(); }
    void binhexRoundTrip();
    void macbinaryHeader();
    void macbinaryRoundTrip_data() { sizes_data(); }
    void macbinaryRoundTrip();
    void appleSingleAndDouble_data() { sizes_data(); }
    void appleSingleAndDouble();
    void unreadableSourceLeavesNoFile();
};

// Shared by all four round-trip tests through their _data slots. 45 bytes fill one uuencoded line
// and 46 spill one byte onto a second; 0 checks empty input and 200000 a long file.
void TestLegacyEncoders::sizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("pattern");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one byte") << 1 << 0;
    QTest::newRow("one uu line") << 45 << 0;
    QTest::newRow("uu line plus one") << 46 << 0;
    QTest::newRow("runs and markers") << 5000 << 1;
    QTest::newRow("scattered markers") << 4099 << 2;
    QTest::newRow("random 200k") << 200000 << 0;
}

void TestLegacyEncoders::uuencodeRoundTrip()
{
    QFETCH(int, size);
    QFETCH(int, pattern);
    QTemporaryDir dir;
    const QByteArray data = sample(size, pattern);
    QVERIFY(writeFile(dir.filePath("src"), data));
    QVERIFY(UUEncode::encodeFile(dir.filePath("src"), dir.filePath("x.uu"), "レポート 1.pdf"));
    const QByteArray uu = readFile(dir.filePath("x.uu"));
    QVERIFY(uu.startsWith(QByteArray(QByteArray("begin 644 ") + QStringLiteral("レポート 1.pdf").toUtf8() + "\n")));
    QVERIFY(uu.endsWith("`\nend\n"));
    // -o names the output, so the name in the begin line does not decide where uudecode writes.
    QCOMPARE(run("uudecode", {"-o", dir.filePath("out"), dir.filePath("x.uu")}, dir.path()), 0);
    QCOMPARE(readFile(dir.filePath("out")), data);
    // Encoding in memory must give the same bytes as encoding the file.
    QCOMPARE(UUEncode::encode(data, "レポート 1.pdf"), uu);
}

void TestLegacyEncoders::uuencodeFourteenByteTail()
{
    // 45 + 14 bytes: the last data line starts with the length character
    // for 14, which is a dot; the wire layer must stuff it.
    const QByteArray uu = UUEncode::encode(sample(59, 0), "a");
    const QList<QByteArray> lines = uu.split('\n');
    QCOMPARE(lines.at(2).at(0), '.');
    QCOMPARE(lines.at(1).size(), 61);
}

void TestLegacyEncoders::binhexRoundTrip()
{
    QFETCH(int, size);
    QFETCH(int, pattern);
    QTemporaryDir dir;
    const QByteArray data = sample(size, pattern);
    QVERIFY(writeFile(dir.filePath("src"), data));
    MacFileInfo info = MacFileInfo::of(dir.filePath("src"), "report");
    // Type and creator are set as four-byte codes that must come back in the decoder's info file.
    info.type = "PDF ";
    info.creator = "CARO";
    QVERIFY(BinHex::encodeFile(dir.filePath("src"), dir.filePath("x.hqx"), info));
    const QByteArray hqx = readFile(dir.filePath("x.hqx"));
    // No line of the BinHex text may pass 64 characters.
    for (const QByteArray &l : hqx.split('\n'))
        QVERIFY2(l.size() <= 64, l.constData());
    QDir(dir.path()).mkdir("out");
    // hexbin runs in its own out folder, so the .data, .rsrc and .info files it writes are found
    // under the stored name. An empty resource fork still gives an empty .rsrc.
    QCOMPARE(run("hexbin", {"-3", dir.filePath("x.hqx")}, dir.filePath("out")), 0);
    QCOMPARE(readFile(dir.filePath("out/report.data")), data);
    QCOMPARE(readFile(dir.filePath("out/report.rsrc")), QByteArray());
    const QByteArray finder = readFile(dir.filePath("out/report.info"));
    // Offset 65 holds type then creator, eight bytes, the same place the MacBinary header test
    // checks.
    QCOMPARE(finder.mid(65, 8), QByteArray("PDF CARO"));
}

void TestLegacyEncoders::macbinaryHeader()
{
    MacFileInfo info;
    info.name = "Bericht über.txt";
    info.type = "TEXT";
    info.creator = "ttxt";
    info.dataLength = 1000;
    // Byte 1 is the name length, 16 bytes for 16 characters, and the name starts at 2. Offset 102
    // holds the four-byte signature, and 122 and 123 hold 130 and 129. Bytes 124-125 carry the CRC
    // of the first 124 bytes, high byte first.
    const QByteArray h = MacBinary::header(info);
    QCOMPARE(h.size(), 128);
    QCOMPARE(int(h.at(1)), 16);
    QCOMPARE(h.mid(2, 16), QByteArray("Bericht \x9f" "ber.txt"));
    QCOMPARE(h.mid(65, 8), QByteArray("TEXTttxt"));
    QCOMPARE(h.mid(102, 4), QByteArray("mBIN"));
    QCOMPARE(quint8(h.at(122)), quint8(130));
    QCOMPARE(quint8(h.at(123)), quint8(129));
    Crc16 crc;
    crc.add(h.constData(), 124);
    QCOMPARE(quint8(h.at(124)), quint8(crc.value() >> 8));
    QCOMPARE(quint8(h.at(125)), quint8(crc.value() & 0xff));
    // The CRC is the XMODEM CRC: "123456789" gives 0x31C3.
    Crc16 check;
    check.add(QByteArray("123456789"));
    QCOMPARE(check.value(), quint16(0x31C3));
}

void TestLegacyEncoders::macbinaryRoundTrip()
{
    QFETCH(int, size);
    QFETCH(int, pattern);
    QTemporaryDir dir;
    const QByteArray data = sample(size, pattern);
    QVERIFY(writeFile(dir.filePath("src"), data));
    MacFileInfo info = MacFileInfo::of(dir.filePath("src"), "photo.jpg");
    info.type = "JPEG";
    info.creator = "8BIM";
    QVERIFY(MacBinary::encodeFile(dir.filePath("src"), dir.filePath("x.bin"), info));
    const QByteArray bin = readFile(dir.filePath("x.bin"));
    // MacBinary output is padded to whole 128-byte blocks.
    QCOMPARE(bin.size() % 128, 0);
    // macunpack reads MacBinary on its standard input and writes the forks.
    QDir(dir.path()).mkdir("out");
    QProcess p;
    p.setWorkingDirectory(dir.filePath("out"));
    p.setStandardInputFile(dir.filePath("x.bin"));
    p.start("macunpack", {"-3"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The decoder names its output after the name in the header, plus .data and .info.
    QCOMPARE(readFile(dir.filePath("out/photo.jpg.data")), data);
    QCOMPARE(readFile(dir.filePath("out/photo.jpg.info")).mid(65, 8), QByteArray("JPEG8BIM"));
}

void TestLegacyEncoders::appleSingleAndDouble()
{
    QFETCH(int, size);
    QFETCH(int, pattern);
    QTemporaryDir dir;
    const QByteArray data = sample(size, pattern);
    QVERIFY(writeFile(dir.filePath("src"), data));
    MacFileInfo info = MacFileInfo::of(dir.filePath("src"), "Résumé.doc");
    info.type = "W8BN";
    info.creator = "MSWD";
    QVERIFY(AppleSingle::encodeSingleFile(dir.filePath("src"), dir.filePath("x.as"), info));
    QVERIFY(AppleSingle::encodeDoubleHeaderFile(dir.filePath("src"), dir.filePath("x.ad"), info));

    // The reader script from the source tree prints the header as JSON, with the data fork in hex
    // when the file holds one.
    const QString reader = qvl::test::sourceDir() + "/tests/support/applefile_reader.py";
    QByteArray out;
    QCOMPARE(run(qvl::test::systemPython(), {reader, dir.filePath("x.as")}, dir.path(), &out), 0);
    // run overwrites out each time it finishes, so single and dbl each parse their own reader
    // output.
    QJsonObject single = QJsonDocument::fromJson(out).object();
    QCOMPARE(single["kind"].toString(), QString("single"));
    QCOMPARE(single["name"].toString(), QString("Résumé.doc"));
    QCOMPARE(single["type"].toString(), QString("W8BN"));
    QCOMPARE(single["creator"].toString(), QString("MSWD"));
    QCOMPARE(QByteArray::fromHex(single["data"].toString().toLatin1()), data);

    QCOMPARE(run(qvl::test::systemPython(), {reader, dir.filePath("x.ad")}, dir.path(), &out), 0);
    QJsonObject dbl = QJsonDocument::fromJson(out).object();
    QCOMPARE(dbl["kind"].toString(), QString("double"));
    // The AppleDouble header file carries type and creator but no data entry.
    QVERIFY(!dbl.contains("data"));
    QCOMPARE(dbl["type"].toString(), QString("W8BN"));
}

// Every encoder must fail on a missing source without leaving an output file behind.
void TestLegacyEncoders::unreadableSourceLeavesNoFile()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing");
    MacFileInfo info;
    info.name = "x";
    QVERIFY(!UUEncode::encodeFile(missing, dir.filePath("a"), "x"));
    QVERIFY(!BinHex::encodeFile(missing, dir.filePath("b"), info));
    QVERIFY(!MacBinary::encodeFile(missing, dir.filePath("c"), info));
    QVERIFY(!AppleSingle::encodeSingleFile(missing, dir.filePath("d"), info));
    QVERIFY(!AppleSingle::encodeDoubleHeaderFile(missing, dir.filePath("e"), info));
    // An empty list shows that none of the five targets was created, not even as an empty file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestLegacyEncoders)
#include "tst_legacyencoders.moc"
