/*
 * Exercises the Main application singleton: first start-up with its preference and data folders
 * and default values, owner-only folder permissions, recovery from a locked or blocked folder,
 * migration of old preference files, host-name and version text, and window and document
 * numbering. Each test first calls useHome with its own temporary directory, so every expected
 * path is built from that directory. Only after that does it call startUp or Prefs_CreateFolders.
 * init resets the singleton before every test, so folders, preferences and window counters never
 * carry over from one test to the next.
 */
#include "app/Main.h"
#include "app/Version.h"
#include "platform/Charset.h"
#include "platform/FileAttributes.h"
#include "support/TestSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;

class TestMain : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    // Points HOME and the XDG config folder at the given directory. It also clears
    // XDG_DOCUMENTS_DIR so that QStandardPaths falls back to a documents folder under HOME, which
    // the first test checks with startsWith.
    void useHome(const QString &home)
    {
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

private Q_SLOTS:
    void init()
    {
        // Without this reset, Main::instance would return the object from the previous test, with
        // its folder paths and window numbers already set.
        Main::resetInstance();
        QVERIFY(m_home.isValid());
    }

    void firstLaunchCreatesFoldersAndDefaults()
    {
        QTemporaryDir home;
        useHome(home.path());
        Main &m = Main::instance();
        m.startUp();
        const QString cfg = home.path() + QStringLiteral("/.config");
        // The data folders are expected under the documents location, while the preferences folder
        // sits under the config folder.
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(docs.startsWith(home.path()));
        QCOMPARE(m.Folder_Prefs, cfg + QStringLiteral("/Halvern/Quorvel"));
        const QString data = docs + QStringLiteral("/Halvern/Quorvel Mailer");
        QCOMPARE(m.Folder_Lists, data + QStringLiteral("/リスト"));
        QCOMPARE(m.Folder_ConnectionLogs, data + QStringLiteral("/Connection Logs"));
        QCOMPARE(m.Folder_ErrorLogs, data + QStringLiteral("/Error Logs"));
        QCOMPARE(m.Folder_Trash, data + QStringLiteral("/Old files"));
        for (const QString &f : {m.Folder_Prefs, m.Folder_Lists, m.Folder_ConnectionLogs, m.Folder_ErrorLogs,
                                 m.Folder_Trash})
            QVERIFY2(QFileInfo(f).isDir(), qPrintable(f));
        // A first launch writes a preferences file holding the defaults, so it exists right after
        // startUp.
        QVERIFY(QFileInfo::exists(m.prefsFilePath()));
        QCOMPARE(m.prefs.Prefs_NewDocAtStartup, 1);
        // Values fixed at start-up.
        QCOMPARE(m.Prefs_SMTPRetries, 5);
        QCOMPARE(m.Prefs_SMTPTimeOut, 120000);
        QCOMPARE(m.Prefs_SMTPChunkSize, 65536);
        QCOMPARE(m.MaxConnections, 50);
        QCOMPARE(m.Prefs_MailerVersion, QStringLiteral("QVL ") + m.Prefs_AppVersion);
        // No spelling component here, so spell checking is off.
        QCOMPARE(m.prefs.Prefs_SpellCheckingAsYouType, 0);
        QVERIFY(!m.Prefs_HostName.isEmpty());
    }

    // Logs, lists and preferences are the user's alone.
    void privateFoldersAreOwnerOnly()
    {
        QTemporaryDir home;
        useHome(home.path());
        Main &m = Main::instance();
        m.Prefs_CreateFolders();
        // These are all the group and other bits. Masking with them and getting an empty set means
        // only owner bits remain. The trash folder is not among the folders checked.
        const auto others = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther
                            | QFile::ExeGroup | QFile::ExeOther;
        for (const QString &folder : {m.Folder_Prefs, m.Folder_Lists, m.Folder_ConnectionLogs, m.Folder_ErrorLogs}) {
            QVERIFY(!folder.isEmpty());
            QCOMPARE(QFile::permissions(folder) & others, QFile::Permissions());
        }
    }

    void lockedFolderIsUnlocked()
    {
        QTemporaryDir home;
        useHome(home.path());
        Main::instance().Prefs_CreateFolders();
        const QString lists = Main::instance().Folder_Lists;
        // Leaves the owner only read and search rights. After the reset, the second
        // Prefs_CreateFolders call must give the owner write access back.
        QFile::setPermissions(lists, QFile::ReadOwner | QFile::ExeOwner);
        Main::resetInstance();
        Main::instance().Prefs_CreateFolders();
        QVERIFY(QFile::permissions(lists) & QFile::WriteOwner);
    }

    void folderThatCannotBeCreatedIsLoggedAndStartUpGoesOn()
    {
        QTemporaryDir home;
        useHome(home.path());
        // A plain file where the preferences folder should be.
        QDir().mkpath(home.path() + QStringLiteral("/.config"));
        // A plain file where the vendor folder belongs makes creating the preferences folder fail.
        // The error-log folder lives under documents, so it can still be made and receive the
        // report.
        test::writeFile(home.path() + QStringLiteral("/.config/Halvern"), "not a folder");
        Main &m = Main::instance();
        m.startUp();
        QVERIFY(m.Folder_Prefs.isEmpty());
        QVERIFY(!m.Folder_ErrorLogs.isEmpty());
        const QDir logs(m.Folder_ErrorLogs);
        const QStringList files = logs.entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString text = QString::fromUtf8(test::readFile(logs.filePath(files.first())));
        // A single line end means the failure was logged once, not once per folder or per retry.
        QCOMPARE(text.count(u'\n'), 1); // reported once
        QVERIFY(text.contains(QStringLiteral("[Main] Prefs_CreateFolders (method) - Cannot create folder")));
        QCOMPARE(m.prefs.Prefs_CharSize, 10); // defaults still in place
        // With no preferences folder, saving has nowhere to write and returns false. The defaults
        // still stay in memory.
        QVERIFY(!m.Prefs_Save());
    }

    void migrationConvertsOldFilesAndRetiresThem()
    {
        QTemporaryDir home;
        useHome(home.path());
        const QString cfg = home.path() + QStringLiteral("/.config");
        QDir().mkpath(cfg);
        // The old file is written in the legacy system charset. After migration the new
        // preferences file must hold the same text as UTF-8.
        const QString oldText = QStringLiteral("Font=\tＭＳ ゴシック\nSize=\t18\n");
        test::writeFile(cfg + QStringLiteral("/Quorvel Mailer Preferences"),
                        Charset::fromUnicode(oldText, Charset::kLegacySystem));
        test::writeFile(cfg + QStringLiteral("/Quorvel Mailer Accounts"), "acct");
        Main &m = Main::instance();
        m.Prefs_CreateFolders();
        QList<int> steps;
        // The callback is given 1 and then 2, one call for each of the two old files present,
        // preferences and accounts.
        m.Prefs_CopyOldFiles([&steps](int s) { steps << s; });
        QCOMPARE(steps, (QList<int>{1, 2}));
        QCOMPARE(QString::fromUtf8(test::readFile(m.prefsFilePath())), oldText);
        QVERIFY(!QFileInfo::exists(cfg + QStringLiteral("/Quorvel Mailer Preferences")));
        QVERIFY(QFileInfo::exists(m.Folder_Trash + QStringLiteral("/Quorvel Mailer Preferences")));
        // Either outcome is accepted, because the file type may be empty where the platform keeps
        // no such attribute.
        QCOMPARE(FileAttributes::type(m.prefsFilePath()).isEmpty()
                     || FileAttributes::type(m.prefsFilePath()) == QLatin1String("pref"),
                 true);
        m.Prefs_Load();
        QCOMPARE(m.prefs.Prefs_CharType, QStringLiteral("ＭＳ ゴシック"));
        QCOMPARE(m.prefs.Prefs_CharSize, 18);

        // A second run finds an existing target and never overwrites it.
        test::writeFile(cfg + QStringLiteral("/Quorvel Mailer Preferences"), "Size=\t99\n");
        steps.clear();
        m.Prefs_CopyOldFiles([&steps](int s) { steps << s; });
        QVERIFY(steps.isEmpty());
        m.Prefs_Load();
        QCOMPARE(m.prefs.Prefs_CharSize, 18);
    }

    // The first line of the output is trimmed. A name without a dot gets ".local" appended, and
    // empty output stays empty.
    void hostName_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("name");
        QTest::newRow("no dot") << "mybox\n" << "mybox.local";
        QTest::newRow("dot") << "mail.example.com\nsecond\n" << "mail.example.com";
        QTest::newRow("blanks") << "  host  \n" << "host.local";
        QTest::newRow("empty") << "" << "";
    }
    void hostName()
    {
        QFETCH(QString, output);
        QFETCH(QString, name);
        QCOMPARE(Main::hostNameFromOutput(output), name);
    }

    void versionText_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("bug");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("nonRelease");
        QTest::addColumn<QString>("text");
        // The expected texts show the format: a bug number of 0 is left out, the stage letter
        // follows directly, and a nonzero non-release number is added in parentheses. Region 6
        // gives no suffix.
        QTest::newRow("final JP") << 2 << 1 << 0 << "" << 14 << 0 << "2.1-JP";
        QTest::newRow("bug beta US") << 2 << 1 << 3 << "b" << 0 << 12 << "2.1.3b-US (12)";
        QTest::newRow("unknown region") << 1 << 0 << 0 << "d" << 6 << 0 << "1.0d";
        QTest::newRow("russia") << 3 << 5 << 1 << "a" << 36 << 0 << "3.5.1a-RU";
    }
    void versionText()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, bug);
        QFETCH(QString, stage);
        QFETCH(int, region);
        QFETCH(int, nonRelease);
        QFETCH(QString, text);
        // An empty stage column becomes a null QChar, so no stage letter is written.
        VersionInfo v{major, minor, bug, stage.isEmpty() ? QChar() : stage.at(0), region, nonRelease};
        QCOMPARE(longVersionText(v), text);
    }

    void windowNumbersAndTitles()
    {
        Main &m = Main::instance();
        QObject a, b, c;
        QString t0, t1, t2 = QStringLiteral("letter.qvl");
        // Windows without a title get the untitled name. From number 1 on, the window number is
        // appended to it, while a given title is kept unchanged.
        QCOMPARE(m.registerWindow(&a, t0), 0);
        QCOMPARE(m.registerWindow(&b, t1), 1);
        QCOMPARE(m.registerWindow(&c, t2), 2);
        QCOMPARE(t0, QStringLiteral("無題"));
        QCOMPARE(t1, QStringLiteral("無題 1"));
        QCOMPARE(t2, QStringLiteral("letter.qvl"));
        m.unregisterWindow(1);
        QString t3;
        QCOMPARE(m.registerWindow(&b, t3), 3); // numbers are never reused
        QCOMPARE(t3, QStringLiteral("無題 3"));
        // Three entries remain because window 1 was unregistered before window 3 was added.
        QCOMPARE(m.windowEntries().size(), 3);

        // Document ids, like window numbers, keep counting up: after d1 is closed the next id is
        // still 3.
        const int d1 = m.addOpenedDocument(&a);
        const int d2 = m.addOpenedDocument(&b);
        m.closeOpenedDocument(d1);
        QCOMPARE(m.openedDocument(d1), nullptr);
        QCOMPARE(m.openedDocument(d2), &b);
        QCOMPARE(m.addOpenedDocument(&c), 3); // a closed slot is not reused
    }
};

// Runs the suite with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestMain)
#include "tst_main.moc"
