// Attachment parts whatever the files are called. Every part carries its
// own file's bytes, however alike two names are, in all six encodings; a
// name is data: it adds no header or parameter, leads no copy out of the
// run's private folder and no decoder out of the folder it unpacks into.
// Read back by Python's email (both policies), hexbin (macutils) and the
// AppleSingle/AppleDouble reader; MacBinary's fixed header is read here.
#include "MimeFixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace qvl;
using namespace qvl::test;

namespace {

class LogEvents : public SendMessageEvents
{
public:
    void connectionLog(const QString &line) override { lines << line; }
    void updateStatus(const QString &text) override { lines << text; }
    QStringList lines;
};

// The run's private folder is made under TMPDIR: pointing it two levels
// below a folder of the test shows anything written beside it.
class TempDirOverride
{
public:
    explicit TempDirOverride(const QString &dir)
        : m_old(qgetenv("TMPDIR"))
        , m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(dir));
    }
    ~TempDirOverride()
    {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    TempDirOverride(const TempDirOverride &) = delete;
    TempDirOverride &operator=(const TempDirOverride &) = delete;

private:
    QByteArray m_old;
    bool m_had;
};

QByteArray bytesOf(int size, int seed)
{
    QByteArray d(size, '\0');
    for (int i = 0; i < size; ++i)
        d[i] = char((i * 131 + seed * 7 + i / 256 * seed) & 0xff);
    return d;
}

// What a reader must see of a name: everything but the control characters.
QString withoutControls(const QString &name)
{
    QString out;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    return out;
}

bool hasControlOrSeparator(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\')
            return true;
    return false;
}

quint32 be32(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b.at(at))) << 24 | quint32(quint8(b.at(at + 1))) << 16
           | quint32(quint8(b.at(at + 2))) << 8 | quint32(quint8(b.at(at + 3)));
}

QJsonObject appleFile(const QString &path)
{
    QProcess p;
    p.start(systemPython(), {sourceDir() + QStringLiteral("/tests/support/applefile_reader.py"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The data fork and the recorded name of a BinHex file, as hexbin unpacks
// it into an empty folder deep inside `scratch` (a name that were a path
// would leave that folder, and no fork would be found in it).
bool hexbin(const QString &payload, const QString &scratch, QByteArray &data, QString &name)
{
    const QString out = QDir(scratch).filePath(QStringLiteral("a/b/c"));
    QDir().mkpath(out);
    QProcess p;
    p.setWorkingDirectory(out);
    p.start(QStringLiteral("hexbin"), {QStringLiteral("-3"), payload});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    const QStringList forks = QDir(out).entryList({QStringLiteral("*.data")}, QDir::Files);
    if (forks.size() != 1)
        return false;
    data = readFile(QDir(out).filePath(forks.first()));
    name = forks.first().chopped(5);
    return true;
}

} // namespace

class TestAttachmentParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachPartItsOwnFileAndName_data();
    void eachPartItsOwnFileAndName();
};

void TestAttachmentParts::eachPartItsOwnFileAndName_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("folders");

    // The two names below share their first 38 characters.
    const QString prefix = QStringLiteral("Quarterly_statement_2026_for_customer_");
    const struct
    {
        const char *name;
        QStringList names;
        QStringList folders;
    } cases[] = {
        {"30-character prefix",
         {prefix + QStringLiteral("A.pdf"), prefix + QStringLiteral("B.pdf")},
         {QStringLiteral("a"), QStringLiteral("a")}},
        {"same name, two folders",
         {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"line feed", {QStringLiteral("a\nX-Evil: 1.txt")}, {QStringLiteral("a")}},
        {"CR LF and a disposition",
         {QStringLiteral("b\r\nContent-Disposition: inline\r\n\tx.txt")},
         {QStringLiteral("a")}},
        {"quotes", {QStringLiteral("report\";filename=\"payload.exe\";x=\".txt")}, {QStringLiteral("a")}},
        {"backslash and quote", {QStringLiteral("C:\\dir\\\"q\".txt")}, {QStringLiteral("a")}},
        {"parent path", {QStringLiteral("../../escape.txt")}, {QStringLiteral("a")}},
        {"Japanese, long", {QStringLiteral("請求書_山田太郎様_2026年12月分のご案内.pdf")}, {QStringLiteral("a")}},
    };
    const char *const encodings[] = {"base64",      "uuencode",   "macbinary", "binhex",
                                     "applesingle", "appledouble"};
    for (int enc = EncBase64; enc <= EncAppleDouble; ++enc)
        for (const auto &c : cases)
            QTest::addRow("%s, %s", encodings[enc], c.name) << enc << c.names << c.folders;
}

void TestAttachmentParts::eachPartItsOwnFileAndName()
{
    QFETCH(int, encoding);
    QFETCH(QStringList, names);
    QFETCH(QStringList, folders);

    MimeFixture fx;
    const QDir root(fx.dir.path());
    QVERIFY(root.mkpath(QStringLiteral("tmp/base")) && root.mkpath(QStringLiteral("payloads")));
    const QString tmpRoot = root.filePath(QStringLiteral("tmp"));
    TempDirOverride tmp(root.filePath(QStringLiteral("tmp/base")));

    QList<QByteArray> data;
    for (int i = 0; i < names.size(); ++i) {
        data << bytesOf(3000 + i * 17, i + 1);
        const QString path = root.filePath(QStringLiteral("src/%1/file%2.bin").arg(folders.at(i)).arg(i));
        QVERIFY(root.mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(writeFile(path, data.last()));
        QCOMPARE(fx.list.Attachment_AddToList(names.at(i), path), AttachmentList::AddResult::Added);
    }
    fx.prepare(FormatText, QStringLiteral("See the files."), {}, encoding);
    QVERIFY(fx.run.prepared && fx.run.prepared->isValid());
    const QString workDir = QDir(fx.run.prepared->workDir()).canonicalPath();
    LogEvents events;
    const QByteArray msg =
        fx.compose(entryFor(QStringLiteral("S"), QStringLiteral("a@x.org"), QStringLiteral("A")), &events);

    // No header comes out of a name.
    for (const QByteArray &line : msg.split('\n'))
        QVERIFY2(!line.startsWith("X-Evil") && !line.startsWith("Content-Disposition: inline"),
                 line.constData());
    for (const QString &line : std::as_const(events.lines))
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));

    const QString payloads = root.filePath(QStringLiteral("payloads"));
    const QJsonArray parsed = fx.parse({msg}, payloads);
    QCOMPARE(parsed.size(), 1);
    const QJsonObject m = parsed.at(0).toObject();
    QCOMPARE(m["defects"].toArray(), QJsonArray());

    // A long name continues over several segments, each of whole
    // characters, which some readers decode one by one.
    static const QRegularExpression segment(QStringLiteral("filename\\*\\d+\\*=(?:UTF-8'')?([^;\r\n]*)"));
    for (auto match = segment.globalMatch(QString::fromLatin1(msg)); match.hasNext();) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(match.next().captured(1).toLatin1());
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
    }

    // One part per file (AppleDouble: its header part and its data part),
    // in the order of the list.
    QList<QJsonObject> files, appleHeaders;
    for (const QJsonValue &v : m["parts"].toArray()) {
        const QJsonObject p = v.toObject();
        if (p["filename"].isNull())
            continue;
        if (encoding == EncAppleDouble && p["type"].toString() == QLatin1String("application/applefile"))
            appleHeaders << p;
        else
            files << p;
    }
    QCOMPARE(files.size(), names.size());
    QCOMPARE(appleHeaders.size(), encoding == EncAppleDouble ? names.size() : 0);

    qsizetype uuFrom = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QJsonObject &p = files.at(i);
        const QString expected = withoutControls(names.at(i));
        QCOMPARE(p["filename"].toString(), expected);
        QCOMPARE(p["filename_default"].toString(), expected);
        QCOMPARE(p["disposition"].toString(), QStringLiteral("attachment"));
        // Beside the encoded word, the RFC 2231 form for names that are not
        // plain ASCII or need escaping (AppleDouble's data part has no
        // filename parameter at all).
        static const QRegularExpression special(QStringLiteral("[^ -~]|[\"\\\\]"));
        if (encoding != EncAppleDouble && expected.contains(special))
            QCOMPARE(p["filename_rfc2231"].toString(), expected);
        else
            QVERIFY(p["filename_rfc2231"].isNull());

        // The file's own bytes, and the name the container records for
        // whoever unpacks it.
        const QByteArray payload = readFile(p["payload_file"].toString());
        QByteArray fork;
        QString recorded; // empty for base64, which records no name
        switch (encoding) {
        case EncBase64:
            fork = payload;
            break;
        case EncUUEncode: {
            fork = payload; // the parser decodes x-uuencode itself
            const qsizetype begin = msg.indexOf("\r\nbegin 644 ", uuFrom);
            QVERIFY(begin >= 0);
            const qsizetype end = msg.indexOf("\r\n", begin + 2);
            recorded = QString::fromUtf8(msg.mid(begin + 12, end - begin - 12));
            uuFrom = end;
            break;
        }
        case EncMacBinary:
            QVERIFY(payload.size() >= 128);
            fork = payload.mid(128, be32(payload, 83));
            recorded = QString::fromLatin1(payload.mid(2, quint8(payload.at(1))));
            break;
        case EncBinHex:
            QVERIFY(hexbin(p["payload_file"].toString(), root.filePath(QStringLiteral("hexbin%1").arg(i)),
                           fork, recorded));
            break;
        case EncAppleSingle: {
            const QJsonObject single = appleFile(p["payload_file"].toString());
            QCOMPARE(single["kind"].toString(), QStringLiteral("single"));
            fork = QByteArray::fromHex(single["data"].toString().toLatin1());
            recorded = single["name"].toString();
            break;
        }
        case EncAppleDouble: {
            fork = payload;
            QCOMPARE(appleHeaders.at(i)["filename"].toString(), expected);
            const QJsonObject header = appleFile(appleHeaders.at(i)["payload_file"].toString());
            QCOMPARE(header["kind"].toString(), QStringLiteral("double"));
            recorded = header["name"].toString();
            break;
        }
        }
        QVERIFY2(fork == data.at(i), qPrintable(QStringLiteral("part %1 carries other bytes").arg(i)));
        if (encoding == EncBase64)
            continue;
        QVERIFY2(!recorded.isEmpty() && !hasControlOrSeparator(recorded), qPrintable(recorded));
        // A name with nothing to make safe is recorded as it is (the Mac
        // formats hold only their own character set).
        static const QRegularExpression separators(QStringLiteral("[/\\\\:]"));
        static const QRegularExpression ascii(QStringLiteral("^[ -~]*$"));
        const bool plain = expected == names.at(i) && !names.at(i).contains(separators)
                           && (encoding == EncUUEncode || ascii.match(names.at(i)).hasMatch());
        if (plain)
            QCOMPARE(recorded, names.at(i));
    }

    // Each converted copy is the row's own, inside the private folder, and
    // nothing at all was written beside that folder.
    QDirIterator it(tmpRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).canonicalFilePath();
        QVERIFY2(path == QFileInfo(root.filePath(QStringLiteral("tmp/base"))).canonicalFilePath()
                     || path == workDir || path.startsWith(workDir + QLatin1Char('/')),
                 qPrintable(path));
    }
    QSet<QString> copies;
    for (const AttachmentRow &r : fx.list.rows()) {
        if (encoding == EncBase64)
            break;
        QCOMPARE(QFileInfo(r.transmitRef).canonicalPath(), workDir);
        copies.insert(QFileInfo(r.transmitRef).canonicalFilePath());
    }
    QCOMPARE(copies.size(), encoding == EncBase64 ? 0 : names.size());
}

QTEST_GUILESS_MAIN(TestAttachmentParts)
#include "tst_attachmentparts.moc"
