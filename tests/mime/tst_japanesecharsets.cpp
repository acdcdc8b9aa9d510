// Japanese text written in the Japanese sets must reach the reader as it
// was typed: every JIS X 0208 character, the NEC row 13 and IBM extension
// characters of Japanese surnames (髙橋, 山﨑), and the characters whose JIS
// and Windows forms differ (〜, −, —, ‖, ¥ ...). Messages are composed the
// way a run composes them and read back by a Python checker that decodes
// the wire bytes with the tables Japanese mail readers use.
#include "MimeFixture.h"

#include "mime/EncodingState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

namespace {

QString checker()
{
    return sourceDir() + QStringLiteral("/tests/support/japanese_mail.py");
}

QByteArray runChecker(const QStringList &args)
{
    QProcess p;
    p.start(systemPython(), QStringList{checker()} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

} // namespace

class tst_japanesecharsets : public QObject
{
    Q_OBJECT

    QJsonObject m_groups;

private Q_SLOTS:
    void initTestCase()
    {
        m_groups = QJsonDocument::fromJson(runChecker({QStringLiteral("chars")})).object();
        QVERIFY(m_groups.value(QStringLiteral("jis0208")).toString().size() > 6800);
    }

    void readersSeeWhatWasTyped_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("group");
        const QList<QPair<int, const char *>> sets{{21, "Shift_JIS"}, {60, "EUC-JP"}, {12, "ISO-2022-JP"}};
        for (const auto &[code, name] : sets)
            for (const char *group : {"jis0208", "nec13", "ibm", "divergent", "halfwidth"})
                QTest::addRow("%s %s", name, group) << code << QString::fromLatin1(group);
    }

    // Each group goes out in pieces: a piece is the subject, the body and,
    // split in two, the recipient's name in To.
    void readersSeeWhatWasTyped()
    {
        QFETCH(int, code);
        QFETCH(QString, group);
        const QString all = m_groups.value(group).toString();
        QVERIFY(!all.isEmpty());
        MimeFixture fx;
        QVERIFY(fx.run.charset.SetEncoding(code));
        QJsonArray manifest;
        constexpr qsizetype kPiece = 150;
        for (qsizetype at = 0; at < all.size(); at += kPiece) {
            const QString piece = all.mid(at, kPiece);
            // Nothing here may be reported as missing from the set.
            QVERIFY2(fx.run.charset.canCarry(piece), qPrintable(piece));
            fx.prepare(FormatText, piece);
            fx.run.Subject = piece;
            const QString surname = piece.left(piece.size() / 2);
            const QString given = piece.mid(piece.size() / 2);
            const QByteArray message = fx.compose(entryFor(surname, QStringLiteral("to@example.com"), given));
            const QString file = QDir(fx.dir.path()).filePath(QStringLiteral("m%1.eml").arg(at));
            QVERIFY(writeFile(file, message));
            QJsonObject c;
            c[QStringLiteral("file")] = file;
            c[QStringLiteral("subject")] = piece;
            // The name in To is trimmed, like each of its two fields.
            c[QStringLiteral("to")] =
                QString(surname.trimmed() + QLatin1Char(' ') + given.trimmed()).trimmed();
            c[QStringLiteral("body")] = piece;
            c[QStringLiteral("kana")] = code == 12;
            c[QStringLiteral("jis_readers")] =
                group != QLatin1String("nec13") && group != QLatin1String("ibm");
            manifest.append(c);
        }
        const QString manifestFile = QDir(fx.dir.path()).filePath(QStringLiteral("manifest.json"));
        QVERIFY(writeFile(manifestFile, QJsonDocument(manifest).toJson()));
        const QByteArray out = runChecker({QStringLiteral("check"), manifestFile});
        const QJsonArray failures = QJsonDocument::fromJson(out).array();
        QVERIFY2(!out.isEmpty(), "the checker failed");
        QVERIFY2(failures.isEmpty(), out.left(2000).constData());
    }

    // What a set has no code for is reported, never silently replaced; what
    // it has is written as the Windows tables write it.
    void conversionReportsWhatTheSetLacks_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("carried");
        QTest::addColumn<QByteArray>("bytes"); // empty: not compared

        QTest::newRow("Shift_JIS plain ASCII") << 21 << "Hello" << true << QByteArray("Hello");
        QTest::newRow("Shift_JIS wave dash and yen")
            << 21 << QStringLiteral("〜¥") << true << QByteArray("\x81\x60\x81\x8f");
        QTest::newRow("Shift_JIS IBM kanji") << 21 << QStringLiteral("髙") << true << QByteArray("\xfb\xfc");
        QTest::newRow("Shift_JIS emoji") << 21 << QStringLiteral("a😀") << false << QByteArray();
        QTest::newRow("Shift_JIS Hangul") << 21 << QStringLiteral("한") << false << QByteArray();
        QTest::newRow("EUC-JP minus and em dash")
            << 60 << QStringLiteral("−—") << true << QByteArray("\xa1\xdd\xa1\xbd");
        QTest::newRow("EUC-JP IBM kanji in row 92")
            << 60 << QStringLiteral("髙") << true << QByteArray("\xfc\xe2");
        QTest::newRow("EUC-JP JIS X 0212") << 60 << QStringLiteral("é") << true << QByteArray("\x8f\xab\xb1");
        QTest::newRow("ISO-2022-JP IBM kanji in row 92")
            << 12 << QStringLiteral("髙a") << true << QByteArray("\x1b$B|b\x1b(Ba");
        QTest::newRow("ISO-2022-JP NEC row 13")
            << 12 << QStringLiteral("①") << true << QByteArray("\x1b$B-!\x1b(B");
        QTest::newRow("ISO-2022-JP halfwidth kana")
            << 12 << QStringLiteral("ｶﾞ") << true << QByteArray("\x1b$B%,\x1b(B");
        QTest::newRow("ISO-2022-JP has no JIS X 0212")
            << 12 << QStringLiteral("é") << false << QByteArray("\x1a");
        QTest::newRow("ISO-2022-JP emoji between kanji")
            << 12 << QStringLiteral("日😀本") << false << QByteArray();
        QTest::newRow("ISO-2022-JP escape byte")
            << 12 << QStringLiteral("a\x1b") << false << QByteArray("a\x1a");
        QTest::newRow("Latin-1 kanji") << 0 << QStringLiteral("日本") << false << QByteArray();
        QTest::newRow("UTF-8 emoji") << 24 << QStringLiteral("😀") << true << QByteArray("\xf0\x9f\x98\x80");
    }

    void conversionReportsWhatTheSetLacks()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, carried);
        QFETCH(QByteArray, bytes);
        EncodingState s;
        QVERIFY(s.SetEncoding(code));
        bool ok = !carried;
        const QByteArray out = s.ConvertString(text, &ok);
        QCOMPARE(ok, carried);
        QCOMPARE(s.canCarry(text), carried);
        if (!bytes.isEmpty())
            QCOMPARE(out, bytes);
        // ISO-2022-JP stays seven-bit and ends in ASCII whatever it meets.
        if (code == 12) {
            for (char c : out)
                QVERIFY(uchar(c) < 0x80);
            QVERIFY(!out.contains("\x1b$B") || out.lastIndexOf("\x1b(B") > out.lastIndexOf("\x1b$B"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_japanesecharsets)
#include "tst_japanesecharsets.moc"
