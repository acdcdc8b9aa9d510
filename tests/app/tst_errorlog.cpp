#include "app/ErrorLog.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace qvl;

class TestErrorLog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString logText(const QDate &day) const
    {
        return QString::fromUtf8(test::readFile(QDir(m_dir.path()).filePath(ErrorLog::fileName(day))));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        ErrorLog::setFolder(m_dir.path());
        for (const QString &f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(QDir(m_dir.path()).filePath(f));
    }
    void cleanup()
    {
        ErrorLog::setFolder(QString());
        Clock::clearFixed();
    }

    void lineAndFileName()
    {
        const QDateTime when(QDate(2026, 2, 3), QTime(9, 5, 7));
        QCOMPARE(ErrorLog::formatLine(when, QStringLiteral("[Dlg_Mail] SaveAccounts (method)"),
                                      QStringLiteral("Nil Object Exception")),
                 QStringLiteral("2/3 09:05:07 [Dlg_Mail] SaveAccounts (method) - Nil Object Exception"));
        QCOMPARE(ErrorLog::fileName(QDate(2026, 2, 3)), QStringLiteral("Error Log 2026-02-03"));
        QCOMPARE(ErrorLog::formatLine(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0)), QStringLiteral("w"),
                                      QStringLiteral("x")),
                 QStringLiteral("12/31 23:59:00 w - x"));
    }

    void oneFilePerDayLinesAppended()
    {
        {
            FixedClock c(QDateTime(QDate(2026, 2, 3), QTime(9, 5, 7)));
            Log_Exception(QStringLiteral("[A] One (event)"), QStringLiteral("Out of Bounds Exception"));
        }
        {
            FixedClock c(QDateTime(QDate(2026, 2, 3), QTime(18, 0, 0)));
            Log_Exception(QStringLiteral("[A] Two (method)"), QStringLiteral("Nil Object Exception"));
        }
        {
            FixedClock c(QDateTime(QDate(2026, 2, 4), QTime(0, 0, 1)));
            Log_Exception(QStringLiteral("[A] Three (method)"), QStringLiteral("Type Mismatch Exception"));
        }
        QCOMPARE(logText(QDate(2026, 2, 3)),
                 QStringLiteral("2/3 09:05:07 [A] One (event) - Out of Bounds Exception\n"
                                "2/3 18:00:00 [A] Two (method) - Nil Object Exception\n"));
        QCOMPARE(logText(QDate(2026, 2, 4)),
                 QStringLiteral("2/4 00:00:01 [A] Three (method) - Type Mismatch Exception\n"));
        // Owner-only, and a day's file an older version left readable is
        // narrowed at its next line.
        const QString day = QDir(m_dir.path()).filePath(ErrorLog::fileName(QDate(2026, 2, 4)));
        const auto others = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
        QCOMPARE(QFile::permissions(day) & others, QFile::Permissions());
        QFile::setPermissions(day, QFile::permissions(day) | QFile::ReadGroup | QFile::ReadOther);
        {
            FixedClock c(QDateTime(QDate(2026, 2, 4), QTime(0, 0, 2)));
            Log_Exception(QStringLiteral("[A] Four (method)"), QStringLiteral("Nil Object Exception"));
        }
        QCOMPARE(QFile::permissions(day) & others, QFile::Permissions());
    }

    void missingFolderDisablesLogging()
    {
        ErrorLog::setFolder(QDir(m_dir.path()).filePath(QStringLiteral("gone")));
        QVERIFY(!ErrorLog::write(QStringLiteral("w"), QStringLiteral("x")));
        ErrorLog::setFolder(QString());
        QVERIFY(!ErrorLog::write(QStringLiteral("w"), QStringLiteral("x")));
    }

    void guardedLogsEachKindAndCarriesOn()
    {
        FixedClock c(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
        int after = 0;
        const QString where = methodPlace("Dlg_Mail", "Recipient_Add");
        QCOMPARE(where, QStringLiteral("[Dlg_Mail] Recipient_Add (method)"));

        // Text handler: the neutral result is the empty text, the rest skipped.
        const QString text = guarded(where, [&]() -> QString {
            std::vector<int> v(3);
            (void)checkedAt(v, 3);
            ++after;
            return QStringLiteral("not reached");
        });
        QVERIFY(text.isEmpty());
        // Boolean handler answers false.
        const bool ok = guarded(eventPlace("SMTP_Socket", "Error"), [&]() -> bool {
            int *p = nullptr;
            (void)notNull(p);
            return true;
        });
        QVERIFY(!ok);
        guarded(where, [&] { throw std::out_of_range("x"); });
        guarded(where, [&] { throwFault(FaultKind::TypeMismatch); });
        guarded(where, [&] { throw std::bad_cast(); });
        guarded(where, [&] { throwFault(FaultKind::StackOverflow); });
        QCOMPARE(after, 0);
        // Work done before the fault stays done.
        int before = 0;
        guarded(where, [&] {
            before = 1;
            throwFault(FaultKind::NilObject);
        });
        QCOMPARE(before, 1);

        const QStringList lines = logText(QDate(2026, 5, 6)).split(u'\n', Qt::SkipEmptyParts);
        const QStringList expected = {
            "5/6 07:08:09 [Dlg_Mail] Recipient_Add (method) - Out of Bounds Exception",
            "5/6 07:08:09 [SMTP_Socket] Error (event) - Nil Object Exception",
            "5/6 07:08:09 [Dlg_Mail] Recipient_Add (method) - Out of Bounds Exception",
            "5/6 07:08:09 [Dlg_Mail] Recipient_Add (method) - Type Mismatch Exception",
            "5/6 07:08:09 [Dlg_Mail] Recipient_Add (method) - Illegal cast Exception",
            "5/6 07:08:09 [Dlg_Mail] Recipient_Add (method) - Stack overflow Exception",
            "5/6 07:08:09 [Dlg_Mail] Recipient_Add (method) - Nil Object Exception",
        };
        QCOMPARE(lines, expected);
    }

    void otherExceptionsGoToTheCaller()
    {
        bool caught = false;
        try {
            guarded(QStringLiteral("w"), [] { throw std::runtime_error("other"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
        QVERIFY(caught);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 0);
    }

    void otErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("peer closed") << 102 << "Connection dropped.";
        QTest::newRow("opening") << 101 << "Error opening connection.";
        QTest::newRow("no device") << -3218 << "No such device.";
        QTest::newRow("refused") << -3260 << "Connection refused (!!).";
        QTest::newRow("double blank") << -3231 << "Broken pipe.  Try again.";
        QTest::newRow("port lost") << -3285 << "kOTPortLostConnectionErr (??).";
        QTest::newRow("gap in the table") << -3206 << "";
        QTest::newRow("zero") << 0 << "";
    }
    void otErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(OTError(code), text);
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
