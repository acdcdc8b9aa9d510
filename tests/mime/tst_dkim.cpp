// DKIM signing of composed messages: every layout and the character sets
// that encode differently, signed with RSA and Ed25519 keys and verified by
// python3-dkim (someone else's canonicalisation and crypto); the relaxed
// body form across piece boundaries; the keys a run refuses; the list
// headers written per recipient.
#include "MimeFixture.h"

#include "mime/Dkim.h"
#include "mime/EncodingState.h"
#include "mime/HeaderCreate.h"
#include "mime/ListHeaders.h"
#include "support/DkimKeys.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

using namespace qvl;
using namespace qvl::test;

// One temporary directory holds the generated keys for the whole run. initTestCase fills
// m_keyFiles before any test function runs, and both signer() and keyRefusals read that map.
class TestDkim : public QObject
{
    Q_OBJECT

    QTemporaryDir m_keys;
    // Maps a key kind such as "ed25519" to the path of its generated file. A kind that was never
    // generated, like "none", is not found, so value() returns an empty string or the default the
    // caller passes.
    QHash<QString, QString> m_keyFiles;

    // Loads a signer for domain example.com and selector sel1 from the key of the named kind. On
    // failure it logs the load error and returns the null pointer, so callers must check the
    // result, as signedLayouts does.
    std::shared_ptr<const DkimSigner> signer(const QString &kind)
    {
        DkimSettings s{true, QStringLiteral("example.com"), QStringLiteral("sel1"), m_keyFiles.value(kind)};
        const DkimSigner::Loaded loaded = DkimSigner::load(s);
        if (!loaded.signer)
            qWarning() << loaded.error;
        return loaded.signer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Two kinds are expected to load, and two are kept so that keyRefusals can see them
        // refused: the 1024-bit RSA key and the encrypted RSA key.
        for (const char *kind : {"rsa2048", "ed25519", "rsa1024", "rsa2048-encrypted"}) {
            const QString path = makeDkimKey(m_keys.path(), QString::fromLatin1(kind));
            // An empty path means key generation failed. The kind becomes the failure message, and
            // a failing initTestCase stops QTest from running any test function.
            QVERIFY2(!path.isEmpty(), kind);
            m_keyFiles.insert(QString::fromLatin1(kind), path);
        }
    }

    // Relaxed body rules as the rows pin them down. A run of blanks becomes one space, blanks
    // before a line end go, empty lines at the end are dropped, and a non-empty body always ends
    // in CRLF.
    void relaxedBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("canonical");
        QTest::newRow("blanks at line ends") << QByteArray("a  \t\r\nb \r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("blank runs inside") << QByteArray("a \t b\r\n") << QByteArray("a b\r\n");
        QTest::newRow("single and double blanks") << QByteArray("ab c d  e f \r\n") << QByteArray("ab c d e f\r\n");
        // A run of blanks at the start of a line is not removed; it shrinks to one space, like any
        // other run.
        QTest::newRow("leading blanks one") << QByteArray("  \ta\r\n") << QByteArray(" a\r\n");
        // The " " line turns empty once its blanks are stripped, so it is dropped together with
        // the empty lines after it.
        QTest::newRow("empty lines at end") << QByteArray("a\r\n\r\n \r\n\r\n") << QByteArray("a\r\n");
        // Inside the body the blank-only line is kept as an empty line, because non-empty text
        // follows it.
        QTest::newRow("empty lines inside") << QByteArray("a\r\n\r\n \r\nb") << QByteArray("a\r\n\r\n\r\nb\r\n");
        QTest::newRow("no final line end") << QByteArray("a") << QByteArray("a\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // A body made only of line ends canonicalises to nothing, not to a single CRLF.
        QTest::newRow("only line ends") << QByteArray("\r\n\r\n  \r\n") << QByteArray();
        // As the connection writes them: a lone CR or LF is a line end.
        QTest::newRow("bare CR and LF") << QByteArray("a\nb\rc\r\n") << QByteArray("a\r\nb\r\nc\r\n");
        // The lone CR ends "a", and the CRLF that follows ends an empty line, so the output has
        // two line ends where the input has three bytes.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb\r\n");
    }

    // Every row runs twice, once fed whole and once fed byte by byte, and both runs must give the
    // same canonical bytes.
    void relaxedBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, canonical);
        // Whole, and a byte at a time: a CR at the end of one piece and its
        // LF at the start of the next are one line end.
        for (const qsizetype step : {qsizetype(1 << 20), qsizetype(1)}) {
            DkimRelaxedBody canon;
            QByteArray out;
            for (qsizetype at = 0; at < body.size(); at += step)
                canon.feed(QByteArrayView(body).sliced(at, std::min(step, body.size() - at)), out);
            // finish runs after the last feed and settles what feed could not know without seeing
            // the end, such as the final CRLF the "no final line end" row needs and the empty
            // lines dropped at the end.
            canon.finish(out);
            QCOMPARE(out, canonical);
        }
    }

    // Each layout row is produced once per key type. The charset codes 24 and 12 are the character
    // sets the row names give, and "layout" is the Send_Message layout compose must report.
    void signedLayouts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("charset");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("extras"); // Reply-To and the list headers
        QTest::addColumn<int>("layout");
        for (const char *key : {"rsa2048", "ed25519"}) {
            // Names each row "<key> <name>" and fills in the key column, then returns the row so
            // the caller can stream in the remaining columns.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(key), QLatin1String(name))))
                       << QString::fromLatin1(key);
            };
            row("text utf8") << int(FormatText) << 24 << 0 << int(EncBase64) << true << int(Send_Message::Send_Text);
            row("text iso-2022-jp attachments")
                << int(FormatText) << 12 << 2 << int(EncBase64) << false << int(Send_Message::Send_TextWithAttachment);
            row("text uuencoded attachment") << int(FormatText) << 24 << 1 << int(EncUUEncode) << true
                                             << int(Send_Message::Send_TextWithAttachment);
            row("html and text attachment") << int(FormatTextAndHTML) << 24 << 1 << int(EncBase64) << true
                                            << int(Send_Message::Send_HTMLTextWithAttachment);
            row("html iso-2022-jp inline picture") << int(FormatHTMLOnly) << 12 << 1 << int(EncBase64) << true
                                                   << int(Send_Message::Send_HTMLWithInlinePictures);
        }
    }

    // Composes one message for each of two recipients, adds a copy of the first with one body
    // letter changed, and has both python3-dkim and dkimVerify check all three. Only the two
    // unchanged messages may verify, and the algorithm, canonicalisation, queried name and signed
    // header list are fixed.
    void signedLayouts()
    {
        QFETCH(QString, key);
        QFETCH(int, format);
        QFETCH(int, charset);
        QFETCH(int, attachments);
        QFETCH(int, encoding);
        QFETCH(bool, extras);
        QFETCH(int, layout);

        MimeFixture fx;
        // The row's charset code must be accepted before anything is composed with it.
        QVERIFY(fx.run.charset.SetEncoding(charset));
        // The picture is 5000 bytes of 0xFF followed by 3000 blanks, so its encoded form has to
        // survive relaxed body handling unchanged. The second file has a non-ASCII name and text
        // with trailing blanks and empty lines.
        if (attachments >= 1)
            fx.addFile(QStringLiteral("photo.jpg"), QByteArray(5000, '\xff') + QByteArray(3000, ' '));
        if (attachments >= 2)
            fx.addFile(QStringLiteral("報告書.txt"), QByteArray("line with blanks   \r\n\r\n\r\n"));
        // Uses lone CRs as line ends, a double blank before a line end, a line starting with a dot
        // and empty lines at the end. These are all things the transfer encoding or the relaxed
        // body form rewrites. "[name]" is filled per recipient.
        QString body = QStringLiteral("Greetings [name],\r\r日本語の本文です。  \r. a line with a dot\r\r\r");
        if (format != FormatText) {
            // Only HTML-only rows with an attachment refer to the first attachment's cid from an
            // img tag. That row expects the inline-picture layout.
            const QString picture = attachments && format == FormatHTMLOnly ? QStringLiteral("<img src=\"cid:%1\">").arg(fx.list.rows().at(0).cid)
                                                : QString();
            // For text-and-HTML, a plain line separated by a CR comes before the HTML markup.
            body = (format == FormatTextAndHTML ? QStringLiteral("Greetings [name]\r") : QString())
                   + QStringLiteral("<HTML><body><p>Greetings [name]</p>%1<p>日本語</p></body></HTML>").arg(picture);
        }
        fx.prepare(format, body, QStringLiteral("-- \r[name]"), encoding);
        if (extras) {
            fx.run.header.replyTo = QStringLiteral("reply@example.com");
            // The same order as HeaderInputs::listHeaders: mailto address, web address, list name.
            // The web address carries a tag, so List-Unsubscribe differs between the two
            // recipients, and each signature must cover its own value.
            fx.run.header.listHeaders = {QStringLiteral("leave@example.com"),
                                         QStringLiteral("https://example.com/u?m=[メールアドレス]"),
                                         QStringLiteral("お知らせ")};
        }
        fx.run.dkim = signer(key);
        QVERIFY(fx.run.dkim);

        QList<QByteArray> messages;
        // The second recipient has a non-ASCII display name, so the signed To header is an encoded
        // word in one message and plain text in the other.
        for (const auto &[name, address] : {std::pair{QStringLiteral("Taro"), QStringLiteral("taro@example.jp")},
                                            std::pair{QStringLiteral("花子"), QStringLiteral("hanako@example.jp")}}) {
            Send_Message::Layout written;
            // compose reports the layout it actually wrote through the last argument, and that
            // layout must match the row for both recipients.
            messages << fx.compose(entryFor(QStringLiteral("Sato"), address, name), nullptr, 700, &written);
            QCOMPARE(int(written), layout);
        }
        // One word of the body changed after signing.
        QByteArray tampered = messages.first();
        const qsizetype bodyAt = tampered.indexOf("\r\n\r\n");
        const qsizetype word = tampered.indexOf("Greetings", bodyAt);
        // indexOf returns -1 when the word is absent, so this also proves the word was found in
        // the body.
        QVERIFY(word > bodyAt);
        tampered[word + 1] = 'R';
        messages << tampered;

        // The public key record is given straight to the checker. "queried" shows which name the
        // checker asked for.
        const QByteArray record = fx.run.dkim->publicKeyRecord();
        const QJsonArray checked = dkimCheck(fx.dir.path(), record, messages);
        QCOMPARE(checked.size(), messages.size());
        // The exact signed header list, in order. The extras rows add Reply-To and both list
        // headers to the end of it.
        QStringList h{QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject"), QStringLiteral("Date"),
                      QStringLiteral("Message-ID"), QStringLiteral("MIME-Version"), QStringLiteral("Content-Type")};
        if (extras)
            h << QStringLiteral("Reply-To") << QStringLiteral("List-Unsubscribe")
              << QStringLiteral("List-Unsubscribe-Post");
        for (int i = 0; i < messages.size(); ++i) {
            const QJsonObject o = checked.at(i).toObject();
            // Only the last message, the altered copy, must fail verification.
            const bool intact = i < messages.size() - 1;
            QCOMPARE(o.value(QStringLiteral("verified")).toBool(), intact);
            QCOMPARE(o.value(QStringLiteral("a")).toString(),
                     key == u"ed25519" ? QStringLiteral("ed25519-sha256") : QStringLiteral("rsa-sha256"));
            QCOMPARE(o.value(QStringLiteral("c")).toString(), QStringLiteral("relaxed/relaxed"));
            // The name is built from selector sel1 and domain example.com, with the trailing dot
            // the checker reports.
            QCOMPARE(o.value(QStringLiteral("queried")).toArray().first().toString(),
                     QStringLiteral("sel1._domainkey.example.com."));
            QCOMPARE(o.value(QStringLiteral("h")).toVariant().toStringList(), h);
            QCOMPARE(o.value(QStringLiteral("defects")).toInt(), 0);
            // The test button's verifier reads the signature alike.
            QCOMPARE(dkimVerify(messages.at(i), QString::fromLatin1(record)).isEmpty(), intact);
        }
    }

    // Rows give a key kind, octal permissions to apply to a copy, the signing domain, and a
    // fragment the load error must contain.
    void keyRefusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("permissions"); // octal; 0: as made (0600)
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("error"); // a part of it; empty: accepted
        QTest::newRow("rsa 2048 owner-only") << "rsa2048" << 0 << "example.com" << "";
        QTest::newRow("ed25519 owner-only") << "ed25519" << 0 << "example.com" << "";
        QTest::newRow("readable by others") << "rsa2048" << 0644 << "example.com" << "chmod 600";
        QTest::newRow("readable by the group") << "ed25519" << 0640 << "example.com" << "chmod 600";
        QTest::newRow("rsa 1024") << "rsa1024" << 0 << "example.com" << "2048";
        QTest::newRow("pass phrase") << "rsa2048-encrypted" << 0 << "example.com" << "パスフレーズ";
        QTest::newRow("missing file") << "none" << 0 << "example.com" << "開けません";
        QTest::newRow("domain with a blank") << "rsa2048" << 0 << "exa mple.com" << "ドメイン";
    }

    // Loads a signer with each row's key file, permissions and domain. It checks that a signer
    // exists exactly when no error is expected, and that the error text matches.
    void keyRefusals()
    {
        QFETCH(QString, key);
        QFETCH(int, permissions);
        QFETCH(QString, domain);
        QFETCH(QString, error);
        // "none" is not in m_keyFiles, so the path falls back to none.pem, which initTestCase
        // never writes.
        QString path = m_keyFiles.value(key, QDir(m_keys.path()).filePath(QStringLiteral("none.pem")));
        if (permissions) {
            // Permissions are changed on a copy, so the shared key file stays owner-only for the
            // other rows. The old copy is removed first because QFile::copy does not overwrite an
            // existing file.
            const QString copy = QDir(m_keys.path()).filePath(QStringLiteral("copy.pem"));
            QFile::remove(copy);
            QVERIFY(QFile::copy(path, copy));
            // Turns the octal row value into Qt flags. For example, 0644 sets owner read/write
            // (0644 & 0600), group read (& 040) and other read (& 04), while 0640 leaves out the
            // other bit.
            QVERIFY(QFile(copy).setPermissions(QFileDevice::Permissions(
                ((permissions & 0600) ? QFile::ReadOwner | QFile::WriteOwner : QFileDevice::Permissions())
                | ((permissions & 040) ? QFile::ReadGroup : QFileDevice::Permissions())
                | ((permissions & 04) ? QFile::ReadOther : QFileDevice::Permissions()))));
            path = copy;
        }
        const DkimSigner::Loaded loaded = DkimSigner::load({true, domain, QStringLiteral("sel1"), path});
        // An accepted key must also come with an empty error, as the QVERIFY2 below checks.
        QCOMPARE(bool(loaded.signer), error.isEmpty());
        QVERIFY2(error.isEmpty() ? loaded.error.isEmpty() : loaded.error.contains(error), qPrintable(loaded.error));
        // Whatever went wrong, the key's text is not in the message.
        QVERIFY(!loaded.error.contains(QLatin1String("PRIVATE KEY")));
    }

    // Each row is either the exact List- header lines for one recipient, or a fragment of the
    // refusal text when the settings are refused.
    void listHeaders_data()
    {
        QTest::addColumn<QString>("mailto");
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lines"); // the header lines written, or the refusal's text
        // "[メールアドレス]" becomes the recipient's address as it stands, while "[name]" ("José M") is
        // percent-encoded as UTF-8 (Jos%C3%A9%20M). An https address adds the One-Click post
        // header, and the second address is folded onto its own line.
        QTest::newRow("both, https: one-click")
            << "leave@example.com" << "https://example.com/u?m=[メールアドレス]&n=[name]" << ""
            << "List-Unsubscribe: <mailto:leave@example.com>,\r\n <https://example.com/u?m=o'neil+x@example.jp&n=Jos%C3%A9%20M>\r\n"
               "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n";
        // An http address gives List-Unsubscribe alone, with no List-Unsubscribe-Post line.
        QTest::newRow("http: no one-click") << "" << "http://example.com/u/[name]" << ""
                                            << "List-Unsubscribe: <http://example.com/u/Jos%C3%A9%20M>\r\n";
        // A value already starting with mailto: keeps its query and is not given a second prefix;
        // a bare address, as in the first row, gets "mailto:" added.
        QTest::newRow("mailto with a subject") << "mailto:leave@example.com?subject=unsubscribe" << "" << ""
                                               << "List-Unsubscribe: <mailto:leave@example.com?subject=unsubscribe>\r\n";
        // An ASCII name is written as a quoted phrase. The id is its words lowercased and joined
        // by hyphens, so "Acme News: Weekly" gives acme-news-weekly under example.com.
        QTest::newRow("list id ascii") << "" << "" << "Acme News: Weekly"
                                       << "List-Id: \"Acme News: Weekly\" <acme-news-weekly.example.com>\r\n";
        // A non-ASCII name becomes a UTF-8 Q encoded word. The id is "list-" plus the first 10 hex
        // digits of the SHA-1 of the name's UTF-8 bytes, computed here the same way.
        QTest::newRow("list id japanese") << "" << "" << "お知らせ"
                                          << "List-Id: =?UTF-8?Q?=E3=81=8A=E7=9F=A5=E3=82=89=E3=81=9B?=\r\n <list-"
                                             + QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("お知らせ").toUtf8(),
                                                                                            QCryptographicHash::Sha1)
                                                                       .toHex()
                                                                       .left(10))
                                             + ".example.com>\r\n";
        QTest::newRow("ftp refused") << "" << "ftp://example.com/u" << "" << "https://";
        QTest::newRow("no scheme refused") << "" << "example.com/u" << "" << "https://";
        // The mailto column refuses anything that is not a mailto address.
        QTest::newRow("other scheme for mail refused") << "https://example.com" << "" << "" << "mailto:";
        // The recipient's merged value contains CR LF followed by a Bcc line, which would start a
        // new header. The row expects a refusal that mentions line breaks (改行).
        QTest::newRow("line break from a tag refused") << "" << "https://example.com/u?m=[file]" << "" << "改行";
        QTest::newRow("too long refused")
            << "" << "https://example.com/" + QString(900, u'a') << "" << "長すぎます";
    }

    // Builds the header for one recipient through Header_Create and checks it against
    // ListHeaders::problem, which decides before the run whether the settings are refused.
    void listHeaders()
    {
        QFETCH(QString, mailto);
        QFETCH(QString, web);
        QFETCH(QString, name);
        QFETCH(QString, lines);
        MimeFixture fx;
        HeaderInputs in;
        in.fromAddress = QStringLiteral("sender@example.com");
        in.listHeaders = {mailto, web, name};
        in.now = fx.run.header.now;
        // Merged with a recipient whose values need encoding, one of them
        // holding a line break.
        const RecipientEntry entry =
            entryFor(QStringLiteral("Sato"), QStringLiteral("o'neil+x@example.jp"), QStringLiteral("José M"),
                     QStringLiteral("a\r\nBcc: b@example.com"));
        // The lambda captures fx and entry by reference, and both live until the end of this
        // function.
        in.processTags = [&](const QString &t) { return fx.run.processTags(t, entry); };
        // Tags are filled first and the resulting addresses are then judged, so a tag value can
        // cause a refusal. An empty string means accepted.
        const QString problem = ListHeaders::problem(ListHeaders::addresses(in.listHeaders, in.processTags));
        const QByteArray header = Header_Create(in, fx.run.charset);
        // Accepted rows compare everything from the first "List-" to the end, so the list headers
        // must be the last lines written and must match byte for byte.
        const qsizetype from = header.indexOf("List-");
        if (lines.startsWith(QLatin1String("List-"))) {
            QCOMPARE(problem, QString());
            QVERIFY(from > 0);
            QCOMPARE(QString::fromLatin1(header.mid(from)), lines);
        } else {
            QVERIFY2(problem.contains(lines), qPrintable(problem));
            // Refused before the run; never written broken.
            QVERIFY(!header.contains("List-Unsubscribe"));
            QVERIFY(!header.contains("Bcc"));
        }
    }
};

QTEST_GUILESS_MAIN(TestDkim)
#include "tst_dkim.moc"
