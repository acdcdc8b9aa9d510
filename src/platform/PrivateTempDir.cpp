/*
 * Names per-run temporary folders after the current process id and removes those whose process no
 * longer exists. templatePath builds the QTemporaryDir template, and removeStale reads the pid
 * back out of each folder name, so both depend on the same prefix and on the "-" that follows the
 * pid.
 */
#include "platform/PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qvl::PrivateTempDir {

namespace {
const QLatin1String kPrefix("quorvel-run-");

bool processAlive(qint64 pid)
{
    // kill with a pid of zero or below addresses process groups, not one process, so such a folder
    // is kept.
    if (pid <= 0)
        return true; // not ours to judge
    // EPERM: a process of another user holds the number, so it is alive.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
} // namespace

QString templatePath()
{
    return QDir(QDir::tempPath())
        .filePath(kPrefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
}

int removeStale(const QString &tempFolder)
{
    const QDir dir(tempFolder.isEmpty() ? QDir::tempPath() : tempFolder);
    int removed = 0;
    const QStringList names =
        dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        // "quorvel-run-1234-Ab3xYz" gives "1234": the text after the prefix, up to its first "-".
        const QString pidText = name.mid(kPrefix.size()).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const qint64 pid = pidText.toLongLong(&ok);
        if (!ok || processAlive(pid))
            continue;
        const QFileInfo info(dir.filePath(name));
        // Links and folders of other users are passed over, so removal does not follow a link or
        // touch another user's files.
        if (info.isSymLink() || info.ownerId() != ::getuid())
            continue;
        if (QDir(info.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace qvl::PrivateTempDir
