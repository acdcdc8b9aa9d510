#pragma once
// Shared set-up of the message composition tests: a run with attachments
// in a private folder, messages written for a few recipients, and the
// independent parser (Python's email package) that reads them back.

#include "mime/AttachmentList.h"
#include "mime/ComposeRun.h"
#include "mime/MailPrepare.h"
#include "mime/Send_Message.h"
#include "support/TabbedEntry.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace qvl::test {

// A recipient entry: surname, address, row, given name, company, tags 1..20.
inline RecipientEntry entryFor(const QString &surname, const QString &address, const QString &given,
                               const QString &tag1 = {})
{
    RecipientEntry::Values v;
    v.surname = surname;
    v.address = address;
    v.givenName = given;
    v.company = QStringLiteral("ACME");
    v.tags[0] = tag1;
    v.tags[1] = given;
    return RecipientEntry(1, 0, v);
}

inline QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

inline QString normalised(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

struct MimeFixture
{
    QTemporaryDir dir;
    AttachmentList list;
    ComposeRun run;

    MimeFixture()
    {
        run.charset.SetEncoding(24); // UTF-8
        run.header.fromAddress = QStringLiteral("sender@example.com");
        run.header.fromName = QStringLiteral("Sender");
        run.header.personalised = true;
        run.header.now = QDateTime(QDate(2026, 12, 6), QTime(9, 5, 3), Qt::OffsetFromUTC, 9 * 3600);
        // "[file]" is optional tag 1 and "[name]" optional tag 2, which
        // entryFor fills with the given name.
        std::array<QString, 20> names;
        names[0] = QStringLiteral("file");
        names[1] = QStringLiteral("name");
        bindMergeTags(run, std::make_shared<MergeContext>(names));
        list.setSenderProvider([] { return QStringLiteral("sender@example.com"); });
    }

    QString addFile(const QString &name, const QByteArray &data)
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("src/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, data);
        list.Attachment_AddToList(name, path);
        return path;
    }

    // Mail_Prepare for the plain formats, then the attachments.
    void prepare(int format, const QString &body, const QString &signature = {}, int encoding = EncBase64)
    {
        run.format = format;
        run.encoding = encoding;
        MailPrepareInputs in;
        in.format = format;
        in.edSubject = QStringLiteral("Hello [name]");
        in.edBody = body;
        in.edSignature = signature;
        in.attachments = list.rows();
        in.charsetLabel = run.charset.Prefs_CharSet();
        const PreparedMessage p = Mail_Prepare(in);
        run.Subject = p.msgSubject;
        run.Body = p.msgBody;
        run.Signature = p.msgSig;
        prepareRunAttachments(list, run);
    }

    QByteArray compose(const RecipientEntry &entry, SendMessageEvents *events = nullptr, qsizetype chunk = 65536,
                       Send_Message::Layout *layout = nullptr)
    {
        Send_Message m(run, RecipientContext{entry, QStringLiteral("<id@example.com>")}, events);
        QByteArray out;
        m.writeAll(out, chunk);
        if (layout)
            *layout = m.layout();
        return out;
    }

    // Parses messages with the independent parser; one JSON object each.
    // With `payloadDir`, the decoded bytes of every leaf part are written
    // there (see "payload_file").
    QJsonArray parse(const QList<QByteArray> &messages, const QString &payloadDir = {})
    {
        QStringList files;
        for (int i = 0; i < messages.size(); ++i) {
            const QString f = QDir(dir.path()).filePath(QStringLiteral("msg%1.eml").arg(i));
            writeFile(f, messages.at(i));
            files << f;
        }
        QProcess p;
        QStringList args{sourceDir() + QStringLiteral("/tests/support/mime_check.py")};
        if (!payloadDir.isEmpty())
            args << QStringLiteral("--payloads") << payloadDir;
        p.start(systemPython(), args + files);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning() << p.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    }
};

} // namespace qvl::test
