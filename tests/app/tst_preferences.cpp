/*
 * Checks PreferencesFile against Preferences and RecentDocuments: loading a missing, empty, odd or
 * damaged file, saving and reloading every key, number parsing and the fifteen-entry recent list.
 * Every file lives in m_dir, and path() defaults to a file named Preferences there. The file is
 * made of lines of the form "Key=\tvalue", and load reports through existed, damaged and
 * keptAsidePath what it found.
 */
#include "app/Preferences.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;

class TestPreferences : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &name = QStringLiteral("Preferences")) const { return m_dir.filePath(name); }
    // The recent list refuses paths that do not exist, so the documents it is given must be real
    // files.
    QString makeFile(const QString &name)
    {
        const QString p = m_dir.filePath(name);
        test::writeFile(p, "x");
        return p;
    }

private Q_SLOTS:
    void missingFileIsCreatedWithTheNineDefaultEntries()
    {
        const QString p = path(QStringLiteral("fresh"));
        Preferences prefs;
        // This value is not a default, so finding 10 afterwards shows that load reset the
        // structure rather than keeping the old value.
        prefs.Prefs_CharSize = 99;
        const auto r = PreferencesFile::load(p, prefs);
        QVERIFY(!r.existed);
        QCOMPARE(prefs.Prefs_CharSize, 10);
        const QList<QByteArray> lines = test::readFile(p).split('\n');
        // Entries 1 to 8 one line each, entry 9 its sixteen switches, then the
        // trailing empty piece.
        QCOMPARE(lines.size(), 8 + 16 + 1);
        QCOMPARE(lines.at(0), QByteArray("Font=\tOsaka"));
        QCOMPARE(lines.at(2), QByteArray("Encoding=\t21"));
        QCOMPARE(lines.at(5), QByteArray("NewDocAtStartup=\t1"));
        QCOMPARE(lines.at(6), QByteArray("PrinterSettings=\t"));
        const QList<QByteArray> tags = lines.at(7).split('\t');
        // The key piece plus the twenty option tags, separated by tabs.
        QCOMPARE(tags.size(), 21);
        QCOMPARE(tags.at(0), QByteArray("OptTags="));
        QCOMPARE(QString::fromUtf8(tags.at(1)), QStringLiteral("オプション1"));
        QCOMPARE(QString::fromUtf8(tags.at(20)), QStringLiteral("オプション20"));
        QCOMPARE(lines.at(8), QByteArray("Recipients_Titlecase=\t1"));
        QVERIFY(lines.at(23).startsWith("ReconnectOnConnectionDropDelay=\t"));
        QVERIFY(lines.at(24).isEmpty());
        // The file is created without group or other read access.
        QCOMPARE(QFile::permissions(p) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void everyKeyRoundTrips()
    {
        Preferences a;
        a.Prefs_CharType = QStringLiteral("IPAGothic");
        a.Prefs_CharSize = 14;
        a.Prefs_DefaultCharEncoding = 3;
        a.Prefs_DefaultAccount = QStringLiteral("仕事");
        a.Prefs_DefaultList = QStringLiteral("顧客");
        a.Prefs_NewDocAtStartup = 0;
        // Tab, NUL and 0xff bytes must survive the tab-separated text format unchanged.
        a.Prefs_PrinterSettings = QByteArray("A4\tL\0bin\xff", 9);
        for (int i = 0; i < 20; ++i)
            a.Default_Tag_Opt[size_t(i)] = QStringLiteral("Tag%1").arg(i + 1);
        a.Prefs_Recipients_Titlecase = 0;
        a.Prefs_Recipients_DupCheck = 0;
        a.Prefs_ExtractRecipientName = 0;
        a.Prefs_CreateErrorReport = 0;
        a.Prefs_DeliveryReport = 0;
        a.Prefs_DeliveryReportType = 1;
        a.Prefs_DeliveryReportToSender = 0;
        a.Prefs_DeliveryReportToOther = QStringLiteral("boss@example.com");
        a.Prefs_DeliveryNumber = 1234;
        a.Prefs_SampleText = QStringLiteral("サンプル");
        a.Prefs_PreviewOnDelivery = 1;
        a.Prefs_SaveConnectionLog = 0;
        a.Prefs_SaveAddressList = 0;
        a.Prefs_SpellCheckingAsYouType = 0;
        a.Prefs_ReconnectOnConnectionDrop = 0;
        a.Prefs_ReconnectOnConnectionDropDelay = QStringLiteral("00:01:30");
        // The third field is "0" on the preset that is kept and "1" on the one that is not written
        // back.
        a.ImportPreset = {{QStringLiteral("csv"), QStringLiteral("1\t3\t2"), QStringLiteral("0"), {}},
                          {QStringLiteral("gone"), QStringLiteral("1"), QStringLiteral("1"), {}}};
        a.ImportPreset_mySQL = {{QStringLiteral("db"), QStringLiteral("3\t1"), QStringLiteral("0"),
                                 QStringLiteral("host\t3306\tuser\tpw\ttable")}};
        a.CustomHeader = {{QStringLiteral("X-A"), QStringLiteral("1")},
                          {QStringLiteral("X-B"), QStringLiteral("two words")}};
        a.hyperlinks.add(QStringLiteral("Home"), QStringLiteral("http://example.com/"));
        a.hyperlinks.add(QStringLiteral("Mail"), QStringLiteral("mailto:a@example.com"));
        const QString d1 = makeFile(QStringLiteral("one.qvl"));
        const QString d2 = makeFile(QStringLiteral("two.qvl"));
        a.recent.add(d1);
        a.recent.add(d2);

        QVERIFY(PreferencesFile::save(path(), a));
        Preferences b;
        const auto r = PreferencesFile::load(path(), b);
        QVERIFY(r.existed);
        QVERIFY(!r.damaged);
        QCOMPARE(b.Prefs_CharType, a.Prefs_CharType);
        QCOMPARE(b.Prefs_CharSize, 14);
        QCOMPARE(b.Prefs_DefaultCharEncoding, 3);
        QCOMPARE(b.Prefs_DefaultAccount, a.Prefs_DefaultAccount);
        QCOMPARE(b.Prefs_DefaultList, a.Prefs_DefaultList);
        QCOMPARE(b.Prefs_NewDocAtStartup, 0);
        // Compares the raw bytes, including the embedded NUL.
        QCOMPARE(b.Prefs_PrinterSettings, a.Prefs_PrinterSettings);
        QCOMPARE(b.Default_Tag_Opt, a.Default_Tag_Opt);
        QCOMPARE(b.Prefs_Recipients_Titlecase, 0);
        QCOMPARE(b.Prefs_Recipients_DupCheck, 0);
        QCOMPARE(b.Prefs_ExtractRecipientName, 0);
        QCOMPARE(b.Prefs_CreateErrorReport, 0);
        QCOMPARE(b.Prefs_DeliveryReport, 0);
        QCOMPARE(b.Prefs_DeliveryReportType, 1);
        QCOMPARE(b.Prefs_DeliveryReportToSender, 0);
        QCOMPARE(b.Prefs_DeliveryReportToOther, a.Prefs_DeliveryReportToOther);
        QCOMPARE(b.Prefs_DeliveryNumber, 1234);
        QCOMPARE(b.Prefs_SampleText, a.Prefs_SampleText);
        QCOMPARE(b.Prefs_PreviewOnDelivery, 1);
        QCOMPARE(b.Prefs_SaveConnectionLog, 0);
        QCOMPARE(b.Prefs_SaveAddressList, 0);
        QCOMPARE(b.Prefs_SpellCheckingAsYouType, 0);
        QCOMPARE(b.Prefs_ReconnectOnConnectionDrop, 0);
        QCOMPARE(b.Prefs_ReconnectOnConnectionDropDelay, a.Prefs_ReconnectOnConnectionDropDelay);
        // A preset deleted since launch is not written.
        QCOMPARE(b.ImportPreset.size(), 1);
        QCOMPARE(b.ImportPreset.at(0).name, QStringLiteral("csv"));
        QCOMPARE(b.ImportPreset.at(0).fieldOrder, QStringLiteral("1\t3\t2"));
        QCOMPARE(b.ImportPreset_mySQL.size(), 1);
        QCOMPARE(b.ImportPreset_mySQL.at(0).connection, a.ImportPreset_mySQL.at(0).connection);
        QCOMPARE(b.ImportPreset_mySQL.at(0).fieldOrder, QStringLiteral("3\t1"));
        QCOMPARE(b.CustomHeader.size(), 2);
        QCOMPARE(b.CustomHeader.at(1).value, QStringLiteral("two words"));
        QCOMPARE(b.hyperlinks.entries(), a.hyperlinks.entries());
        QCOMPARE(b.recent.paths(), a.recent.paths());

        // Saving what was loaded reproduces the file byte for byte.
        QCOMPARE(PreferencesFile::serialize(b), PreferencesFile::serialize(a));
        const QByteArray text = test::readFile(path());
        // Tabs inside a field order are written as slashes, so "1\t3\t2" appears as "1/3/2".
        QVERIFY(text.contains("\\Import_Preset=\tcsv\t1/3/2\n"));
        QVERIFY(text.contains("\\Custom_Headers=\tX-B\ttwo words\n"));
        // Recent documents are written oldest first.
        QVERIFY(text.indexOf(RecentDocuments::referenceFor(d1).toBase64())
                < text.indexOf(RecentDocuments::referenceFor(d2).toBase64()));
    }

    void keysIgnoreCaseAndOddLinesAreSkipped()
    {
        // Keys are matched without regard to case. "12abc" reads as 12 and "not a number" as 0.
        // Lines with no tab, unknown keys and empty lines are skipped.
        test::writeFile(path(), "fONT=\tMono\nSIZE=\t12abc\nEncoding=\tnot a number\n"
                                "no tab here\nUnknown=\t5\n\nOptTags=\tA\t\t  \tD\n"
                                "\\hyperlinks=\tX\thttp://x/\n\\HYPERLINKS=\t x \thttp://dup/\n"
                                "\\Hyperlinks=\tなし2\t\n");
        Preferences p;
        PreferencesFile::load(path(), p);
        QCOMPARE(p.Prefs_CharType, QStringLiteral("Mono"));
        QCOMPARE(p.Prefs_CharSize, 12);
        QCOMPARE(p.Prefs_DefaultCharEncoding, 0);
        QCOMPARE(p.Default_Tag_Opt[0], QStringLiteral("A"));
        // When an OptTags line is present, empty, blank or missing pieces become "Opt" plus the
        // tag number. The fourth piece, "D", and the first, "A", are kept.
        QCOMPARE(p.Default_Tag_Opt[1], QStringLiteral("Opt2"));
        QCOMPARE(p.Default_Tag_Opt[2], QStringLiteral("Opt3"));
        QCOMPARE(p.Default_Tag_Opt[3], QStringLiteral("D"));
        QCOMPARE(p.Default_Tag_Opt[19], QStringLiteral("Opt20"));
        // Duplicate names (case and blanks ignored) and empty targets are refused.
        QCOMPARE(p.hyperlinks.entries().size(), 1);
        // The sample text has no line in this file, so it keeps the value of a fresh Preferences.
        QCOMPARE(p.Prefs_SampleText, Preferences().Prefs_SampleText);
    }

    void numberValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // Leading and trailing blanks are ignored, a fraction is cut toward zero and trailing text
        // is dropped. Text with no digits gives 0, and a value past the int range is clamped to
        // 2147483647.
        QTest::newRow("plain") << "42" << 42;
        QTest::newRow("blanks") << "  7 " << 7;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("fraction") << "2.9" << 2;
        QTest::newRow("trailing text") << "12abc" << 12;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("huge") << "99999999999" << 2147483647;
    }
    void numberValue()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(PreferencesFile::numberValue(text), value);
    }

    void damagedFileIsKeptAsideAndKnownKeysStillRead()
    {
        // The 0xff 0xfe bytes are not valid UTF-8, which marks the file as damaged. The last line
        // has no line end.
        QByteArray bad = "Size=\t16\nFont=\t\xff\xfe broken\nDelivery_Number=\t7";
        test::writeFile(path(), bad);
        Preferences p;
        const auto r = PreferencesFile::load(path(), p);
        QVERIFY(r.damaged);
        QVERIFY(!r.keptAsidePath.isEmpty());
        // The kept-aside copy holds exactly the original bytes.
        QCOMPARE(test::readFile(r.keptAsidePath), bad); // the user's bytes are not lost
        QCOMPARE(p.Prefs_CharSize, 16);
        QCOMPARE(p.Prefs_DeliveryNumber, 7); // truncated last line without line end
        // A clean file was written in its place.
        Preferences again;
        // The second load finds the rewritten file, which is no longer damaged and still holds the
        // size read from the damaged one.
        const auto r2 = PreferencesFile::load(path(), again);
        QVERIFY(!r2.damaged);
        QCOMPARE(again.Prefs_CharSize, 16);
    }

    void emptyFileGivesDefaults()
    {
        // An empty file counts as existing but not damaged. Every entry falls back to its default,
        // so the tags use the full default names rather than "Opt" plus a number.
        test::writeFile(path(), "");
        Preferences p;
        p.Prefs_CharSize = 1;
        const auto r = PreferencesFile::load(path(), p);
        QVERIFY(!r.damaged);
        QCOMPARE(p.Prefs_CharSize, 10);
        QCOMPARE(p.Default_Tag_Opt[4], QStringLiteral("オプション5"));
    }

    void recentListKeepsFifteenAndItsOrder()
    {
        RecentDocuments r;
        QStringList files;
        for (int i = 0; i < 16; ++i)
            files << makeFile(QStringLiteral("doc%1.qvl").arg(i));
        for (const QString &f : files)
            r.add(f);
        // Sixteen additions into a list capped at fifteen: the newest is first and the oldest has
        // fallen out.
        QCOMPARE(r.paths().size(), 15);
        QCOMPARE(r.paths().first(), QFileInfo(files.last()).absoluteFilePath());
        QVERIFY(!r.contains(files.first())); // the first opened dropped out
        // Re-opening a listed document does not move it.
        QVERIFY(!r.add(files.at(5)));
        QCOMPARE(r.paths().at(10), QFileInfo(files.at(5)).absoluteFilePath());
        QVERIFY(!r.add(m_dir.filePath(QStringLiteral("missing.qvl"))));

        // Through the file: loading puts the last line read on top.
        Preferences p;
        p.recent = r;
        // Entries are saved oldest first and loading puts each line read on top, so the order
        // comes back as it was.
        QVERIFY(PreferencesFile::save(path(), p));
        // Loading drops a recent entry whose file has gone, so fifteen entries become 14.
        QFile::remove(files.at(3)); // a document that has gone is dropped
        Preferences q;
        PreferencesFile::load(path(), q);
        QCOMPARE(q.recent.paths().size(), 14);
        QList<QString> expected = r.paths();
        expected.removeAll(QFileInfo(files.at(3)).absoluteFilePath());
        QCOMPARE(q.recent.paths(), expected);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
