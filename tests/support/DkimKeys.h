#pragma once
// Private keys for the signing tests, made by the openssl tool into a test's
// own folder, and the python3-dkim check of signed messages.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

namespace qvl::test {

// `kind`: "rsa2048", "rsa1024", "ed25519", "rsa2048-encrypted". The file is
// owner-only; empty when the tool failed.
inline QString makeDkimKey(const QString &dir, const QString &kind)
{
    const QString path = QDir(dir).filePath(kind + QStringLiteral(".pem"));
    QStringList args{QStringLiteral("genpkey"), QStringLiteral("-out"), path};
    if (kind.startsWith(QLatin1String("rsa")))
        args << QStringLiteral("-algorithm") << QStringLiteral("RSA") << QStringLiteral("-pkeyopt")
             << QStringLiteral("rsa_keygen_bits:") + kind.mid(3, 4);
    else
        args << QStringLiteral("-algorithm") << QStringLiteral("ED25519");
    if (kind.endsWith(QLatin1String("-encrypted")))
        args << QStringLiteral("-aes256") << QStringLiteral("-pass") << QStringLiteral("pass:secret");
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// tests/support/dkim_check.py over `messages`, the key from `record`: one
// object per message (verified, a, h, list headers...).
inline QJsonArray dkimCheck(const QString &dir, const QByteArray &record, const QList<QByteArray> &messages)
{
    const QString recordFile = QDir(dir).filePath(QStringLiteral("record.txt"));
    writeFile(recordFile, record);
    QStringList args{sourceDir() + QStringLiteral("/tests/support/dkim_check.py"), recordFile};
    for (int i = 0; i < messages.size(); ++i) {
        const QString f = QDir(dir).filePath(QStringLiteral("signed%1.eml").arg(i));
        writeFile(f, messages.at(i));
        args << f;
    }
    QProcess p;
    p.start(systemPython(), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace qvl::test
