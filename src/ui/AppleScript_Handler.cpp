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

#include <algorithm>
#include <iterator>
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

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The direct parameter as text: a text as it is, a number in decimal, none
// as empty.
std::optional<QString> textOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QString || isInteger(v))
        return v.toString();
    return std::nullopt;
}

// The direct parameter as an integer: a number, or a text holding one.
std::optional<int> integerOf(const QVariant &v)
{
    bool ok = false;
    int n = 0;
    if (v.typeId() == QMetaType::QString)
        n = v.toString().trimmed().toInt(&ok);
    else if (isInteger(v))
        n = v.toInt(&ok);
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

// The script commands. Each works on the target window, which NDOC
// replaces, and gets the direct parameter as its row in kCommands reads it.

// The direct parameter as a command reads it.
struct Argument
{
    QString text;
    int integer = 0;
};

using Target = QPointer<Dlg_Mail>;

ScriptAnswer Handle_NDOC(Target &window, const Argument &)
{
    window = MainUi::instance().Document_Create(QString(), true);
    Main::instance().Startingup = false;
    return answer(window != nullptr);
}

ScriptAnswer Handle_SUBJ(Target &window, const Argument &a)
{
    window->document().setText(TextField::ED_Subject, a.text);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_MSGC(Target &window, const Argument &a)
{
    window->document().setText(TextField::ED_Body, a.text);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_FORM(Target &window, const Argument &a)
{
    // The web page cannot be chosen this way: 3 is styled text.
    const int value = a.integer;
    const int format = value == 1   ? FormatTextAndHTML
                       : value == 2 ? FormatHTMLOnly
                       : value == 3 ? FormatStyledText
                                    : FormatText;
    window->document().setChoice(ChoiceField::PopupFormat, format);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_PRIO(Target &window, const Argument &a)
{
    // A negative value is taken as out of range: normal priority.
    const int value = a.integer;
    const int count = int(DocumentFields::entries(ChoiceField::Popup_Priority).size());
    window->document().setChoice(ChoiceField::Popup_Priority, value >= 0 && value < count ? value : 2);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_ATTE(Target &window, const Argument &a)
{
    const int value = a.integer;
    const int count = int(DocumentFields::entries(ChoiceField::PopUp_Encoding).size());
    window->document().setChoice(ChoiceField::PopUp_Encoding, value >= 0 && value < count ? value : 0);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_ATTC(Target &window, const Argument &a)
{
    const QString &path = a.text;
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
        window->attachmentList().Attachment_AddToList(info.fileName(), info.absoluteFilePath());
    }
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_ACCO(Target &window, const Argument &a)
{
    const QString &name = a.text;
    MailAccountCommands *accounts = window->accountCommands();
    if (!name.isEmpty()) {
        // No account of that name changes nothing.
        accounts->selectDefaultAccount(name);
        return ScriptAnswer::Handled;
    }
    MailingDocument &doc = window->document();
    doc.setPop_accounts(-1, int(accounts->accounts().accountCount()));
    for (TextField f : {TextField::ED_AccountID, TextField::ED_SMTPHostAdress, TextField::ED_From,
                        TextField::ED_ReplyTo, TextField::Ed_Name, TextField::ED_Signature,
                        TextField::ED_POPAccountID, TextField::ED_POPHostAddress, TextField::ED_POPPassword})
        doc.setText(f, QString());
    doc.setChoice(ChoiceField::PopAuth, 0);
    accounts->showAccounts();
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_SELE(Target &window, const Argument &a)
{
    const QString &name = a.text;
    MailListCommands *lists = window->listCommands();
    RecipientTable &table = window->document().LB_AddrList();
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
}

ScriptAnswer Handle_SLIS(Target &window, const Argument &)
{
    window->listCommands()->List_Update();
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_SLIA(Target &window, const Argument &a)
{
    MailListCommands *lists = window->listCommands();
    const QString name = a.text.trimmed();
    // An empty name, or one a list already has, only beeps.
    if (name.isEmpty() || !lists->storedLists().saveAsNewList(name))
        lists->beep();
    lists->showListEntry();
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_ADDF(Target &window, const Argument &a)
{
    ScriptRecipients::addRecipients(window->document(), a.text,
                                    Main::instance().prefs.Prefs_Recipients_DupCheck == 1);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_DELE(Target &window, const Argument &a)
{
    ScriptRecipients::deleteRecipients(window->document(), a.text);
    return ScriptAnswer::Handled;
}

ScriptAnswer Handle_SEND(Target &window, const Argument &a)
{
    window->document().setCheck(CheckField::Check_ReturnRecept, a.integer >= 1);
    // Without the checks before sending; the run goes on after the reply.
    window->deliveryRun()->Mail_Send(DeliveryRun::ModeSend, false);
    return ScriptAnswer::Handled;
}

enum class Parameter { None, Text, Integer };

struct Command
{
    const char *eventClass;
    const char *eventId;
    Parameter parameter;
    // Null for CDOC, whose reply waits for the window to close.
    ScriptAnswer (*handler)(Target &window, const Argument &argument);
    // The handler's name in the error log.
    const char *place;
};

// Class and ID compared ignoring case; a parameter of the wrong type is
// refused before the handler runs.
constexpr Command kCommands[] = {
    {"NDOC", "AESC", Parameter::None, &Handle_NDOC, "Handle_ApplescriptAE"},
    {"CDOC", "AESC", Parameter::None, nullptr, "Handle_ApplescriptAE"},
    {"SUBJ", "AESC", Parameter::Text, &Handle_SUBJ, "Handle_SUBJ"},
    {"MSGC", "AESC", Parameter::Text, &Handle_MSGC, "Handle_MSGC"},
    {"FORM", "AESC", Parameter::Integer, &Handle_FORM, "Handle_FORM"},
    {"PRIO", "AESC", Parameter::Integer, &Handle_PRIO, "Handle_PRIO"},
    {"ATTE", "AESC", Parameter::Integer, &Handle_ATTE, "Handle_ATTE"},
    {"ATTC", "AESC", Parameter::Text, &Handle_ATTC, "Handle_ATTA"},
    {"ACCO", "AESC", Parameter::Text, &Handle_ACCO, "Handle_ACCO"},
    {"SELE", "AESC", Parameter::Text, &Handle_SELE, "Handle_SELE"},
    {"SLIS", "AESC", Parameter::None, &Handle_SLIS, "Handle_SLIS"},
    {"SLIA", "AESC", Parameter::Text, &Handle_SLIA, "Handle_SLIA"},
    {"ADDF", "AESC", Parameter::Text, &Handle_ADDF, "Handle_ADDF"},
    {"DELE", "AESC", Parameter::Text, &Handle_DELE, "Handle_DELE"},
    {"SEND", "AESC", Parameter::Integer, &Handle_SEND, "Handle_SEND"},
};

const Command *findCommand(const QString &eventClass, const QString &eventId)
{
    for (const Command &c : kCommands)
        if (is(eventClass, c.eventClass) && is(eventId, c.eventId))
            return &c;
    return nullptr;
}

// Whether `eventId` is the ID of the script commands, whatever the class.
bool isScriptCommand(const QString &eventId)
{
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](const Command &c) { return is(eventId, c.eventId); });
}

std::optional<Argument> argumentOf(Parameter kind, const QVariant &v)
{
    switch (kind) {
    case Parameter::None:
        break;
    case Parameter::Text:
        if (const std::optional<QString> text = textOf(v))
            return Argument{*text};
        return std::nullopt;
    case Parameter::Integer:
        if (const std::optional<int> n = integerOf(v))
            return Argument{QString(), *n};
        return std::nullopt;
    }
    return Argument{};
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
    if (isScriptCommand(id)) {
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
    const Command *command = findCommand(event.eventClass, event.eventId);
    if (command && !command->handler) {
        Handle_CDOC(done);
        return;
    }
    ScriptDriven driven;
    ScriptAnswer result = ScriptAnswer::NotHandled;
    if (command) {
        const std::optional<Argument> argument = argumentOf(command->parameter, event.parameter);
        result = argument ? guarded(methodAt(kCls, command->place),
                                    [&] { return command->handler(m_mailDlg, *argument); })
                          : ScriptAnswer::InvalidParameter;
    }
    done(result);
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

} // namespace qvl
