#pragma once

#include "mime/StyledText.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QPushButton;
class QTabWidget;

namespace qvl {

class AttachmentList;
class AttachmentListWidget;
class DeliveryRun;
class DeliveryRunView;
class DocumentActions;
class MailAccountCommands;
class Dlg_FileProgress;
class EncodingState;
class EncodingStatus;
class MailDeliveryPage;
class MailFieldBinder;
class MailCommands;
class MailPreflight;
class MailPreview;
class MailListCommands;
class MailMessagePage;
class MailPreviewPage;
class MailRecipientsPage;
class MailSettingsPage;
class PopupTags;
class StaleStatus;
class MailingDocument;
class WidgetPrompter;

// A mailing window: shows and edits one mailing document. The document
// (with its recipient table) holds the data and the behaviour; the window
// binds a widget to each field, named as the field, and asks the user the
// questions the document raises.
class Dlg_Mail : public QMainWindow
{
    Q_OBJECT

public:
    explicit Dlg_Mail(QWidget *parent = nullptr);
    ~Dlg_Mail() override;

    // The document file, empty while untitled.
    QString Mailfile;
    // Index in Main's list of opened documents (1-based).
    int DocumentNumber = 0;
    // Number in the window menu.
    int MailWindowNumber = -1;

    [[nodiscard]] QTabWidget *tabPanel() const { return m_tabs; }
    [[nodiscard]] MailingDocument &document() const { return *m_doc; }
    [[nodiscard]] MailRecipientsPage *recipientsPage() const { return m_recipientsPage; }
    [[nodiscard]] MailSettingsPage *settingsPage() const { return m_settingsPage; }
    [[nodiscard]] Dlg_FileProgress *progressWindow() const { return m_progress; }
    [[nodiscard]] DocumentActions *documentActions() const { return m_docActions; }
    [[nodiscard]] EncodingStatus *encodingStatus() const { return m_encodingStatus; }
    [[nodiscard]] AttachmentListWidget *attachmentWidget() const { return m_attachmentWidget; }
    [[nodiscard]] AttachmentList &attachmentList() const { return *m_attachmentList; }
    [[nodiscard]] DeliveryRun *deliveryRun() const { return m_run; }
    [[nodiscard]] EncodingState &encodingState() const { return *m_encoding; }
    // Import, export, stored lists and the List menu.
    [[nodiscard]] MailListCommands *listCommands() const { return m_listCommands; }
    // The account chooser, its save button and the subject prefixes.
    [[nodiscard]] MailAccountCommands *accountCommands() const { return m_accountCommands; }
    // The window's own menu and toolbar commands and the enabling rules.
    [[nodiscard]] MailCommands *commands() const { return m_commands; }
    // The preview page's recipient, renderer and browser preview.
    [[nodiscard]] MailPreview *preview() const { return m_preview; }
    // The check of every recipient before a send, and its menu command.
    [[nodiscard]] MailPreflight *preflight() const { return m_preflight; }

    // Loads the document file into the window (Document_Load); false when it
    // could not be read.
    bool loadDocument(const QString &file);

    // Commands of the window that work on the document.
    void Interface_ResetSettingsPanel();
    void Mail_ResetStatus();
    int Recipient_Select(int kind);
    // Fonts, tag menus and column widths; a new document gets plain text.
    void applyFirstActivation();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateTitleFile();
    // The body's background from the document (all formats).
    void applyBodyBackground();
    // The attachment pane open or closed, its triangle following.
    void setFilePane(bool open);
    // The fields of the send check that failed get the warning background,
    // the others white.
    void markCheckFields(const QStringList &fields);
    // The window's character set applied and copied into the document.
    void applyEncoding(int code);
    // The styled body: filled from the document after a load, its styles
    // and background written back into the document before a save.
    void loadStyledBody();
    void storeStyledBody();
    // The styled body as the editor holds it now, saved or not; none unless
    // the format is styled text.
    [[nodiscard]] std::optional<StyledText> editorStyledBody() const;
    // The attachment page: put in place of the page's plain list, filled
    // from the document and written back on each change.
    void installAttachments();
    void loadAttachments();
    void storeAttachments();
    // The tag menus (PopupTags button, Edit menu's tag submenu) with the
    // document's optional tag names.
    void updateTagMenus();
    // The delivery run of the window and what shows it.
    void installToolbar();
    void installDelivery();
    // A close request while a run holds the table: asks (unless
    // script-driven) and cancels the run; false while the window has to
    // stay open.
    bool stopRunBeforeClose();

    MailingDocument *m_doc = nullptr;
    std::unique_ptr<WidgetPrompter> m_prompter;
    QTabWidget *m_tabs = nullptr;
    MailMessagePage *m_messagePage = nullptr;
    MailRecipientsPage *m_recipientsPage = nullptr;
    MailSettingsPage *m_settingsPage = nullptr;
    MailPreviewPage *m_previewPage = nullptr;
    MailDeliveryPage *m_deliveryPage = nullptr;
    MailFieldBinder *m_binder = nullptr;
    Dlg_FileProgress *m_progress = nullptr;
    QPushButton *m_sendCancel = nullptr;
    QLabel *m_status = nullptr;
    StaleStatus *m_staleStatus = nullptr;
    // The title the desktop shows: the document's name with "*" after it
    // while it has unsaved changes. windowTitle() itself stays the bare
    // title the commands read and cut.
    void showTitle();
    DocumentActions *m_docActions = nullptr;
    std::unique_ptr<EncodingState> m_encoding;
    EncodingStatus *m_encodingStatus = nullptr;
    AttachmentList *m_attachmentList = nullptr;
    AttachmentListWidget *m_attachmentWidget = nullptr;
    bool m_loadingAttachments = false;
    PopupTags *m_popupTags = nullptr;
    DeliveryRun *m_run = nullptr;
    DeliveryRunView *m_runView = nullptr;
    MailPreflight *m_preflight = nullptr;
    MailListCommands *m_listCommands = nullptr;
    MailCommands *m_commands = nullptr;
    MailAccountCommands *m_accountCommands = nullptr;
    MailPreview *m_preview = nullptr;
    QToolButton *m_filePaneToggle = nullptr;
    QLabel *m_connectionPicture = nullptr;
    bool m_closeAfterRun = false;
    bool m_activatedOnce = false;
};

} // namespace qvl
