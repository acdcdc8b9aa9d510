#include "ui/AppleScript_Handler.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/AccountMenu.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ScriptRecipients.h"
#include "lists/StoredListMenu.h"
#include "mime/AttachmentList.h"
#include "ui/Dlg_Mail.h"
#include "ui/MailAccountCommands.h"
#include "ui/MailListCommands.h"
#include "ui/MainUi.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

#include <memory>
#include <optional>

namespace qvl {

namespace {

const char *const kCls = "AppleScript_Handler";
constexpr int kRecipientsPage = 1;

// isAEVDriven for the extent of a handler's work.
class ScriptDriven
{
public:
    ScriptDriven()
        : m_was(std::exchange(Main::instance().isAEVDriven, true))
    {
    }
    ~ScriptDriven() { Main::instance().isAEVDriven = m_was; }
    ScriptDriven(const ScriptDriven &) = delete;
    ScriptDriven &operator=(const ScriptDriven &) = delete;

private:
    bool m_was;
};

bool is(const QString &code, const char *expected)
{
    return code.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// The direct parameter as text: a text as it is, a number in decimal, none
// as empty.
std::optional<QString> textOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return v.toString();
    default:
        return std::nullopt;
    }
}

// The direct parameter as an integer: a number, or a text holding one.
std::optional<int> integerOf(const QVariant &v)
{
    bool ok = false;
    int n = 0;
    switch (v.typeId()) {
    case QMetaType::QString:
        n = v.toString().trimmed().toInt(&ok);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        n = v.toInt(&ok);
        break;
    default:
        break;
    }
    return ok ? std::optional<int>(n) : std::nullopt;
}

ScriptAnswer answer(bool handled)
{
    return handled ? ScriptAnswer::Handled : ScriptAnswer::NotHandled;
}

bool isOpen(Dlg_Mail *window)
{
    return window && Main::instance().openedDocuments().contains(window);
}

} // namespace

AppleScript_Handler::AppleScript_Handler(QObject *parent)
    : QObject(parent)
{
}

Dlg_Mail *AppleScript_Handler::MailDlg() const
{
    return m_mailDlg;
}

void AppleScript_Handler::HandleAppleEvent(const ScriptEvent &event, const Done &done)
{
    const QString &cls = event.eventClass;
    const QString &id = event.eventId;
    if (is(id, "DATA") && (is(cls, "AddR") || is(cls, "Qrvx"))) {
        dataEvent(event, done);
        return;
    }
    if (is(id, "AESC")) {
        Dlg_Mail *window = guarded(eventAt("Main", "HandleAppleEvent"), [&] { return targetWindow(); });
        if (!window) {
            done(ScriptAnswer::Failed);
            return;
        }
        Handle_AppleScriptAE(window, event, done);
        return;
    }
    if (is(id, "dosc") && is(cls, "misc")) {
        guarded(eventAt("Main", "HandleAppleEvent"), [&] {
            if (Dlg_Mail *w = MainUi::instance().MailDlg())
                w->update();
        });
    }
    // "appr" (an appearance change) needs no passing on: the desktop tells
    // the toolkit itself. Both it and the redraw are answered as not handled.
    done(ScriptAnswer::NotHandled);
}

Dlg_Mail *AppleScript_Handler::targetWindow()
{
    MainUi &ui = MainUi::instance();
    Dlg_Mail *window = ui.MailDlg();
    // A closed window is no target: a new one takes its place.
    if (!isOpen(window)) {
        window = ui.Document_Create(QString(), true);
        Main::instance().Startingup = false;
    }
    return window;
}

void AppleScript_Handler::dataEvent(const ScriptEvent &event, const Done &done)
{
    const ScriptAnswer result = guarded(eventAt("Main", "HandleAppleEvent"), [&] {
        const std::optional<QString> record = textOf(event.parameter);
        if (!record)
            return ScriptAnswer::InvalidParameter;
        Dlg_Mail *window = targetWindow();
        if (!window)
            return ScriptAnswer::Failed;
        m_mailDlg = window;
        ScriptDriven driven;
        window->tabPanel()->setCurrentIndex(kRecipientsPage);
        MailListCommands *lists = window->listCommands();
        ScriptRecipients::DataEventResult added;
        lists->runOperation([&] {
            added = ScriptRecipients::addDataRecord(
                window->document(), *record, Main::instance().prefs.Prefs_Recipients_DupCheck == 1, *lists);
        });
        // The refusals go to the error window in one piece: line by line it
        // would redraw its whole list for every address refused.
        if (!added.errors.isEmpty())
            lists->List_ImportErrors(added.errors, false);
        return ScriptAnswer::Handled;
    });
    done(result);
}

void AppleScript_Handler::Handle_AppleScriptAE(Dlg_Mail *window, const ScriptEvent &event, const Done &done)
{
    m_mailDlg = window;
    const QString &cls = event.eventClass;
    const QVariant &p = event.parameter;
    if (is(cls, "CDOC")) {
        Handle_CDOC(done);
        return;
    }
    ScriptDriven driven;
    const auto withText = [&](ScriptAnswer (AppleScript_Handler::*handler)(const QString &)) {
        const std::optional<QString> text = textOf(p);
        return text ? (this->*handler)(*text) : ScriptAnswer::InvalidParameter;
    };
    const auto withInteger = [&](ScriptAnswer (AppleScript_Handler::*handler)(int)) {
        const std::optional<int> n = integerOf(p);
        return n ? (this->*handler)(*n) : ScriptAnswer::InvalidParameter;
    };
    ScriptAnswer result = ScriptAnswer::NotHandled;
    if (is(cls, "NDOC"))
        result = Handle_NDOC();
    else if (is(cls, "SUBJ"))
        result = withText(&AppleScript_Handler::Handle_SUBJ);
    else if (is(cls, "MSGC"))
        result = withText(&AppleScript_Handler::Handle_MSGC);
    else if (is(cls, "FORM"))
        result = withInteger(&AppleScript_Handler::Handle_FORM);
    else if (is(cls, "PRIO"))
        result = withInteger(&AppleScript_Handler::Handle_PRIO);
    else if (is(cls, "ATTE"))
        result = withInteger(&AppleScript_Handler::Handle_ATTE);
    else if (is(cls, "ATTC"))
        result = withText(&AppleScript_Handler::Handle_ATTC);
    else if (is(cls, "ACCO"))
        result = withText(&AppleScript_Handler::Handle_ACCO);
    else if (is(cls, "SELE"))
        result = withText(&AppleScript_Handler::Handle_SELE);
    else if (is(cls, "SLIS"))
        result = Handle_SLIS();
    else if (is(cls, "SLIA"))
        result = withText(&AppleScript_Handler::Handle_SLIA);
    else if (is(cls, "ADDF"))
        result = withText(&AppleScript_Handler::Handle_ADDF);
    else if (is(cls, "DELE"))
        result = withText(&AppleScript_Handler::Handle_DELE);
    else if (is(cls, "SEND"))
        result = withInteger(&AppleScript_Handler::Handle_SEND);
    done(result);
}

ScriptAnswer AppleScript_Handler::Handle_NDOC()
{
    return guarded(methodAt(kCls, "Handle_ApplescriptAE"), [&] {
        Dlg_Mail *window = MainUi::instance().Document_Create(QString(), true);
        Main::instance().Startingup = false;
        m_mailDlg = window;
        return answer(window != nullptr);
    });
}

void AppleScript_Handler::Handle_CDOC(const Done &done)
{
    QPointer<Dlg_Mail> window = m_mailDlg;
    const HandlerPlace place = methodAt(kCls, "Handle_ApplescriptAE");
    const bool waiting = guarded(place, [&] {
        RecipientTable &table = window->document().LB_AddrList();
        if (!table.isHeldByRun())
            return false;
        // The run is stopped first and the window closed once the run has
        // settled its statuses; the reply waits for that.
        ScriptDriven driven;
        if (DeliveryRun *run = window->deliveryRun())
            run->Mail_Cancel();
        return table.isHeldByRun();
    });
    if (!waiting) {
        done(window ? closeWindow(window) : ScriptAnswer::Failed);
        return;
    }
    auto *watch = new QObject(this);
    auto finish = [this, window, watch, done] {
        if (watch->property("finished").toBool())
            return;
        watch->setProperty("finished", true);
        watch->deleteLater();
        done(window ? closeWindow(window) : ScriptAnswer::Handled);
    };
    connect(&window->document().LB_AddrList(), &RecipientTable::heldByRunChanged, watch, [finish](bool held) {
        if (!held)
            finish();
    });
    connect(window, &QObject::destroyed, watch, finish);
}

ScriptAnswer AppleScript_Handler::closeWindow(Dlg_Mail *window)
{
    return guarded(methodAt(kCls, "Handle_ApplescriptAE"), [&] {
        ScriptDriven driven;
        window->document().LB_AddrList().Recipient_RemoveAll();
        return answer(window->close());
    });
}

ScriptAnswer AppleScript_Handler::Handle_SUBJ(const QString &text)
{
    return guarded(methodAt(kCls, "Handle_SUBJ"), [&] {
        m_mailDlg->document().setText(TextField::ED_Subject, text);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_MSGC(const QString &text)
{
    return guarded(methodAt(kCls, "Handle_MSGC"), [&] {
        m_mailDlg->document().setText(TextField::ED_Body, text);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_FORM(int value)
{
    return guarded(methodAt(kCls, "Handle_FORM"), [&] {
        // The web page cannot be chosen this way: 3 is styled text.
        const int format = value == 1   ? FormatTextAndHTML
                           : value == 2 ? FormatHTMLOnly
                           : value == 3 ? FormatStyledText
                                        : FormatText;
        m_mailDlg->document().setChoice(ChoiceField::PopupFormat, format);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_PRIO(int value)
{
    return guarded(methodAt(kCls, "Handle_PRIO"), [&] {
        // A negative value is taken as out of range: normal priority.
        const int count = int(DocumentFields::entries(ChoiceField::Popup_Priority).size());
        m_mailDlg->document().setChoice(ChoiceField::Popup_Priority, value >= 0 && value < count ? value : 2);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_ATTE(int value)
{
    return guarded(methodAt(kCls, "Handle_ATTE"), [&] {
        const int count = int(DocumentFields::entries(ChoiceField::PopUp_Encoding).size());
        m_mailDlg->document().setChoice(ChoiceField::PopUp_Encoding, value >= 0 && value < count ? value : 0);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_ATTC(const QString &path)
{
    return guarded(methodAt(kCls, "Handle_ATTA"), [&] {
        QString file;
        if (path.startsWith(u':')) {
            // Below the program's folder, the rest in the colon-separated
            // form of the classic paths or with slashes.
            QString rest = path.mid(1);
            rest.replace(u':', u'/');
            file = QDir(QCoreApplication::applicationDirPath()).filePath(rest);
        } else if (QFileInfo(path).isAbsolute()) {
            file = path;
        }
        // No file reference can be made from a relative path: nothing to do.
        if (!file.isEmpty()) {
            const QFileInfo info(QDir::cleanPath(file));
            m_mailDlg->attachmentList().Attachment_AddToList(info.fileName(), info.absoluteFilePath());
        }
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_ACCO(const QString &name)
{
    return guarded(methodAt(kCls, "Handle_ACCO"), [&] {
        MailAccountCommands *accounts = m_mailDlg->accountCommands();
        if (!name.isEmpty()) {
            // No account of that name changes nothing.
            accounts->selectDefaultAccount(name);
            return ScriptAnswer::Handled;
        }
        MailingDocument &doc = m_mailDlg->document();
        doc.setPop_accounts(-1, int(accounts->accounts().accountCount()));
        for (TextField f :
             {TextField::ED_AccountID, TextField::ED_SMTPHostAdress, TextField::ED_From,
              TextField::ED_ReplyTo, TextField::Ed_Name, TextField::ED_Signature, TextField::ED_POPAccountID,
              TextField::ED_POPHostAddress, TextField::ED_POPPassword})
            doc.setText(f, QString());
        doc.setChoice(ChoiceField::PopAuth, 0);
        accounts->showAccounts();
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_SELE(const QString &name)
{
    return guarded(methodAt(kCls, "Handle_SELE"), [&] {
        MailListCommands *lists = m_mailDlg->listCommands();
        RecipientTable &table = m_mailDlg->document().LB_AddrList();
        int entry = -1;
        if (!name.isEmpty()) {
            const QList<StoredLists::Entry> &entries = lists->storedLists().entries();
            for (int i = 0; i < entries.size() && entry < 0; ++i)
                if (entries.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                    entry = i;
            if (entry < 0 || entry == table.CurrentListRow)
                return ScriptAnswer::Handled;
        }
        lists->runOperation([&] {
            table.Recipient_RemoveAll();
            if (entry >= 0)
                lists->storedLists().chooseList(entry, false);
        });
        lists->showListEntry();
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_SLIS()
{
    return guarded(methodAt(kCls, "Handle_SLIS"), [&] {
        m_mailDlg->listCommands()->List_Update();
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_SLIA(const QString &text)
{
    return guarded(methodAt(kCls, "Handle_SLIA"), [&] {
        MailListCommands *lists = m_mailDlg->listCommands();
        const QString name = text.trimmed();
        // An empty name, or one a list already has, only beeps.
        if (name.isEmpty() || !lists->storedLists().saveAsNewList(name))
            lists->beep();
        lists->showListEntry();
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_ADDF(const QString &text)
{
    return guarded(methodAt(kCls, "Handle_ADDF"), [&] {
        ScriptRecipients::addRecipients(m_mailDlg->document(), text,
                                        Main::instance().prefs.Prefs_Recipients_DupCheck == 1);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_DELE(const QString &text)
{
    return guarded(methodAt(kCls, "Handle_DELE"), [&] {
        ScriptRecipients::deleteRecipients(m_mailDlg->document(), text);
        return ScriptAnswer::Handled;
    });
}

ScriptAnswer AppleScript_Handler::Handle_SEND(int value)
{
    return guarded(methodAt(kCls, "Handle_SEND"), [&] {
        m_mailDlg->document().setCheck(CheckField::Check_ReturnRecept, value >= 1);
        // Without the checks before sending; the run goes on after the reply.
        m_mailDlg->deliveryRun()->Mail_Send(DeliveryRun::ModeSend, false);
        return ScriptAnswer::Handled;
    });
}

} // namespace qvl
