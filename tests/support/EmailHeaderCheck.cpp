/*
 * Builds a list of cases, each an id, a header block and an expectation object from the static
 * helpers, and hands them all in one JSON file to tests/support/check_headers.py. run() passes or
 * fails on the script's exit alone; the script's combined output is what explains a failure.
 */
#include "support/EmailHeaderCheck.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace qvl::test {

QJsonObject EmailHeaderCheck::text(const QString &value)
{
    return {{QStringLiteral("text"), value}};
}

QJsonObject EmailHeaderCheck::mailbox(const QString &displayName, const QString &address)
{
    return {{QStringLiteral("name"), displayName}, {QStringLiteral("addr"), address}};
}

QJsonObject EmailHeaderCheck::group(const QString &displayName)
{
    return {{QStringLiteral("group"), displayName}};
}

QJsonObject EmailHeaderCheck::absent()
{
    return {{QStringLiteral("absent"), true}};
}

void EmailHeaderCheck::add(const QString &id, const QByteArray &header, const QJsonObject &expect)
{
    // Base64 keeps the header's raw bytes, including 8-bit ones that are not valid UTF-8, intact
    // inside the JSON text.
    m_cases.append({{QStringLiteral("id"), id},
                    {QStringLiteral("header"), QString::fromLatin1(header.toBase64())},
                    {QStringLiteral("expect"), expect}});
}

bool EmailHeaderCheck::run(QString *report) const
{
    QTemporaryDir dir;
    QJsonArray all;
    for (const QJsonObject &c : m_cases)
        all.append(c);
    const QString input = dir.filePath(QStringLiteral("cases.json"));
    if (!writeFile(input, QJsonDocument(all).toJson(QJsonDocument::Compact))) {
        if (report)
            *report = QStringLiteral("cannot write ") + input;
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(systemPython(),
            {QDir(sourceDir()).filePath(QStringLiteral("tests/support/check_headers.py")), input});
    const bool finished = p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAll());
    if (report)
        *report = out;
    // A timeout, a crash or any nonzero exit counts as failure; report still receives whatever
    // output the script produced.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace qvl::test
