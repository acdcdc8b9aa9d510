// The check before a send: broken documents each reported at the recipient
// and field that carry the fault, a large clean document reporting nothing
// while the event loop keeps turning, and rows that move while it works.
#include "delivery/PreflightCheck.h"
#include "document/RecipientTable.h"
#include "support/TestRecipients.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvl;
using namespace qvl::test;
namespace C = RecipientColumn;
using Kind = PreflightProblem::Kind;

// Registered so that the expected Kind can be a QTest data column.
Q_DECLARE_METATYPE(qvl::PreflightProblem::Kind)

namespace {

// These values are passed as RunTexts::charEncoding; only these two are used in the rows.
constexpr int kIso2022Jp = 12;
constexpr int kUtf8 = 24;

// Twenty tag names, one per tag column. The first is renamed 資料, which is the name the bodies use
// with the FirstTag cell that record() fills.
std::array<QString, 20> tagNames()
{
    std::array<QString, 20> names;
    for (int i = 0; i < 20; ++i)
        names[size_t(i)] = QStringLiteral("オプション%1").arg(i + 1);
    names[0] = QStringLiteral("資料");
    return names;
}

// Only the surname, the address and the first tag vary; every record gets the same given name.
RecipientRecord record(const QString &surname, const QString &address, const QString &tag1 = {})
{
    RecipientRecord r;
    r.cells[C::Surname] = surname;
    r.cells[C::GivenName] = QStringLiteral("太郎");
    r.cells[C::Address] = address;
    r.cells[C::FirstTag] = tag1;
    return r;
}

// The subject also holds the [姓] tag, so each surname is merged into the subject as well as the
// body.
RunTexts texts(const QString &body, int charEncoding = kUtf8)
{
    RunTexts t;
    t.format = 0;
    t.charEncoding = charEncoding;
    t.subject = QStringLiteral("ご案内 [姓]様");
    t.body = body;
    t.fromName = QStringLiteral("Sender");
    t.fromAddress = QStringLiteral("sender@example.com");
    t.tagNames = tagNames();
    return t;
}

// Creates the parent folders, then writes size bytes of 'a'. It returns true only when the file
// opened and every byte was written.
bool touch(const QString &path, qint64 size = 100)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'a')) == size;
}

// Builds a failure message that lists each problem with the current row of its recipient id, its
// field and its text.
QString describe(const QList<PreflightProblem> &problems, const RecipientTable &t)
{
    QStringList out;
    for (const PreflightProblem &p : problems)
        out << QStringLiteral("[row %1] %2: %3").arg(t.rowOfId(p.id)).arg(p.field, p.text);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestPreflight : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;    // stands for the user's home
    QTemporaryDir m_outside; // somewhere else

    // homePath points at the temporary home, so "outside the home" and "hidden folder" are judged
    // against it and not against the real home.
    PreflightOptions options(qint64 sizeLimit = PreflightOptions::kDefaultSizeLimit) const
    {
        PreflightOptions o;
        o.homePath = m_home.path();
        o.sizeLimit = sizeLimit;
        return o;
    }

private Q_SLOTS:
    // Creates a 100-byte brochure, a key under the hidden .ssh folder, and a file in the other
    // folder. docs/catalogue.pdf is a link to the key, so an ordinary-looking name leads into
    // .ssh.
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_outside.isValid());
        QVERIFY(touch(m_home.path() + QStringLiteral("/docs/brochure.pdf")));
        QVERIFY(touch(m_home.path() + QStringLiteral("/.ssh/id_ed25519")));
        QVERIFY(QFile::link(m_home.path() + QStringLiteral("/.ssh/id_ed25519"),
                            m_home.path() + QStringLiteral("/docs/catalogue.pdf")));
        QVERIFY(touch(m_outside.path() + QStringLiteral("/etc-passwd.txt")));
    }

    // Row 0 is always a clean recipient; row 1 carries the fault when the
    // fault is a recipient's, else the document carries it (row -1).
    void brokenDocuments_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("charEncoding");
        QTest::addColumn<QStringList>("attachments"); // name=path under the home ("~/") or outside ("/")
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("tag1");
        QTest::addColumn<qint64>("sizeLimit");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("says");

        const QString okName = QStringLiteral("鈴木");
        const QString okAddress = QStringLiteral("suzuki@example.com");
        const qint64 limit = PreflightOptions::kDefaultSizeLimit;
        QTest::newRow("misspelt tag")
            << QStringLiteral("[姓名]様\r本文") << kUtf8 << QStringList() << okName << okAddress << QString()
            << limit << Kind::UnknownTag << -1 << QStringLiteral("本文")
            << QStringLiteral("[姓名]（[氏名] の誤りですか？）");
        QTest::newRow("unknown field of a condition")
            << QStringLiteral("<IF [[性別]] = \"男\">様</IF>") << kUtf8 << QStringList() << okName
            << okAddress << QString() << limit << Kind::UnknownTag << -1 << QStringLiteral("本文")
            << QStringLiteral("[[性別]]");
        QTest::newRow("operator not known")
            << QStringLiteral("<IF [[姓]] == \"山田\">山田様</IF>") << kUtf8 << QStringList() << okName
            << okAddress << QString() << limit << Kind::BadStatement << -1 << QStringLiteral("本文")
            << QStringLiteral("演算子「==」は使えません");
        QTest::newRow("statement not closed")
            << QStringLiteral("前\r<IF [[姓]] = \"山田\">山田様\r後") << kUtf8 << QStringList() << okName
            << okAddress << QString() << limit << Kind::BadStatement << -1 << QStringLiteral("本文")
            << QStringLiteral("</IF> がありません");
        // Row 1's surname contains "]", which breaks the statement only once it is merged, so the
        // problem belongs to that recipient and not to the document.
        QTest::newRow("statement broken by a value")
            << QStringLiteral("<IF [[姓]] = \"x\">a<ELSE>b</IF>") << kUtf8 << QStringList()
            << QStringLiteral("O]Brien") << okAddress << QString() << limit << Kind::BadStatement << 1
            << QStringLiteral("本文") << QStringLiteral("差し込んだ値で");
        // Row 1's first tag names pricelist.pdf, which is not among the attachments.
        QTest::newRow("by-tag file not in the list")
            << QStringLiteral("資料：{ファイル:\"[資料]\"}") << kUtf8
            << QStringList{QStringLiteral("brochure.pdf=~/docs/brochure.pdf")} << okName << okAddress
            << QStringLiteral("pricelist.pdf") << limit << Kind::MissingFile << 1
            << QStringLiteral("添付ファイル") << QStringLiteral("「pricelist.pdf」はリストにありません");
        QTest::newRow("attached file gone")
            << QStringLiteral("本文") << kUtf8 << QStringList{QStringLiteral("gone.pdf=~/docs/gone.pdf")}
            << okName << okAddress << QString() << limit << Kind::MissingFile << -1
            << QStringLiteral("添付ファイル") << QStringLiteral("「gone.pdf」が見つかりません");
        // The clean recipient of these rows is 髙橋: the IBM kanji go out in
        // this program's ISO-2022-JP, so they must not be named.
        QTest::newRow("Hangul name under ISO-2022-JP")
            << QStringLiteral("[姓]様") << kIso2022Jp << QStringList() << QStringLiteral("김") << okAddress
            << QString() << limit << Kind::UncarriedCharacters << 1 << QStringLiteral("宛先")
            << QStringLiteral("ISO-2022-JP で表せない文字「김」");
        QTest::newRow("emoji in the body itself under ISO-2022-JP")
            << QStringLiteral("[姓]様 ☕ のご案内 😀") << kIso2022Jp << QStringList() << okName << okAddress
            << QString() << limit << Kind::UncarriedCharacters << -1 << QStringLiteral("本文")
            << QStringLiteral("「☕😀」");
        // The limit of 4000 bytes is shown as 4000 / 1024 = 3.9 KB. Only row 1, whose first tag
        // holds 6000 characters merged into the body, goes over it.
        QTest::newRow("oversized for one recipient")
            << QStringLiteral("[資料]") << kUtf8 << QStringList() << okName << okAddress
            << QString(6000, QLatin1Char('x')) << qint64(4000) << Kind::Oversized << 1
            << QStringLiteral("メッセージ") << QStringLiteral("上限 3.9 KB を超えています");
        // The 100-byte brochure alone reaches the 100-byte limit, so the fault belongs to the
        // document (row -1).
        QTest::newRow("oversized for everyone")
            << QStringLiteral("本文") << kUtf8
            << QStringList{QStringLiteral("brochure.pdf=~/docs/brochure.pdf")} << okName << okAddress
            << QString() << qint64(100) << Kind::Oversized << -1 << QStringLiteral("メッセージ")
            << QStringLiteral("メッセージのサイズ");
        QTest::newRow("address the server refuses")
            << QStringLiteral("本文") << kUtf8 << QStringList() << okName
            << QStringLiteral("sato taro@example.com") << QString() << limit << Kind::BadAddress << 1
            << QStringLiteral("メールアドレス") << QStringLiteral("受け付けられない形式");
        QTest::newRow("address without @")
            << QStringLiteral("本文") << kUtf8 << QStringList() << okName
            << QStringLiteral("sato.example.com") << QString() << limit << Kind::BadAddress << 1
            << QStringLiteral("メールアドレス") << QStringLiteral("@ がないため送信されません");
        QTest::newRow("file under a hidden folder")
            << QStringLiteral("本文") << kUtf8 << QStringList{QStringLiteral("key.pdf=~/.ssh/id_ed25519")}
            << okName << okAddress << QString() << limit << Kind::HiddenFolder << -1
            << QStringLiteral("添付ファイル") << QStringLiteral("隠しフォルダ「.ssh」");
        // The file sits under docs but is reported as being in .ssh, so the check follows the link
        // to its target.
        QTest::newRow("innocent name linked into a hidden folder")
            << QStringLiteral("本文") << kUtf8
            << QStringList{QStringLiteral("catalogue.pdf=~/docs/catalogue.pdf")} << okName << okAddress
            << QString() << limit << Kind::HiddenFolder << -1 << QStringLiteral("添付ファイル")
            << QStringLiteral("「catalogue.pdf」は隠しフォルダ「.ssh」");
        QTest::newRow("file outside the home")
            << QStringLiteral("本文") << kUtf8 << QStringList{QStringLiteral("list.txt=/etc-passwd.txt")}
            << okName << okAddress << QString() << limit << Kind::OutsideHome << -1
            << QStringLiteral("添付ファイル") << QStringLiteral("ホームフォルダの外");
    }

    void brokenDocuments()
    {
        QFETCH(QString, body);
        QFETCH(int, charEncoding);
        QFETCH(QStringList, attachments);
        QFETCH(QString, surname);
        QFETCH(QString, address);
        QFETCH(QString, tag1);
        QFETCH(qint64, sizeLimit);
        QFETCH(Kind, kind);
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(QString, says);

        RecipientTable table;
        table.appendRecipients({record(QStringLiteral("髙橋"), QStringLiteral("takahashi@example.com"),
                                       QStringLiteral("brochure.pdf")),
                                record(surname, address, tag1)});
        RunTexts t = texts(body, charEncoding);
        // Each entry is "name=path". For "brochure.pdf=~/docs/brochure.pdf" the name is
        // brochure.pdf and the path becomes the home path followed by "/docs/brochure.pdf". A path
        // without "~" is appended to the outside folder.
        for (const QString &a : attachments) {
            const QString path = a.section(QLatin1Char('='), 1);
            t.attachments.append({a.section(QLatin1Char('='), 0, 0), path.startsWith(QLatin1Char('~'))
                                                                         ? m_home.path() + path.mid(1)
                                                                         : m_outside.path() + path});
        }
        PreflightCheck check(table, t, options(sizeLimit));
        // runToEnd works through every recipient before returning, so the problems can be read at
        // once.
        check.runToEnd();
        QVERIFY(check.isFinished());
        const QList<PreflightProblem> &problems = check.problems();
        // Row -1 stands for a document-wide problem, which carries kNoRecipient as its id.
        const RecipientId id = row < 0 ? kNoRecipient : table.rowId(row);
        // The problem must match kind, recipient, field and a piece of its text; other problems
        // may also be present without failing the row.
        const auto found = std::find_if(problems.cbegin(), problems.cend(), [&](const PreflightProblem &p) {
            return p.kind == kind && p.id == id && p.field == field && p.text.contains(says);
        });
        QVERIFY2(found != problems.cend(), qPrintable(describe(problems, table)));
        // The clean recipient is never named.
        for (const PreflightProblem &p : problems)
            QVERIFY2(p.id != table.rowId(0), qPrintable(describe(problems, table)));
    }

    // Tags of every kind, statements, a by-tag attachment and 100,000
    // recipients: nothing to report, and the work is done in many turns of
    // the event loop, not in one.
    void cleanDocumentOf100000RecipientsReportsNothing()
    {
        RecipientTable table;
        // Every recipient's first tag names brochure.pdf, which the attachment list holds, so the
        // by-tag attachment resolves for all of them.
        QList<RecipientRecord> recs = numberedRecipients(100000, QStringLiteral("r%1@example.net"));
        for (RecipientRecord &r : recs)
            r.cells[C::FirstTag] = QStringLiteral("brochure.pdf");
        table.appendRecipients(recs);
        RunTexts t = texts(QStringLiteral("[氏名]様 [日付] [受信者番号]/[全受信者数]\r"
                                          "<IF [[会社]] = \"\">個人のお客様<ELSE>[会社]御中</IF>\r"
                                          "{ファイル:\"[資料]\"}\r"
                                          "[リンク](https://example.com/) と [1] の注記"));
        t.attachments.append(
            {QStringLiteral("brochure.pdf"), m_home.path() + QStringLiteral("/docs/brochure.pdf")});
        PreflightCheck check(table, t, options());
        QSignalSpy progress(&check, &PreflightCheck::progress);
        QSignalSpy finished(&check, &PreflightCheck::finished);
        check.start();
        // Waits up to 240 seconds while the check runs through the event loop.
        QVERIFY(finished.wait(240000));
        QVERIFY2(check.problems().isEmpty(), qPrintable(describe(check.problems(), table)));
        QCOMPARE(check.done(), 100000);
        QCOMPARE(check.total(), 100000);
        // More than ten progress signals show that the check yielded to the event loop many times
        // rather than working in one go.
        QVERIFY(progress.size() > 10);
    }

    // The table is sorted, a row removed and another unchecked while the
    // check runs: findings still name the right recipients, and the rows
    // that left the send are not named.
    void followsRecipientsByIdWhileRowsChange()
    {
        RecipientTable table;
        QList<RecipientRecord> recs = numberedRecipients(3000, QStringLiteral("r%1@example.net"));
        // Three addresses contain a space; only the one at index 500 stays in the send once the
        // rows change.
        for (int i : {500, 1500, 2500})
            recs[i].cells[C::Address] = QStringLiteral("bad %1@example.net").arg(i);
        table.appendRecipients(recs);
        PreflightOptions o = options();
        o.sliceMs = 0; // one recipient per turn
        PreflightCheck check(table, texts(QStringLiteral("[姓]様")), o);
        QSignalSpy finished(&check, &PreflightCheck::finished);
        bool changed = false;
        // Runs once, after ten recipients are done. It sorts the table in descending order,
        // removes the row with "bad 1500" and unchecks the row with "bad 2500".
        connect(&check, &PreflightCheck::progress, this, [&](int done, int) {
            if (changed || done < 10)
                return;
            changed = true;
            table.sort(C::Surname, Qt::DescendingOrder);
            // The flags follow the row order after the sort, so the removal is found by content
            // rather than by the old index.
            std::vector<bool> remove(size_t(table.rowCount()), false);
            for (int r = 0; r < table.rowCount(); ++r)
                if (table.cell(r, C::Address).startsWith(QLatin1String("bad 1500")))
                    remove[size_t(r)] = true;
            table.removeRecipientRows(remove);
            for (int r = 0; r < table.rowCount(); ++r)
                if (table.cell(r, C::Address).startsWith(QLatin1String("bad 2500")))
                    table.setChecked(r, false);
        });
        check.start();
        QVERIFY(finished.wait(240000));
        QVERIFY(changed);
        QCOMPARE(check.problems().size(), 1);
        const PreflightProblem &p = check.problems().constFirst();
        QCOMPARE(p.kind, Kind::BadAddress);
        // The row is looked up again by id, because the sort has moved it.
        QCOMPARE(table.cell(table.rowOfId(p.id), C::Address), QStringLiteral("bad 500@example.net"));
    }

    void cancelStopsAtOnce()
    {
        RecipientTable table;
        table.appendRecipients(numberedRecipients(20000, QStringLiteral("r%1@example.net")));
        PreflightCheck check(table, texts(QStringLiteral("[姓]様")), options());
        QSignalSpy finished(&check, &PreflightCheck::finished);
        // Cancels at the first progress signal that reports any work done.
        connect(&check, &PreflightCheck::progress, &check, [&](int done, int) {
            if (done > 0)
                check.cancel();
        });
        check.start();
        QVERIFY(finished.wait(60000));
        QVERIFY(check.isCancelled());
        // The check stops before reaching the last recipient, and finished is still emitted
        // exactly once.
        QVERIFY(check.done() < check.total());
        QCOMPARE(finished.size(), 1);
    }
};

QTEST_MAIN(TestPreflight)
#include "tst_preflight.moc"
