/*
 * Keeps one mailing's window fields in arrays indexed by the field enums and turns each real
 * change into signals. The field setters return early when nothing changes; otherwise they store,
 * emit the field's signal and mostly go through fieldEdited. fieldEdited marks the document
 * changed and, for an account field while an account is selected, turns on Push_Update. Choice and
 * check changes, the account selection and Push_Update then let emitSettingsIfChanged signal only
 * a real SettingsState difference. A one-level undo keeps one buffer for the focused text field,
 * and tag names are pushed into the owned table on each change.
 */
#include "document/MailingDocument.h"

#include "app/Preferences.h"
#include "document/RecipientTable.h"
#include "platform/Clock.h"

namespace qvl {

MailingDocument::MailingDocument(QObject *parent)
    : MailingDocument(Preferences{}, parent)
{
}

MailingDocument::MailingDocument(const Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_table(new RecipientTable(this))
{
    Prefs_CharEncoding = prefs.Prefs_DefaultCharEncoding;

    // A new document shows no format until its window is first activated.
    m_choice[std::size_t(ChoiceField::PopupFormat)] = -1;
    m_choice[std::size_t(ChoiceField::Popup_Priority)] = 2;
    m_choice[std::size_t(ChoiceField::Popup_Connections)] = 3;
    m_check[std::size_t(CheckField::CheckCustom)] = true;
    m_check[std::size_t(CheckField::CheckLogOutput)] = true;

    m_tagOpt = prefs.Default_Tag_Opt;
    m_table->setTagNames(m_tagOpt);
    m_table->setDuplicateCheck(prefs.Prefs_Recipients_DupCheck != 0);
    ScheduleDate = Clock::now();
    // Baseline for emitSettingsIfChanged, so later calls signal only when the derived state
    // differs from what the constructor set up.
    m_lastSettings = settingsState();

    // Edits inside the recipient table mark the whole document changed. The document is the
    // connection's context, so the connection ends with it.
    connect(m_table, &RecipientTable::documentEdited, this, [this] { setDocHasChanged(true); });
}

MailingDocument::~MailingDocument() = default;

QString MailingDocument::oneLine(const QString &text)
{
    QString t = text;
    // A line ending is CR LF, CR or LF; cutting at the first CR covers the
    // first two, the LF cut the third.
    for (QChar stop : {QChar(u'\r'), QChar(u'\n'), QChar(u'\t')}) {
        // Each cut keeps only what precedes the first such character, so the result ends before
        // the earliest of the three. "ab\tc\r\nd" becomes "ab\tc" at the CR, then "ab" at the TAB.
        const qsizetype at = t.indexOf(stop);
        if (at >= 0)
            t.truncate(at);
    }
    return t;
}

void MailingDocument::setText(TextField f, const QString &text)
{
    // Normalising before the comparison means that pasting "x\ny" into a one-line field holding
    // "x" changes nothing and emits nothing.
    const QString value = DocumentFields::isOneLine(f) ? oneLine(text) : text;
    QString &slot = m_text[std::size_t(f)];
    if (slot == value)
        return;
    slot = value;
    Q_EMIT textChanged(f);
    if (f == TextField::ED_Log)
        return; // the log is written by runs, not edited
    // Only the first edit after focusIn offers undo. The buffer still holds the text from focus
    // time, so undo goes back past every later edit made while the field kept the focus.
    if (m_focused == f && !m_undoAvailable) {
        m_undoAvailable = true;
        Q_EMIT undoStateChanged();
    }
    fieldEdited(DocumentFields::isAccountField(f));
}

void MailingDocument::setChoice(ChoiceField f, int index)
{
    const int count = int(DocumentFields::entries(f).size());
    // With a menu of four entries, -1 (no entry) through 3 are stored, while 4 or -2 leave the
    // selection as it is.
    if (index < -1 || index >= count)
        return;
    int &slot = m_choice[std::size_t(f)];
    if (slot == index)
        return;
    slot = index;
    Q_EMIT choiceChanged(f);
    fieldEdited(DocumentFields::isAccountField(f));
    emitSettingsIfChanged();
}

void MailingDocument::setCheck(CheckField f, bool on)
{
    bool &slot = m_check[std::size_t(f)];
    if (slot == on)
        return;
    slot = on;
    Q_EMIT checkChanged(f);
    // The test mode is a menu switch of the window, not a saved field.
    if (f != CheckField::CK_TestMode)
        fieldEdited(DocumentFields::isAccountField(f));
    emitSettingsIfChanged();
}

void MailingDocument::fieldEdited(bool accountField)
{
    setDocHasChanged(true);
    // With no account selected (index -1 or a command entry), account edits only mark the document
    // changed and leave the save button off.
    if (accountField && isAccountSelected())
        setPush_Update(true);
}

void MailingDocument::setListHeaders(const ListHeaderSettings &settings)
{
    if (m_listHeaders == settings)
        return;
    m_listHeaders = settings;
    fieldEdited(false);
    Q_EMIT deliveryExtrasChanged();
}

void MailingDocument::setDkim(const DkimSettings &settings)
{
    if (m_dkim == settings)
        return;
    m_dkim = settings;
    fieldEdited(true);
    Q_EMIT deliveryExtrasChanged();
}

void MailingDocument::setDocHasChanged(bool changed)
{
    if (m_changed == changed)
        return;
    m_changed = changed;
    Q_EMIT docHasChangedChanged(changed);
}

void MailingDocument::setPop_accounts(int index, int accountEntryCount)
{
    // Stores both values without marking the document changed; selecting an account is not an edit
    // of the document.
    m_accountIndex = index;
    m_accountEntries = accountEntryCount;
    emitSettingsIfChanged();
}

bool MailingDocument::isAccountSelected() const
{
    // With three account entries, index 2 is an account, while index 3 is the first command entry
    // and counts as no account.
    return m_accountIndex >= 0 && m_accountIndex < m_accountEntries;
}

void MailingDocument::setPush_Update(bool enabled)
{
    if (m_pushUpdate == enabled)
        return;
    m_pushUpdate = enabled;
    emitSettingsIfChanged();
}

SettingsState MailingDocument::settingsStateFor(int popAuth, int popBulkNum, bool checkCustom,
                                                bool pushUpdate)
{
    SettingsState s;
    // A pure mapping. POP and APOP show the POP host and SSL menu, ESMTP shows its own auth menu,
    // and any method but none enables the POP ID and password.
    const bool pop = popAuth == AuthPOP || popAuth == AuthAPOP;
    s.Popup_ESMTPAuth_visible = popAuth == AuthESMTP;
    s.ED_POPHostAddress_visible = pop;
    s.Popup_POPSSL_visible = pop;
    s.ED_POPAccountID_enabled = popAuth != AuthNone;
    s.ED_POPPassword_enabled = popAuth != AuthNone;
    s.Pop_Interval_enabled = popBulkNum != 0;
    s.ED_DefaultToHeader_enabled = !checkCustom;
    s.Push_Update_enabled = pushUpdate;
    return s;
}

SettingsState MailingDocument::settingsState() const
{
    return settingsStateFor(choice(ChoiceField::PopAuth), choice(ChoiceField::Pop_BulkNum),
                            check(CheckField::CheckCustom), m_pushUpdate);
}

void MailingDocument::emitSettingsIfChanged()
{
    const SettingsState now = settingsState();
    if (now == m_lastSettings)
        return;
    m_lastSettings = now;
    Q_EMIT settingsStateChanged();
}

void MailingDocument::Interface_ResetSettingsPanel()
{
    // Deselect the account first so that emptying its fields does not offer
    // to save them into it.
    setPop_accounts(-1, m_accountEntries);
    // Push_Update goes off before the fields are emptied. With no account selected, the clearing
    // setters cannot turn it back on, but each value they change still marks the document changed.
    setPush_Update(false);
    setChoice(ChoiceField::Popup_Connections, 3);
    for (ChoiceField f : {ChoiceField::Pop_BulkNum, ChoiceField::Pop_Interval,
                          ChoiceField::Popup_SMTPSSL, ChoiceField::Popup_POPSSL,
                          ChoiceField::PopAuth, ChoiceField::Popup_ESMTPAuth,
                          ChoiceField::Pop_Precedence})
        setChoice(f, 0);
    for (TextField f : {TextField::ED_AccountID, TextField::ED_SMTPHostAdress,
                        TextField::ED_POPHostAddress, TextField::ED_POPAccountID,
                        TextField::ED_POPPassword, TextField::ED_DefaultToHeader,
                        TextField::ED_From, TextField::Ed_Name, TextField::ED_ReplyTo,
                        TextField::ED_Signature})
        setText(f, QString());
    setCheck(CheckField::CheckCustom, true);
}

void MailingDocument::applyFirstActivation()
{
    // The slot is written directly instead of through setChoice, so the document is not marked
    // changed and no settings check runs. Once the value is set, later calls return at once.
    int &format = m_choice[std::size_t(ChoiceField::PopupFormat)];
    if (format != -1)
        return;
    format = FormatText;
    Q_EMIT choiceChanged(ChoiceField::PopupFormat);
}

void MailingDocument::focusIn(TextField f)
{
    m_focused = f;
    m_undoBuffer = text(f);
    Undo_Styles.clear();
    Q_EMIT undoStateChanged();
}

void MailingDocument::focusOut()
{
    dropUndo();
}

void MailingDocument::dropUndo()
{
    if (!m_undoAvailable)
        return;
    m_undoAvailable = false;
    Q_EMIT undoStateChanged();
}

void MailingDocument::keepUndo(TextField f, const QString &text, const QByteArray &styles)
{
    m_focused = f;
    m_undoBuffer = text;
    Undo_Styles = styles;
    m_undoAvailable = true;
    Q_EMIT undoStateChanged();
}

bool MailingDocument::undo()
{
    if (!m_undoAvailable || !m_focused)
        return false;
    // Swaps texts: the buffer takes the current text, and the field gets the old one through
    // setText, which marks the document changed. Undo_Styles is not touched here.
    const QString previous = m_undoBuffer;
    m_undoBuffer = text(*m_focused);
    setText(*m_focused, previous);
    m_undoAvailable = false;
    Q_EMIT undoStateChanged();
    return true;
}

QString MailingDocument::Tag_Opt(int n) const
{
    return n >= 1 && n <= 20 ? m_tagOpt[std::size_t(n - 1)] : QString();
}

void MailingDocument::setTag_Opt(int n, const QString &name)
{
    // Tag numbers are 1-based over the 20 slots. An out-of-range number or an unchanged name is
    // ignored; otherwise the whole array goes to the table.
    if (n < 1 || n > 20 || m_tagOpt[std::size_t(n - 1)] == name)
        return;
    m_tagOpt[std::size_t(n - 1)] = name;
    m_table->setTagNames(m_tagOpt);
    Q_EMIT tagNamesChanged();
}

void MailingDocument::setTagNames(const std::array<QString, 20> &names)
{
    if (m_tagOpt == names)
        return;
    m_tagOpt = names;
    m_table->setTagNames(m_tagOpt);
    Q_EMIT tagNamesChanged();
}

} // namespace qvl
