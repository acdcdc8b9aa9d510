// The script interface on a session bus of the test's own (dbus-run-session):
// this process is the running program with its real windows; the calls come
// through the generated proxy on a second connection, as from another
// program.

#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "mime/AttachmentList.h"
#include "ui/Dlg_ImportErrors.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailListCommands.h"
#include "ui/MainUi.h"
#include "ui/ScriptService.h"

#include "script_proxy.h"
#include "support/SmtpPeer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

using namespace qvl;
namespace C = RecipientColumn;

using Call = std::function<QDBusPendingReply<>(ScriptProxy &)>;
using Calls = QList<Call>;
// QTest data columns and QFETCH need a registered type, so a list of proxy calls can be one row's
// value.
Q_DECLARE_METATYPE(Calls)

namespace {

// Waits, with the event loop running (the service answers on it), for the
// reply; the error name, or "" for a plain reply.
QString finish(QDBusPendingReply<> reply)
{
    // The 30 s cap turns a missing answer into "no reply", which equals neither "" nor any error
    // name, so the comparison fails instead of the test hanging.
    if (!QTest::qWaitFor([&] { return reply.isFinished(); }, 30000))
        return QStringLiteral("no reply");
    return reply.isError() ? reply.error().name() : QString();
}

// The addresses of the recipient table in row order, joined by commas with no spaces; an empty
// table gives "".
QString rows(const Dlg_Mail *w)
{
    QStringList out;
    const RecipientTable &t = w->document().LB_AddrList();
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.cell(r, C::Address);
    return out.join(u',');
}

// The part of a window's state a row of the event table looks at.
QString stateOf(const Dlg_Mail *w, const QString &what)
{
    const MailingDocument &doc = w->document();
    if (what == QLatin1String("ED_Subject")) {
        // The field as the window shows it, too.
        const auto *edit = w->findChild<QLineEdit *>(QStringLiteral("ED_Subject"));
        // The text is returned only when the visible field and the document agree; otherwise a
        // marker that no expected value matches.
        return edit && edit->text() == doc.text(TextField::ED_Subject) ? edit->text()
                                                                       : QStringLiteral("widget differs");
    }
    if (what == QLatin1String("ED_Body"))
        return doc.text(TextField::ED_Body);
    if (what == QLatin1String("PopupFormat"))
        return QString::number(doc.choice(ChoiceField::PopupFormat));
    if (what == QLatin1String("Popup_Priority"))
        return QString::number(doc.choice(ChoiceField::Popup_Priority));
    if (what == QLatin1String("PopUp_Encoding"))
        return QString::number(doc.choice(ChoiceField::PopUp_Encoding));
    if (what == QLatin1String("rows"))
        return rows(w);
    if (what == QLatin1String("attachments")) {
        QStringList names;
        for (const AttachmentRow &row : w->attachmentList().rows())
            names << row.name;
        return names.join(u',');
    }
    // A key the table does not know yields a text naming it, so a typo in a data row fails
    // visibly.
    return QStringLiteral("unknown state ") + what;
}

} // namespace

class TestScriptInterface : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The service is registered in this process, while the proxy talks to it over a separate
    // connection, so every call crosses the bus as if from another program.
    std::unique_ptr<ScriptService> m_service;
    std::unique_ptr<ScriptProxy> m_proxy;
    // Polls for modal dialogs every 20 ms; the slot that handles each one is set up in
    // initTestCase.
    QTimer m_modalWatch;
    QStringList m_modals; // dialogs that came up and asked the user
    QString m_besideProgram;
    // QPointer turns null once the window is deleted, which is how cleanup and the close cases
    // notice that the window is gone.
    QPointer<Dlg_Mail> m_window;

    ScriptProxy &proxy() { return *m_proxy; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // Set both before and after Open, so the value is 0 whatever Open does with the
        // preferences.
        Main::instance().prefs.Prefs_DeliveryReport = 0;
        MainUi::instance().Open({});
        Main::instance().prefs.Prefs_DeliveryReport = 0;

        m_service = std::make_unique<ScriptService>();
        // The bus name must be taken and setReady called before the proxy is built, so that the
        // first call already finds a service that handles events.
        QCOMPARE(m_service->start(), ScriptService::Start::Registered);
        m_service->setReady();
        m_proxy = std::make_unique<ScriptProxy>(
            QLatin1String(ScriptService::kServiceName), QLatin1String(ScriptService::kObjectPath),
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-program")));
        QVERIFY(m_proxy->isValid());

        // No event may put a question to the user: one that does is
        // recorded and dismissed, so the test fails instead of hanging.
        m_modalWatch.setInterval(20);
        connect(&m_modalWatch, &QTimer::timeout, this, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                // The dialog is noted by object name and class and then closed; cleanup requires
                // this list to be empty, so any question fails the case that raised it.
                m_modals << modal->objectName() + u' ' + modal->metaObject()->className();
                modal->close();
            }
        });
        m_modalWatch.start();

        // "ATTC" takes ":" paths below the program's folder.
        m_besideProgram =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("script-attachment.txt"));
        // The file sits beside the executable so that the ":" path case of ATTC finds it;
        // cleanupTestCase removes it.
        QVERIFY(test::writeFile(m_besideProgram, "beside the program\n"));
    }

    void cleanupTestCase() { QFile::remove(m_besideProgram); }

    // Every case works on a window of its own, made and closed by script.
    void init()
    {
        m_modals.clear();
        // The window made by NewDocument must be the target for both MainUi and the service's
        // handler, or later calls would change another window.
        QCOMPARE(finish(proxy().NewDocument()), QString());
        m_window = MainUi::instance().MailDlg();
        QVERIFY(m_window);
        QCOMPARE(m_service->handler().MailDlg(), m_window.data());
    }

    void cleanup()
    {
        // A case that already closed its window leaves m_window null, and no second close is sent;
        // QTRY_VERIFY then waits for the deletion.
        if (m_window)
            QCOMPARE(finish(proxy().CloseDocument()), QString());
        QTRY_VERIFY(!m_window);
        QCOMPARE(m_modals, QStringList());
        // Between events the program is interactive again.
        QVERIFY(!Main::instance().isAEVDriven);
    }

    void eventsChangeTheWindow_data()
    {
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");

        // Builds a call that sends class cls with id "AESC", wrapping the parameter in a
        // QDBusVariant so its type (number, text, list) reaches the service unchanged.
        const auto event = [](const char *cls, const QVariant &parameter) -> Call {
            return [=](ScriptProxy &p) {
                return p.HandleEvent(QLatin1String(cls), QStringLiteral("AESC"), QDBusVariant(parameter));
            };
        };
        // Only the text before the first newline is kept: "Spring news\nsecond line" leaves
        // "Spring news".
        QTest::newRow("subject keeps its first line")
            << Calls{[](ScriptProxy &p) { return p.SetSubject(QStringLiteral("Spring news\nsecond line")); }}
            << "ED_Subject"
            << "Spring news";
        // Lower-case class and id, "subj" and "aesc", are handled like SUBJ and AESC.
        QTest::newRow("subject by class and id, any case") << Calls{[](ScriptProxy &p) {
            return p.HandleEvent(QStringLiteral("subj"), QStringLiteral("aesc"),
                                 QDBusVariant(QStringLiteral("Hello")));
        }} << "ED_Subject"
                                                           << "Hello";
        QTest::newRow("body") << Calls{[](ScriptProxy &p) {
            return p.SetBody(QStringLiteral("Dear [姓]\nSee you"));
        }} << "ED_Body"
                              << "Dear [姓]\nSee you";
        // FORM 3 does not store 3: the PopupFormat choice becomes 4.
        QTest::newRow("format 3 is styled text") << Calls{event("FORM", 3)} << "PopupFormat"
                                                 << "4";
        // A text parameter with a leading space, " 2", is read as the number 2.
        QTest::newRow("format as a text holding a number")
            << Calls{event("FORM", QStringLiteral(" 2"))} << "PopupFormat"
            << "2";
        // FORM 1 first moves the choice away from 0, so the 0 after SetFormat(7) shows a mapping
        // and not an untouched default; PRIO 0 and ATTE 1 do the same below.
        QTest::newRow("format 7 is plain text")
            << Calls{event("FORM", 1), [](ScriptProxy &p) { return p.SetFormat(7); }} << "PopupFormat"
            << "0";
        QTest::newRow("priority 9 is normal")
            << Calls{event("PRIO", 0), [](ScriptProxy &p) { return p.SetPriority(9); }} << "Popup_Priority"
            << "2";
        QTest::newRow("attachment encoding 9 is Base64")
            << Calls{event("ATTE", 1), [](ScriptProxy &p) { return p.SetAttachmentEncoding(9); }}
            << "PopUp_Encoding"
            << "0";
        // Three routes, one row each in call order: a backslash-separated record, the same record
        // form sent as a Qrvx/DATA event, and a "Name <address>" list.
        QTest::newRow("recipients added by record and by list")
            << Calls{[](ScriptProxy &p) {
                         return p.AddRecord(QStringLiteral("Doe\\John\\ACME\\a@example.com"));
                     },
                     [](ScriptProxy &p) {
                         return p.HandleEvent(QStringLiteral("Qrvx"), QStringLiteral("DATA"),
                                              QDBusVariant(QStringLiteral("x\\y\\z\\b@example.com")));
                     },
                     [](ScriptProxy &p) { return p.AddRecipients(QStringLiteral("Ann <ann@example.org>")); }}
            << "rows"
            << "a@example.com,b@example.com,ann@example.org";
        // The deletion list names addresses in another order than they were added, and only b is
        // left.
        QTest::newRow("recipients deleted, one row per address")
            << Calls{[](ScriptProxy &p) {
                         return p.AddRecipients(
                             QStringLiteral("a@example.com, b@example.com, c@example.com"));
                     },
                     [](ScriptProxy &p) {
                         return p.DeleteRecipients(QStringLiteral("c@example.com,a@example.com"));
                     }}
            << "rows"
            << "b@example.com";
        QTest::newRow("attached below the program's folder")
            << Calls{event("ATTC", QStringLiteral(":script-attachment.txt"))} << "attachments"
            << "script-attachment.txt";
        // Without the leading ":" the call still answers without error, but nothing is attached.
        QTest::newRow("a relative path attaches nothing")
            << Calls{event("ATTC", QStringLiteral("script-attachment.txt"))} << "attachments"
            << "";
    }

    void eventsChangeTheWindow()
    {
        QFETCH(Calls, calls);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        // Each call must answer without an error before the next is sent; the window is checked
        // only after the last one.
        for (const Call &call : calls)
            QCOMPARE(finish(call(proxy())), QString());
        QCOMPARE(stateOf(m_window, what), expected);
        // No call may move the target to another window.
        QCOMPARE(m_service->handler().MailDlg(), m_window.data());
    }

    void eventsNotHandledAreErrors_data()
    {
        QTest::addColumn<QString>("eventClass");
        QTest::addColumn<QString>("eventId");
        QTest::addColumn<QVariant>("parameter");
        QTest::addColumn<QString>("error");

        // These rows expect the error name to come back in the reply, and the window's subject to
        // stay as it was.
        const QString notHandled = QLatin1String(ScriptService::kErrorNotHandled);
        QTest::newRow("unknown script command") << "XXXX"
                                                << "AESC" << QVariant(QString()) << notHandled;
        QTest::newRow("unknown event") << "SUBJ"
                                       << "ABCD" << QVariant(QStringLiteral("x")) << notHandled;
        QTest::newRow("redraw") << "misc"
                                << "dosc" << QVariant(QString()) << notHandled;
        QTest::newRow("appearance change") << "appr"
                                           << "thme" << QVariant(QString()) << notHandled;
        QTest::newRow("format that is no number")
            << "FORM"
            << "AESC" << QVariant(QStringLiteral("plain"))
            << QString::fromLatin1(ScriptService::kErrorInvalidParameter);
        QTest::newRow("subject that is no text")
            << "SUBJ"
            << "AESC" << QVariant(QVariantList{1, 2})
            << QString::fromLatin1(ScriptService::kErrorInvalidParameter);
    }

    void eventsNotHandledAreErrors()
    {
        QFETCH(QString, eventClass);
        QFETCH(QString, eventId);
        QFETCH(QVariant, parameter);
        QFETCH(QString, error);
        const QString subject = m_window->document().text(TextField::ED_Subject);
        // The subject is read before and after, so an event that is refused is shown to change
        // nothing.
        QCOMPARE(finish(proxy().HandleEvent(eventClass, eventId, QDBusVariant(parameter))), error);
        QCOMPARE(m_window->document().text(TextField::ED_Subject), subject);
    }

    void refusedAddressesGatherInOneErrorWindow()
    {
        // The first record adds a and refuses "bad"; the second repeats a and is refused as a
        // duplicate, and both refusals land in the one shared window as two rows.
        QCOMPARE(finish(proxy().AddRecord(QStringLiteral("Doe\\John\\ACME\\a@example.com,bad"))), QString());
        QCOMPARE(finish(proxy().AddRecord(QStringLiteral("Doe\\John\\ACME\\a@example.com"))), QString());
        Dlg_ImportErrors *errors = MailListCommands::sharedErrorWindow();
        QVERIFY(errors);
        QVERIFY(errors->isVisible());
        QCOMPARE(errors->LB_Errors->rowCount(), 2);
        QCOMPARE(errors->LB_Errors->item(0, 0)->text(), QStringLiteral("bad"));
        // The second row carries in column 1 the reason text shown for the duplicate.
        QCOMPARE(errors->LB_Errors->item(1, 1)->text(), QStringLiteral("複写"));
        QCOMPARE(rows(m_window), QStringLiteral("a@example.com"));
        // The data event shows the recipients page.
        QCOMPARE(m_window->tabPanel()->currentIndex(), 1);
        errors->close();
    }

    void closingAChangedWindowAsksNothing()
    {
        // The window holds unsaved changes, so any question about saving would be caught by the
        // modal watch and fail cleanup.
        QCOMPARE(finish(proxy().SetSubject(QStringLiteral("Unsaved"))), QString());
        QCOMPARE(finish(proxy().AddRecipients(QStringLiteral("a@example.com"))), QString());
        QVERIFY(m_window->document().DocHasChanged());
        QCOMPARE(finish(proxy().CloseDocument()), QString());
        QTRY_VERIFY(!m_window);
        // The next event goes to a new window (the closed one is no target).
        QCOMPARE(finish(proxy().SetSubject(QStringLiteral("Next"))), QString());
        m_window = MainUi::instance().MailDlg();
        QVERIFY(m_window);
        QCOMPARE(m_window->document().text(TextField::ED_Subject), QStringLiteral("Next"));
    }

    void storedListsByScript()
    {
        const QString folder = Main::instance().Folder_Lists;
        const QString file = QDir(folder).filePath(QStringLiteral("Script customers"));
        QFile::remove(file);
        auto *menu = m_window->findChild<QComboBox *>(QStringLiteral("Popup_Mailists"));
        QVERIFY(menu);

        QCOMPARE(finish(proxy().AddRecipients(QStringLiteral("a@example.com, b@example.com"))), QString());
        // Spaces around the name are trimmed for both the file and the menu; Push_UpdateAddrList
        // is false right after the save and true once a row is deleted.
        QCOMPARE(finish(proxy().SaveListAs(QStringLiteral("  Script customers "))), QString());
        QVERIFY(QFile::exists(file));
        QCOMPARE(menu->currentText(), QStringLiteral("Script customers"));
        RecipientTable &table = m_window->document().LB_AddrList();
        QVERIFY(!table.Push_UpdateAddrList());
        const QByteArray saved = test::readFile(file);
        QVERIFY(saved.contains("b@example.com"));

        // The same name again writes nothing.
        QCOMPARE(finish(proxy().DeleteRecipients(QStringLiteral("a@example.com"))), QString());
        QVERIFY(table.Push_UpdateAddrList());
        // The table now differs, yet saving under the current name leaves the file byte for byte
        // the same.
        QCOMPARE(finish(proxy().SaveListAs(QStringLiteral("Script customers"))), QString());
        QCOMPARE(test::readFile(file), saved);

        // SLIS writes the table into the current list.
        QCOMPARE(finish(proxy().SaveList()), QString());
        QVERIFY(!test::readFile(file).contains("a@example.com"));
        QVERIFY(!table.Push_UpdateAddrList());

        // The current list again keeps the table; an empty name empties it;
        // the name loads the list.
        QCOMPARE(finish(proxy().AddRecipients(QStringLiteral("c@example.com"))), QString());
        // Choosing the current list, whatever the case of its name, keeps the table with c added;
        // an empty name clears both table and menu (index -1); choosing it again loads the file,
        // which holds only b.
        QCOMPARE(finish(proxy().SelectList(QStringLiteral("script customers"))), QString());
        QCOMPARE(rows(m_window), QStringLiteral("b@example.com,c@example.com"));
        QCOMPARE(finish(proxy().SelectList(QString())), QString());
        QCOMPARE(rows(m_window), QString());
        QCOMPARE(menu->currentIndex(), -1);
        QCOMPARE(finish(proxy().SelectList(QStringLiteral("Script customers"))), QString());
        QCOMPARE(rows(m_window), QStringLiteral("b@example.com"));
        QCOMPARE(menu->currentText(), QStringLiteral("Script customers"));
        QFile::remove(file);
    }

    void emptyAccountNameClearsTheAccountFields()
    {
        MailingDocument &doc = m_window->document();
        doc.setText(TextField::ED_From, QStringLiteral("me@example.com"));
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("mail.example.com"));
        doc.setText(TextField::ED_Subject, QStringLiteral("Kept"));
        doc.setChoice(ChoiceField::PopAuth, 2);

        // An unknown account name changes nothing; only the empty name clears From, host, PopAuth
        // (to 0) and the account choice (to -1), and the subject is left alone.
        QCOMPARE(finish(proxy().ChooseAccount(QStringLiteral("No such account"))), QString());
        QCOMPARE(doc.text(TextField::ED_From), QStringLiteral("me@example.com"));

        QCOMPARE(finish(proxy().ChooseAccount(QString())), QString());
        QCOMPARE(doc.text(TextField::ED_From), QString());
        QCOMPARE(doc.text(TextField::ED_SMTPHostAdress), QString());
        QCOMPARE(doc.choice(ChoiceField::PopAuth), 0);
        QCOMPARE(doc.Pop_accounts(), -1);
        QCOMPARE(doc.text(TextField::ED_Subject), QStringLiteral("Kept"));
    }

    void sendStartsARunThatGoesOnAfterTheReply()
    {
        test::SmtpPeer peer;
        QString error;
        QVERIFY2(peer.start({}, &error), qPrintable(error));
        MailingDocument &doc = m_window->document();
        // The host field takes "address:port", here the local test peer's port.
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setText(TextField::Ed_Name, QStringLiteral("Sender"));
        doc.setChoice(ChoiceField::PopAuth, 0);
        QCOMPARE(finish(proxy().SetSubject(QStringLiteral("News"))), QString());
        QCOMPARE(finish(proxy().SetBody(QStringLiteral("Hello [姓]"))), QString());
        QCOMPARE(finish(proxy().AddRecipients(QStringLiteral("Ann <r0@example.net>, Bob <r1@example.net>"))),
                 QString());

        // Send(1) answers while delivery is still under way and also turns on the return receipt;
        // the run is then polled for up to 60 s.
        QCOMPARE(finish(proxy().Send(1)), QString());
        QVERIFY(doc.check(CheckField::Check_ReturnRecept));
        // A close sent while the run goes on waits for it to stop.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->deliveryRun()->isRunning(), 60000);
        QVERIFY(peer.waitForMessages(2));
        const RecipientTable &table = doc.LB_AddrList();
        QCOMPARE(table.status(0), QStringLiteral("Sent"));
        QCOMPARE(table.status(1), QStringLiteral("Sent"));
        const QList<test::SmtpPeer::Received> got = peer.messages();
        // The return receipt shows up as a Disposition-Notification-To header carrying the From
        // address.
        QVERIFY(got.first().content.contains("Disposition-Notification-To: <sender@example.com>"));
    }

    void closeWaitsForTheRunToStop()
    {
        test::SmtpPeer peer;
        QString error;
        test::SmtpPeer::Options slow;
        // Delivery to r0 is slowed, so the run is still going when the close arrives.
        slow.delayData = {QStringLiteral("r0@example.net=5")};
        QVERIFY2(peer.start(slow, &error), qPrintable(error));
        MailingDocument &doc = m_window->document();
        doc.setText(TextField::ED_SMTPHostAdress, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        doc.setText(TextField::ED_From, QStringLiteral("sender@example.com"));
        doc.setChoice(ChoiceField::PopAuth, 0);
        QCOMPARE(finish(proxy().AddRecipients(QStringLiteral("r0@example.net"))), QString());
        QCOMPARE(finish(proxy().Send(0)), QString());
        // The run holds the table at this point, so the close below meets an active run.
        QVERIFY(m_window->document().LB_AddrList().isHeldByRun());

        QDBusPendingReply<> close = proxy().CloseDocument();
        // The close answers without error at once; the window is already hidden or gone, and it is
        // deleted only after the run stops.
        QCOMPARE(finish(close), QString());
        QVERIFY(!m_window || !m_window->isVisible());
        QTRY_VERIFY(!m_window);
    }

    void secondStartHandsItsDocumentOver()
    {
        const QString doc = m_dir.filePath(QStringLiteral("handed over.qvl"));
        QVERIFY(QFile::copy(QDir(test::sourceDir()).filePath(QStringLiteral("examples/welcome.qvl")), doc));
        QProcess second;
        second.setWorkingDirectory(m_dir.path());
        // The second instance runs in the temporary folder with a relative file name, and it must
        // exit 0 after handing the document over.
        second.start(QString::fromLocal8Bit(qgetenv("QVL_MAILER_EXE")), {QStringLiteral("handed over.qvl")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        // The first instance answers on its event loop: no blocking wait here.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        Dlg_Mail *opened = nullptr;
        // The lambda scans the open documents for a mail window whose Mailfile is the copy's
        // absolute path; QTRY repeats it until one is found.
        QTRY_VERIFY((opened = [&]() -> Dlg_Mail * {
            for (QObject *o : Main::instance().openedDocuments())
                if (auto *w = qobject_cast<Dlg_Mail *>(o);
                    w && w->Mailfile == QFileInfo(doc).absoluteFilePath())
                    return w;
            return nullptr;
        }()));
        // The opened document is the target now; the clean-up closes it.
        m_window->close();
        m_window = opened;
        QCOMPARE(MainUi::instance().MailDlg(), opened);
    }

    void desktopOpensFileUris()
    {
        const QString doc = m_dir.filePath(QStringLiteral("from the desktop.qvl"));
        QVERIFY(QFile::copy(QDir(test::sourceDir()).filePath(QStringLiteral("examples/welcome.qvl")), doc));
        const QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-program"));
        // Sends a raw org.freedesktop.Application call at the desktop object path over the second
        // connection and returns finish's result.
        const auto call = [&](const QString &method, const QVariantList &args) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                QLatin1String(ScriptService::kServiceName), QLatin1String(ScriptService::kDesktopPath),
                QStringLiteral("org.freedesktop.Application"), method);
            m.setArguments(args);
            return finish(other.asyncCall(m));
        };
        // ActivateAction "compose" is answered with the not-handled error.
        QCOMPARE(call(QStringLiteral("ActivateAction"),
                      {QStringLiteral("compose"), QVariantList{}, QVariantMap{}}),
                 QString::fromLatin1(ScriptService::kErrorNotHandled));
        // Open takes a list of file URIs plus a platform-data map; the document must become the
        // target window.
        QCOMPARE(
            call(QStringLiteral("Open"), {QStringList{QUrl::fromLocalFile(doc).toString()}, QVariantMap{}}),
            QString());
        QTRY_COMPARE(MainUi::instance().MailDlg()->Mailfile, QFileInfo(doc).absoluteFilePath());
        m_window->close();
        m_window = MainUi::instance().MailDlg();
    }
};

QTEST_MAIN(TestScriptInterface)
#include "tst_scriptinterface.moc"
