/*
 * Small helpers the tests share: locating the source tree and its data, whole-file reads and
 * writes, the Python interpreter's path, and a free local port.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace qvl::test {

QString sourceDir()
{
    const QByteArray env = qgetenv("QVL_SOURCE_DIR");
    // An unset or empty QVL_SOURCE_DIR falls back to the working folder.
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

QString dataPath(const QString &name)
{
    return QDir(sourceDir()).filePath(QStringLiteral("tests/data/") + name);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, just like an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written.
    return f.write(data) == data.size();
}

QString systemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

quint16 freePort()
{
    QTcpServer s;
    // Port 0 lets the system choose. The server closes when this returns, so the port is free only
    // at that moment, and 0 means listening failed.
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

} // namespace qvl::test
