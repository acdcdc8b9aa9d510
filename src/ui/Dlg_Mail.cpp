#include "ui/Dlg_Mail.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "ui/ApplicationRunSettings.h"
#include "document/RecipientTable.h"
#include "mime/EncodingState.h"
#include "mime/StyleScrap.h"
#include "mime/StyledTextDocument.h"
#include "ui/AttachmentListWidget.h"
#include "ui/DeliveryRunView.h"
#include "ui/Dlg_AlertEncodingInitFail.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/DocumentActions.h"
#include "ui/EncodingStatus.h"
#include "ui/FormatMenu.h"
#include "ui/MailAccountCommands.h"
#include "ui/MailCommands.h"
#include "ui/MailFieldBinder.h"
#include "ui/MailListCommands.h"
#include "ui/MailMessagePage.h"
#include "ui/MailPreflight.h"
#include "ui/MailPreview.h"
#include "ui/MailPreviewPage.h"
#include "ui/MailRecipientsPage.h"
#include "ui/MailSettingsPage.h"
#include "ui/MainUi.h"
#include "ui/MenuBar.h"
#include "ui/PopupTags.h"
#include "ui/RecipientView.h"
#include "ui/StaleStatus.h"
#include "ui/TagMenu.h"
#include "ui/WidgetPrompter.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qvl {

namespace {
const char *const kCls = "Dlg_Mail";
constexpr int kPreviewPage = 3;
constexpr int kRecipientsPage = 1;
// PopupFormat entry of the styled-text format.
constexpr int kStyledFormat = 4;
}

Dlg_Mail::Dlg_Mail(QWidget *parent)
    : QMainWindow(parent)
    , m_doc(new MailingDocument(this))
    , m_prompter(std::make_unique<WidgetPrompter>(this))
    , m_encoding(std::make_unique<EncodingState>())
{
    setObjectName(QStringLiteral("Dlg_Mail"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_doc->LB_AddrList().setPrompter(m_prompter.get());

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabPanel1"));
    m_messagePage = new MailMessagePage(*m_doc, m_tabs);
    m_recipientsPage = new MailRecipientsPage(*m_doc, m_tabs);
    m_settingsPage = new MailSettingsPage(*m_doc, m_tabs);
    m_previewPage = new MailPreviewPage(m_tabs);
    m_deliveryPage = new MailDeliveryPage(m_tabs);
    m_tabs->addTab(m_messagePage, QStringLiteral("メッセージ"));
    m_tabs->addTab(m_recipientsPage, QStringLiteral("受信者"));
    m_tabs->addTab(m_settingsPage, QStringLiteral("設定"));
    m_tabs->addTab(m_previewPage, QStringLiteral("プレビュー"));
    m_tabs->addTab(m_deliveryPage, QStringLiteral("配信"));

    m_sendCancel = new QPushButton(QStringLiteral("送信"), this);
    m_sendCancel->setObjectName(QStringLiteral("PushSendCancel"));
    m_sendCancel->hide(); // shown by the delivery code when a run can start
    m_status = new QLabel(this);
    m_staleStatus = new StaleStatus(m_status, this);
    connect(m_doc, &MailingDocument::docHasChangedChanged, this,
            guardedSlot(eventAt(kCls, "DocHasChanged.Change"), [this] { setWindowModified(m_doc->DocHasChanged()); }));
    m_status->setObjectName(QStringLiteral("StatusMessage"));
    statusBar()->addWidget(m_status, 1);
    m_encodingStatus = new EncodingStatus(*m_encoding, this);
    statusBar()->addPermanentWidget(m_encodingStatus);
    statusBar()->addPermanentWidget(m_sendCancel);
    setCentralWidget(m_tabs);

    m_binder = new MailFieldBinder(*m_doc, this);
    m_binder->bindAll(m_tabs);
    m_settingsPage->applySettingsState();
    // A new window shows its attachment pane; a document read later says
    // whether it was left open.
    m_doc->FilePane = true;
    installAttachments();

    m_progress = new Dlg_FileProgress(this);
    connect(m_recipientsPage, &MailRecipientsPage::selectRequested, this,
            guardedSlot(eventAt(kCls, "Recipient_Select"), [this](int kind) { Recipient_Select(kind); }));
    connect(m_recipientsPage, &MailRecipientsPage::resetStatusRequested, this,
            guardedSlot(eventAt(kCls, "Mail_ResetStatus"), [this] { Mail_ResetStatus(); }));

    setMinimumSize(560, 420);
    resize(640, 560);
    MenuBar::install(this);
    FormatMenu::install(this);
    installToolbar();

    // After the menus: the file commands connect to the Save items.
    m_docActions = new DocumentActions(this, m_doc, m_prompter.get());
    m_docActions->progress = m_progress;
    m_docActions->showStatus = [this](const QString &text, int) { m_status->setText(text); };
    m_docActions->showRecipientsPage = [this] { m_tabs->setCurrentIndex(kRecipientsPage); };
    m_docActions->beforeSave = [this] {
        // The file remembers the window's size as it is now.
        m_doc->windowWidth = width();
        m_doc->windowHeight = height();
        storeStyledBody();
        storeAttachments();
    };

    // A new window speaks the preferred character set; a choice from the
    // status menu belongs to the document.
    applyEncoding(Main::instance().prefs.Prefs_DefaultCharEncoding);

    // The tag button gets a menu of its own: the full list of tags, and
    // working only while the body has the focus.
    if (auto *tagsButton = m_messagePage->findChild<QToolButton *>(QStringLiteral("PopupTags"))) {
        tagsButton->setMenu(new QMenu(tagsButton));
        m_popupTags = new PopupTags(tagsButton, findChild<QTextEdit *>(QStringLiteral("ED_Body")),
                                    m_messagePage->findChild<QWidget *>(QStringLiteral("PushConditional")));
    }
    connect(m_doc, &MailingDocument::tagNamesChanged, this,
            guardedSlot(eventAt(kCls, "Interface_UpdateTags"), [this] { updateTagMenus(); }));
    updateTagMenus();
    installDelivery();
    m_listCommands = new MailListCommands(this, m_prompter.get());
    m_accountCommands = new MailAccountCommands(this, m_prompter.get());
    m_accountCommands->showStatus = [this](const QString &text, int) { m_status->setText(text); };
    m_commands = new MailCommands(this);
    m_preview = new MailPreview(this, m_run);
    if (auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"))) {
        body->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(body, &QWidget::customContextMenuRequested, this,
                guardedSlot(eventAt(kCls, "ED_Body.ConstructContextualMenu"), [this, body](const QPoint &pos) {
                    QMenu *menu = m_commands->Interface_BuildBodyCM(pos);
                    menu->exec(body->viewport()->mapToGlobal(pos));
                    menu->deleteLater();
                }));
    }
    connect(m_encodingStatus, &EncodingStatus::encodingChosen, this,
            guardedSlot(eventAt("ST_CurrentEncoding", "EncodingChosen"), [this](int) {
                m_doc->Prefs_CharEncoding = m_encoding->Prefs_CharEncoding();
                m_doc->Prefs_CharSet = m_encoding->Prefs_CharSet();
                m_doc->Prefs_ASCIIbased = m_encoding->Prefs_ASCIIbased();
                m_doc->setDocHasChanged(true);
            }));
}

Dlg_Mail::~Dlg_Mail() = default;

bool Dlg_Mail::loadDocument(const QString &file)
{
    if (!QFileInfo(file).isReadable())
        return false;
    // The file commands read it: progress, locate prompt, status line, and
    // the remembered size kept within the screen.
    const DocumentLoadResult result = m_docActions->loadDocument(file);
    Mailfile = m_doc->Mailfile;
    m_recipientsPage->view()->applyColumnWidths(m_doc->ColumnWidths);
    if (result.opened) {
        applyEncoding(m_doc->Prefs_CharEncoding);
        applyBodyBackground();
        loadStyledBody();
        loadAttachments();
        setFilePane(m_doc->FilePane);
    }
    return result.opened;
}

void Dlg_Mail::applyEncoding(int code)
{
    m_encodingStatus->applyEncoding(code);
    m_doc->Prefs_CharEncoding = m_encoding->Prefs_CharEncoding();
    m_doc->Prefs_CharSet = m_encoding->Prefs_CharSet();
    m_doc->Prefs_ASCIIbased = m_encoding->Prefs_ASCIIbased();
}

void Dlg_Mail::applyBodyBackground()
{
    auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"));
    if (!body || !m_doc->bodyBackgroundColor.isValid())
        return;
    QPalette p = body->palette();
    p.setColor(QPalette::Base, m_doc->bodyBackgroundColor);
    body->setPalette(p);
}

void Dlg_Mail::setFilePane(bool open)
{
    if (m_filePaneToggle) {
        const QSignalBlocker block(m_filePaneToggle);
        m_filePaneToggle->setChecked(open);
        m_filePaneToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    }
    if (m_attachmentWidget) {
        m_attachmentWidget->setVisible(open);
        // Closed, the pane's part of the splitter shrinks to its toggle and
        // the body takes the room.
        if (QWidget *area = m_attachmentWidget->parentWidget(); area && area != m_messagePage) {
            area->setMaximumHeight(QWIDGETSIZE_MAX);
            if (!open)
                area->setMaximumHeight(area->minimumSizeHint().height());
        }
    }
}

void Dlg_Mail::loadStyledBody()
{
    if (m_doc->SMTP_HTML() != kStyledFormat)
        return;
    auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"));
    if (!body)
        return;
    // Filling the editor gives back the same text: not a change.
    const bool changed = m_doc->DocHasChanged();
    StyledText styled = StyleScrap::styledText(m_doc->text(TextField::ED_Body), m_doc->ED_Body_Style,
                                               m_doc->ED_Body_Alignment);
    const QColor background = m_doc->bodyBackgroundColor;
    if (background.isValid())
        styled.background = {background.red(), background.green(), background.blue()};
    StyledTextDocument::toDocument(styled, *body->document());
    m_doc->setDocHasChanged(changed);
}

void Dlg_Mail::storeStyledBody()
{
    if (m_doc->SMTP_HTML() != kStyledFormat)
        return;
    auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"));
    if (!body)
        return;
    const StyledText styled = StyledTextDocument::fromDocument(*body->document());
    m_doc->ED_Body_Style = StyleScrap::encode(styled);
    m_doc->ED_Body_Alignment = StyleScrap::alignmentPairs(styled);
    m_doc->bodyBackgroundColor =
        QColor(styled.background.red, styled.background.green, styled.background.blue);
}

std::optional<StyledText> Dlg_Mail::editorStyledBody() const
{
    if (m_doc->SMTP_HTML() != kStyledFormat)
        return std::nullopt;
    auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"));
    if (!body)
        return std::nullopt;
    return StyledTextDocument::fromDocument(*body->document());
}

void Dlg_Mail::installAttachments()
{
    m_attachmentList = new AttachmentList(this);
    m_attachmentList->setSenderProvider([this] { return m_doc->text(TextField::ED_From); });
    m_attachmentWidget = new AttachmentListWidget(m_attachmentList, m_messagePage);
    m_attachmentWidget->setObjectName(QStringLiteral("AttachmentPane"));
    // Two rows of files are enough to start with: on a small screen the body
    // keeps the room, and the splitter gives the list more on demand.
    if (auto *files = m_attachmentWidget->findChild<QAbstractItemView *>(QStringLiteral("ListAttachments")))
        files->setMinimumHeight(2 * files->fontMetrics().height() + 2 * files->frameWidth() + 4);
    // The page's own combo is the one bound to the document; the widget's
    // follows it unseen.
    m_attachmentWidget->PopUp_Encoding()->hide();
    m_attachmentWidget->setEncoding(m_doc->choice(ChoiceField::PopUp_Encoding));
    connect(m_doc, &MailingDocument::choiceChanged, this,
            guardedSlot(eventAt(kCls, "PopUp_Encoding.Change"), [this](ChoiceField f) {
                if (f == ChoiceField::PopUp_Encoding)
                    m_attachmentWidget->setEncoding(m_doc->choice(f));
            }));
    auto *placeholder = m_messagePage->findChild<QListWidget *>(QStringLiteral("ListAttachments"));
    // The pane goes where the page keeps its place (the lower part of the
    // body's splitter).
    QWidget *area = placeholder ? placeholder->parentWidget() : nullptr;
    QLayout *holder = area && area->layout() ? area->layout() : m_messagePage->layout();
    QLayoutItem *replaced = placeholder && holder ? holder->replaceWidget(placeholder, m_attachmentWidget) : nullptr;
    if (replaced) {
        delete replaced; // the layout item only; the list stays, unseen
        placeholder->hide();
    } else if (m_messagePage->layout()) {
        m_messagePage->layout()->addWidget(m_attachmentWidget);
    }
    // The disclosure triangle opens and closes the attachment pane; the
    // document remembers which.
    m_filePaneToggle = new QToolButton(m_messagePage);
    m_filePaneToggle->setObjectName(QStringLiteral("DisclosureTriangle1"));
    m_filePaneToggle->setCheckable(true);
    m_filePaneToggle->setAutoRaise(true);
    m_filePaneToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filePaneToggle->setText(QStringLiteral("添付ファイル"));
    if (auto *areaLayout = qobject_cast<QBoxLayout *>(holder); areaLayout && holder != m_messagePage->layout())
        areaLayout->insertWidget(0, m_filePaneToggle);
    else if (auto *pageLayout = qobject_cast<QBoxLayout *>(m_messagePage->layout()))
        pageLayout->insertWidget(pageLayout->count() - 1, m_filePaneToggle);
    connect(m_filePaneToggle, &QToolButton::toggled, this,
            guardedSlot(eventAt(kCls, "DisclosureTriangle1.Action"), [this](bool open) {
                setFilePane(open);
                m_doc->FilePane = open;
                m_doc->setDocHasChanged(true);
            }));
    setFilePane(m_doc->FilePane);
    connect(m_attachmentList, &AttachmentList::changed, this,
            guardedSlot(eventAt(kCls, "ListAttachments.Change"), [this] {
                if (m_loadingAttachments)
                    return;
                storeAttachments();
                m_doc->setDocHasChanged(true);
            }));
    // Files dropped on the body are imported or attached.
    if (auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"))) {
        auto *drops = new BodyDropHandler(body, m_attachmentList, this);
        connect(drops, &BodyDropHandler::status, this,
                guardedSlot(eventAt(kCls, "ED_Body.DropObject"),
                            [this](const QString &text, int) { m_status->setText(text); }));
        auto *bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("BodyImportProgressBar"));
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        bar->hide();
        statusBar()->addPermanentWidget(bar);
        connect(drops, &BodyDropHandler::progress, bar,
                guardedSlot(eventAt(kCls, "ED_Body.DropObject"), [bar](qint64 read, qint64 total) {
                    // In kilobytes: a progress bar counts in int.
                    bar->setVisible(total > 0);
                    bar->setMaximum(int(qMax<qint64>(total / 1024, 1)));
                    bar->setValue(int(read / 1024));
                }));
    }
}

void Dlg_Mail::loadAttachments()
{
    m_loadingAttachments = true;
    m_attachmentList->clear();
    for (const AttachmentEntry &a : std::as_const(m_doc->ListAttachments)) {
        // The reader has kept only files it found (and said which not).
        AttachmentRow row;
        row.name = a.name;
        row.sourceRef = a.path;
        m_attachmentList->restoreRow(row);
    }
    m_attachmentWidget->setEncoding(m_doc->choice(ChoiceField::PopUp_Encoding));
    m_loadingAttachments = false;
}

void Dlg_Mail::storeAttachments()
{
    QList<AttachmentEntry> entries;
    for (const AttachmentRow &row : m_attachmentList->rows())
        entries.append({row.name, row.sourceRef});
    m_doc->ListAttachments = entries;
}

void Dlg_Mail::updateTagMenus()
{
    if (m_popupTags)
        m_popupTags->Interface_UpdateTags(m_doc->tagNames());
    TagMenu::updateOptionalNames(this, m_doc->tagNames());
}

void Dlg_Mail::installToolbar()
{
    auto *bar = addToolBar(QStringLiteral("ツールバー"));
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    auto item = [this, bar](const char *name, const char *caption, QStyle::StandardPixmap picture) {
        QAction *a = bar->addAction(style()->standardIcon(picture), QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    item("ToolbarItem_Send", "送信", QStyle::SP_ArrowForward);
    item("ToolbarItem_Cancel", "キャンセル", QStyle::SP_BrowserStop);
    QAction *reset = item("ToolbarItem_Reset", "リセット", QStyle::SP_BrowserReload);
    connect(reset, &QAction::triggered, this,
            guardedSlot(eventAt(kCls, "ToolbarItem_Reset.Action"), [this] { Mail_ResetStatus(); }));
    // Their commands are the menus' (MailCommands).
    item("ToolbarItem_Print", "プリント", QStyle::SP_DialogSaveButton);
    item("ToolbarItem_Find", "検索", QStyle::SP_FileDialogContentsView);
    item("ToolbarItem_Preferences", "環境設定", QStyle::SP_FileDialogDetailedView);

    // The connection picture sits at the right of the status line.
    m_connectionPicture = new QLabel(this);
    m_connectionPicture->setObjectName(QStringLiteral("CV_ConnectionStatus"));
    m_connectionPicture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16, QIcon::Disabled));
    statusBar()->addPermanentWidget(m_connectionPicture);
}

void Dlg_Mail::installDelivery()
{
    m_run = new DeliveryRun(*m_doc, applicationRunSettings(Main::instance()), m_prompter.get(), this);
    // A run sends the body as it stands in the editor when it starts, not
    // the styles of the last save.
    bindRunToApplication(*m_run, Main::instance(),
                         [this](RunSettings &s) { s.styledBody = editorStyledBody(); });
    DeliveryRunView::Widgets w;
    w.window = this;
    w.PushSendCancel = m_sendCancel;
    w.MailSend = MenuBar::action(this, QStringLiteral("MailSend"));
    w.ToolbarItem_Send = findChild<QAction *>(QStringLiteral("ToolbarItem_Send"));
    w.ToolbarItem_Cancel = findChild<QAction *>(QStringLiteral("ToolbarItem_Cancel"));
    w.CV_ConnectionStatus = m_connectionPicture;
    w.SMTP_ProgressBar = findChild<QProgressBar *>(QStringLiteral("SMTP_ProgressBar"));
    w.StatusMessage = m_status;
    w.ED_Log = findChild<QPlainTextEdit *>(QStringLiteral("ED_Log"));
    // The recipients page is not among them: its table stays scrollable and
    // selectable during a run, so that the user can watch the statuses
    // change, and it and its buttons follow the table's own held state.
    w.documentControls = {m_messagePage, m_settingsPage, m_attachmentWidget};
    m_runView = new DeliveryRunView(m_run, w, this);
    m_preflight = new MailPreflight(this);
    m_runView->sendGate = [this](std::function<void()> send) { m_preflight->checkBeforeSend(std::move(send)); };
    m_sendCancel->show();
    RecipientTable &table = m_doc->LB_AddrList();
    if (QAction *reset = findChild<QAction *>(QStringLiteral("ToolbarItem_Reset")))
        connect(&table, &RecipientTable::heldByRunChanged, reset,
                [reset](bool held) { reset->setEnabled(!held); });
    connect(&table, &RecipientTable::heldByRunChanged, this,
            guardedSlot(eventAt(kCls, "Interface_HeldByRunChanged"), [this](bool held) {
                // A close asked for during the run goes ahead once the run has
                // let go of the table and its statuses are settled.
                if (!held && m_closeAfterRun) {
                    m_closeAfterRun = false;
                    QTimer::singleShot(0, this, &QWidget::close);
                }
            }));

    // The test-mode item switches the hidden check box of the document.
    if (auto *testBox = findChild<QCheckBox *>(QStringLiteral("CK_TestMode"))) {
        if (QAction *testMode = MenuBar::action(this, QStringLiteral("MailMenuTestMode"))) {
            testMode->setChecked(testBox->isChecked());
            connect(testMode, &QAction::toggled, testBox, &QCheckBox::setChecked);
            connect(testBox, &QCheckBox::toggled, testMode, &QAction::setChecked);
            connect(m_run, &DeliveryRun::runningChanged, testMode,
                    [testMode](bool running) { testMode->setEnabled(!running); });
        }
    }
    // A failed check shows its page and the field to mend, and marks the
    // fields at fault; the next check starts from white fields again.
    connect(m_run, &DeliveryRun::runningChanged, this,
            guardedSlot(eventAt(kCls, "Mail_CheckData"), [this](bool running) {
                if (running)
                    markCheckFields({});
            }));
    connect(m_run, &DeliveryRun::checkFailed, this,
            guardedSlot(eventAt(kCls, "Mail_CheckData.Failed"),
                        [this](int page, const QString &focusField, const QStringList &warnFields, bool selectAll) {
                            markCheckFields(QStringList(warnFields) << focusField);
                            if (page >= 0 && page < m_tabs->count())
                                m_tabs->setCurrentIndex(page);
                            if (auto *field = findChild<QWidget *>(focusField)) {
                                field->setFocus();
                                if (auto *line = qobject_cast<QLineEdit *>(field); line && selectAll)
                                    line->selectAll();
                            }
                        }));
}

void Dlg_Mail::markCheckFields(const QStringList &fields)
{
    static const char *const checked[] = {"ED_Subject",      "ED_From",         "ED_AccountID",     "ED_SMTPHostAdress",
                                          "ED_POPPassword", "ED_POPAccountID", "ED_POPHostAddress"};
    static const QColor warning(254, 243, 237);
    for (const char *name : checked) {
        auto *field = findChild<QLineEdit *>(QString::fromLatin1(name));
        if (!field)
            continue;
        QPalette p = field->palette();
        p.setColor(QPalette::Base, fields.contains(field->objectName()) ? warning : QColor(Qt::white));
        field->setPalette(p);
    }
}

void Dlg_Mail::Interface_ResetSettingsPanel()
{
    m_doc->Interface_ResetSettingsPanel();
}

int Dlg_Mail::Recipient_Select(int kind)
{
    return m_doc->LB_AddrList().Recipient_Select(kind, m_progress);
}

void Dlg_Mail::Mail_ResetStatus()
{
    RecipientTable &table = m_doc->LB_AddrList();
    const bool held = table.isHeldByRun();
    table.Mail_ResetStatus(m_progress); // refused with a beep while held
    if (held)
        return; // the run's counts stay in the title too
    m_staleStatus->statusesReset();
    // A run adds its progress after " – "; a reset takes it away.
    const QString title = windowTitle();
    const qsizetype cut = title.indexOf(QStringLiteral(" – "));
    if (cut >= 0)
        setWindowTitle(title.left(cut));
    if (m_tabs->currentIndex() == kPreviewPage && m_preview)
        m_preview->PreviewMail();
}

void Dlg_Mail::applyFirstActivation()
{
    m_doc->applyFirstActivation();
    const Preferences &prefs = Main::instance().prefs;
    if (auto *body = findChild<QTextEdit *>(QStringLiteral("ED_Body"))) {
        QFont f = body->font();
        f.setFamily(prefs.Prefs_CharType);
        if (prefs.Prefs_CharSize > 0)
            f.setPointSize(prefs.Prefs_CharSize);
        body->setFont(f);
    }
    m_messagePage->rebuildTagMenu();
    updateTagMenus();
    m_recipientsPage->view()->applyColumnWidths(m_doc->ColumnWidths);
}

bool Dlg_Mail::stopRunBeforeClose()
{
    const RecipientTable &table = m_doc->LB_AddrList();
    if (!m_run || !table.isHeldByRun())
        return true;
    // Closing in the middle of a run: the run is cancelled first (a script
    // gets that without a question), and the window closes when the run has
    // settled its statuses, so that nothing received from the server is lost.
    if (!Main::instance().isAEVDriven) {
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertCloseWhileSending");
        p.message = QStringLiteral("配信中です。配信を中止してウィンドウを閉じますか？");
        p.buttons = {QStringLiteral("配信を続ける"), QStringLiteral("中止して閉じる")};
        p.defaultButton = 0;
        p.cancelButton = 0;
        p.type = 1;
        if (m_docActions->prompter()->ask(p) != 1)
            return false;
    }
    m_closeAfterRun = true;
    m_run->Mail_Cancel();
    return !table.isHeldByRun();
}

void Dlg_Mail::closeEvent(QCloseEvent *event)
{
    // A fault half-way keeps the window, and what it holds, open.
    event->ignore();
    guarded(eventAt(kCls, "CancelClose"), [&] {
        if (!stopRunBeforeClose())
            return;
        m_closeAfterRun = false;
        // Unsaved changes of the current stored list are asked about before
        // the document's own question.
        if (m_listCommands->cancelCloseForList())
            return;
        // A changed document asks first; Cancel keeps the window.
        if (m_docActions->CancelClose())
            return;
        Main::instance().closeOpenedDocument(DocumentNumber);
        Main::instance().unregisterWindow(MailWindowNumber);
        event->accept();
    });
}

void Dlg_Mail::showTitle()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    QString title = windowTitle();
    if (isWindowModified()) {
        // After the name, before a run's progress or the test-mode mark.
        qsizetype at = title.size();
        for (const QString &sep : {QStringLiteral(" – "), QStringLiteral(" | ")}) {
            const qsizetype i = title.indexOf(sep);
            if (i >= 0)
                at = std::min(at, i);
        }
        title.insert(at, u'*');
    }
    if (handle->title() != title)
        handle->setTitle(title);
}

void Dlg_Mail::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    showTitle();
}

void Dlg_Mail::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ModifiedChange) {
        QMainWindow::changeEvent(event);
        showTitle();
        return;
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        guarded(eventAt(kCls, "Activate"), [&] {
            MainUi::instance().setActiveWindow(this);
            if (!m_activatedOnce || Main::instance().RefreshWindow) {
                m_activatedOnce = true;
                applyFirstActivation();
            }
        });
    }
    QMainWindow::changeEvent(event);
}

} // namespace qvl
