// Private run folders: named after their process, and swept once that
// process is gone.
#include "platform/PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;

// Each check lives in one slot, which creates the folders itself and runs them through removeStale
// and templatePath.
class TestPrivateTempDir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void staleFoldersOfDeadProcessesGo()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        // A process that has ended: its number names nobody now.
        QProcess q;
        // The pid is read while the child is still alive; after waitForFinished that number names
        // a process that has ended, which is what makes the gone folder stale.
        q.start(QStringLiteral("/bin/true"));
        QVERIFY(q.waitForStarted(10000));
        const qint64 deadPid = q.processId();
        QVERIFY(q.waitForFinished(10000));
        const QString own = QStringLiteral("quorvel-run-%1-abc123").arg(QCoreApplication::applicationPid());
        const QString gone = QStringLiteral("quorvel-run-%1-def456").arg(deadPid);
        const QString alien = QStringLiteral("something-%1-xyz").arg(deadPid);
        for (const QString &name : {own, gone, alien}) {
            // Each folder holds a nested file, so removing the stale one has to take its whole
            // contents and not just an empty folder.
            QVERIFY(dir.mkpath(name + QStringLiteral("/inner")));
            QFile f(dir.filePath(name + QStringLiteral("/inner/0.tx")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("data");
        }
        // Exactly one folder counts: own has the run prefix and a living pid, and alien has the
        // dead pid but not the run prefix.
        QCOMPARE(PrivateTempDir::removeStale(tmp.path()), 1);
        QVERIFY(dir.exists(own));
        QVERIFY(!dir.exists(gone));
        QVERIFY(dir.exists(alien));

        // The pattern's file name must begin with the run prefix and this process's pid, and end
        // in six X placeholders.
        const QString pattern = PrivateTempDir::templatePath();
        QVERIFY2(QFileInfo(pattern).fileName().startsWith(
                     QStringLiteral("quorvel-run-%1-").arg(QCoreApplication::applicationPid())),
                 qPrintable(pattern));
        QVERIFY(pattern.endsWith(QStringLiteral("-XXXXXX")));
    }
};

QTEST_GUILESS_MAIN(TestPrivateTempDir)
#include "tst_privatetempdir.moc"
