#pragma once

#include "document/DeliveryExtras.h"
#include "document/DocumentFields.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <array>
#include <optional>

namespace qvl {

class RecipientTable;
struct Preferences;

// One row of the attachment list: the name shown and the file it stands for.
struct AttachmentEntry
{
    QString name;
    QString path;
};

// Which settings controls are shown or enabled; follows PopAuth,
// Pop_BulkNum, CheckCustom and the account selection.
struct SettingsState
{
    bool Popup_ESMTPAuth_visible = false;
    bool ED_POPHostAddress_visible = false;
    bool Popup_POPSSL_visible = false;
    bool ED_POPAccountID_enabled = false;
    bool ED_POPPassword_enabled = false;
    bool Pop_Interval_enabled = false;     // and its label
    bool ED_DefaultToHeader_enabled = false; // and its label
    bool Push_Update_enabled = false;

    friend bool operator==(const SettingsState &, const SettingsState &) = default;
};

// One mailing: the fields of its window (named as the controls that show
// them), the window properties that belong to the document, and its
// recipient table. The window binds its widgets to these fields; the file,
// merge and delivery code read and write them here, never through widgets.
//
// Every setter that changes a value emits the field's signal and marks the
// document changed, as the field-change handlers of the window do; loaders
// clear DocHasChanged when they are done.
class MailingDocument : public QObject
{
    Q_OBJECT

public:
    // Runs the non-widget part of the opening work of a new window: the
    // defaults of every field, the tag names, character set and duplicate
    // check from `prefs` (the window passes the application's), no file,
    // not changed.
    explicit MailingDocument(const Preferences &prefs, QObject *parent = nullptr);
    // The same with the preferences a fresh installation starts from.
    explicit MailingDocument(QObject *parent = nullptr);
    ~MailingDocument() override;

    // ---- Fields --------------------------------------------------------
    [[nodiscard]] QString text(TextField f) const { return m_text[std::size_t(f)]; }
    // One-line fields keep only what precedes the first line break or TAB.
    void setText(TextField f, const QString &text);
    [[nodiscard]] int choice(ChoiceField f) const { return m_choice[std::size_t(f)]; }
    // An index outside the menu's entries is ignored (the selection stays).
    void setChoice(ChoiceField f, int index);
    [[nodiscard]] bool check(CheckField f) const { return m_check[std::size_t(f)]; }
    void setCheck(CheckField f, bool on);

    // The cleaning of the one-line fields: cut at the first CR, then at the
    // first LF, then at the first TAB.
    [[nodiscard]] static QString oneLine(const QString &text);

    // Mirrors of fields, under the names the delivery code uses.
    [[nodiscard]] bool SMTP_Custom() const { return check(CheckField::CheckCustom); }
    [[nodiscard]] int SMTP_HTML() const { return choice(ChoiceField::PopupFormat); }
    [[nodiscard]] int SMTP_Auth() const { return choice(ChoiceField::PopAuth); }

    // The recipient table LB_AddrList, owned by the document.
    [[nodiscard]] RecipientTable &LB_AddrList() const { return *m_table; }

    // ---- Changed state -------------------------------------------------
    [[nodiscard]] bool DocHasChanged() const { return m_changed; }
    void setDocHasChanged(bool changed);

    // ---- Accounts (Pop_accounts) and the save button -------------------
    // The selected index of Pop_accounts (-1: no entry) and how many account
    // entries precede the command entries at the end of that menu.
    [[nodiscard]] int Pop_accounts() const { return m_accountIndex; }
    [[nodiscard]] int accountEntryCount() const { return m_accountEntries; }
    void setPop_accounts(int index, int accountEntryCount);
    [[nodiscard]] bool isAccountSelected() const;
    [[nodiscard]] bool Push_Update() const { return m_pushUpdate; }
    void setPush_Update(bool enabled);

    // ---- Settings page -------------------------------------------------
    [[nodiscard]] SettingsState settingsState() const;
    [[nodiscard]] static SettingsState settingsStateFor(int popAuth, int popBulkNum, bool checkCustom,
                                                        bool pushUpdate);
    // Back to the reset defaults: no account, five connections, everything
    // else 0 or empty, CheckCustom on.
    void Interface_ResetSettingsPanel();

    // First activation: a document whose PopupFormat shows no entry gets
    // plain text. Not a change of the document.
    void applyFirstActivation();

    // ---- One-level undo of the focused text field ----------------------
    [[nodiscard]] std::optional<TextField> FocusedControl() const { return m_focused; }
    [[nodiscard]] bool Undo_Available() const { return m_undoAvailable; }
    [[nodiscard]] QString Undo_Buffer() const { return m_undoBuffer; }
    QByteArray Undo_Styles;
    // A field got the focus: it becomes FocusedControl and its text the
    // undo buffer.
    void focusIn(TextField f);
    // The focused field lost the focus: nothing to undo any more.
    void focusOut();
    // Gives up the undo buffer (selection changes in the table and the like).
    void dropUndo();
    // A command changed a field in one go (a style or layout command on the
    // body): what it replaced, text and styles, can be put back.
    void keepUndo(TextField f, const QString &text, const QByteArray &styles);
    // Puts the undo buffer back into the focused field; false when there was
    // nothing to undo.
    bool undo();

    // ---- Tag names -----------------------------------------------------
    // Tag_Opt(1..20): headings of tag columns and names in the tag menus.
    [[nodiscard]] QString Tag_Opt(int n) const;
    void setTag_Opt(int n, const QString &name);
    [[nodiscard]] const std::array<QString, 20> &tagNames() const { return m_tagOpt; }
    void setTagNames(const std::array<QString, 20> &names);

    // ---- List headers and DKIM signing ----------------------------------
    [[nodiscard]] const ListHeaderSettings &listHeaders() const { return m_listHeaders; }
    void setListHeaders(const ListHeaderSettings &settings);
    // Signing belongs to the sender's identity: it counts as an account
    // field.
    [[nodiscard]] const DkimSettings &dkim() const { return m_dkim; }
    void setDkim(const DkimSettings &settings);

    // ---- Window properties that belong to the document ------------------
    QString Mailfile;                 // empty for a new, never-saved document
    bool Status_DocumentFileLocked = false;
    QString ColumnWidths = QString::fromLatin1(DocumentFields::kDefaultColumnWidths);
    int BodyLines = 0;
    int windowWidth = 0;              // remembered from a file, 0: keep the window's
    int windowHeight = 0;
    QColor bodyBackgroundColor = Qt::white;
    bool FilePane = false;            // DisclosureTriangle1: attachment pane open
    QByteArray ED_Body_Style;         // style data of a styled-text body
    QList<QPair<int, int>> ED_Body_Alignment; // (line, alignment 2 or 3)
    QList<AttachmentEntry> ListAttachments;

    int Prefs_CharEncoding = 0;
    QString Prefs_CharSet;
    bool Prefs_ASCIIbased = false;

    QString CurrentAccount;
    int CurrentAccountRow = -1;
    QString CurrentPrefix;
    int CurrentPrefixRow = -1;

    QString DefaultImportOrder = DocumentFields::defaultImportOrder();
    QDateTime ScheduleDate;
    const QString crlf = QStringLiteral("\r\n");
    bool FindNext = false;
    int FindNextStart = 0;

Q_SIGNALS:
    void textChanged(qvl::TextField field);
    void choiceChanged(qvl::ChoiceField field);
    void checkChanged(qvl::CheckField field);
    void docHasChangedChanged(bool changed);
    void settingsStateChanged();
    void tagNamesChanged();
    void undoStateChanged();
    void deliveryExtrasChanged();

private:
    void fieldEdited(bool accountField);
    void emitSettingsIfChanged();

    std::array<QString, kTextFieldCount> m_text;
    std::array<int, kChoiceFieldCount> m_choice{};
    std::array<bool, kCheckFieldCount> m_check{};
    std::array<QString, 20> m_tagOpt;
    RecipientTable *m_table = nullptr;
    bool m_changed = false;
    int m_accountIndex = -1;
    int m_accountEntries = 0;
    bool m_pushUpdate = false;
    std::optional<TextField> m_focused;
    bool m_undoAvailable = false;
    QString m_undoBuffer;
    SettingsState m_lastSettings;
    ListHeaderSettings m_listHeaders;
    DkimSettings m_dkim;
};

} // namespace qvl
