/*
 * Drives the mail window's preview page. It finds the page's widgets by object name, renders the
 * text version of the merged message for one recipient, and steps through recipients with back and
 * forward. A position of 2 means the first entry of the first batch of the run's recipient list,
 * so entryCount()+1 is the last entry. PreviewMail runs each time the preview tab opens, and it
 * must come first: it builds the run's recipient list with Mail_PrepareRCPTList and resets the
 * position, and back, forward and Preview_ShowTextVersion then read that list. While a run sends,
 * followRun notes the newest entry and a single-shot timer renders it every 250 ms or less. Moving
 * the mouse over the preview selects a URL, releasing the button opens it, and the browser menu
 * hands the HTML version to BrowserPreview.
 */
#include "ui/MailPreview.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "delivery/DeliveryRun.h"
#include "delivery/RunComposer.h"
#include "document/DocumentFields.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "merge/MergeTags.h"
#include "ui/BrowserPreview.h"
#include "ui/Dlg_Mail.h"
#include "ui/PreviewRenderer.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>

namespace qvl {

namespace {
// Class part of every event tag given to eventAt, so failures in these slots are logged under the
// mail window.
const char *const kCls = "Dlg_Mail";
// Tab index of the preview page. Both the tab-change handler and pageShown compare against it.
constexpr int kPreviewPage = 3;
// Caption of the send/cancel button when no run is going. PreviewMail compares against it to tell
// an idle window from a busy one.
const QString kSend = QStringLiteral("送信");
} // namespace

MailPreview::MailPreview(Dlg_Mail *window, DeliveryRun *run)
    : QObject(window)
    , m_window(window)
    , m_run(run)
{
    // These widgets are looked up by object name in the window and any of them may be absent, so
    // every later use checks for null.
    m_preview = window->findChild<QTextEdit *>(QStringLiteral("ED_preview"));
    m_back = window->findChild<QPushButton *>(QStringLiteral("backButton"));
    m_forward = window->findChild<QPushButton *>(QStringLiteral("forwardButton"));
    m_step = window->findChild<QLabel *>(QStringLiteral("CurrentStep"));
    m_browserButton = window->findChild<QPushButton *>(QStringLiteral("PreviewBrowserButton"));
    m_separator = window->findChild<QWidget *>(QStringLiteral("Separator_Splitbar2"));
    // Parented to this object. The temporary files it writes are reported through temporaryFiles.
    m_browser = new BrowserPreview(this);
    // The StatusMessage label is looked up on each call. Kind -1 paints the text red, and any
    // other kind clears the style.
    m_browser->showStatus = [window](const QString &text, int kind) {
        if (auto *status = window->findChild<QLabel *>(QStringLiteral("StatusMessage"))) {
            status->setText(text);
            status->setStyleSheet(kind == -1 ? QStringLiteral("color: rgb(255,0,0);") : QString());
        }
    };
    // Single-shot and started only when idle, so while messages stream in it fires once per
    // interval and shows the newest entry noted by then.
    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(kFollowMs);
    // The noted entry is moved out and cleared before rendering, so a note that arrives during the
    // render starts a new cycle. Nothing is shown if the page was left in the meantime. The total
    // comes from the run's SMTP_TotalRecipients.
    connect(&m_followTimer, &QTimer::timeout, this, guardedSlot(eventAt(kCls, "Send_PreviewMessage"), [this] {
        if (!m_following || !pageShown())
            return;
        const RecipientEntry entry = std::move(*m_following);
        m_following.reset();
        render(&entry, m_run ? m_run->SMTP_TotalRecipients : 0);
    }));
    // Without a run, nothing here follows sending. Preview_ShowTextVersion and PreviewInBrowser
    // also return early in that case.
    if (m_run) {
        connect(m_run, &DeliveryRun::previewMessage, this,
                guardedSlot(eventAt(kCls, "Send_PreviewMessage"),
                            [this](const RecipientEntry &entry) { followRun(entry); }));
        // The recipients a run sends to are its own: no stepping through
        // them until the page is opened again after the run.
        connect(m_run, &DeliveryRun::runningChanged, this, [this](bool running) {
            if (running)
                disableNavigation();
        });
    }
    // Mouse events arrive at the viewport, not at the text edit. Mouse tracking delivers MouseMove
    // with no button held, which the URL hovering in eventFilter needs.
    if (m_preview) {
        m_preview->setReadOnly(true);
        m_preview->viewport()->setMouseTracking(true);
        m_preview->viewport()->installEventFilter(this);
    }
    // Each switch to the preview tab rebuilds the preview through PreviewMail.
    connect(window->tabPanel(), &QTabWidget::currentChanged, this,
            guardedSlot(eventAt(kCls, "TabPanel1.Change"), [this](int page) {
                if (page == kPreviewPage)
                    PreviewMail();
            }));
    if (m_back)
        connect(m_back, &QPushButton::clicked, this, guardedSlot(eventAt(kCls, "backButton.Action"), [this] { back(); }));
    if (m_forward)
        connect(m_forward, &QPushButton::clicked, this,
                guardedSlot(eventAt(kCls, "forwardButton.Action"), [this] { forward(); }));
    // Toggling the 72-column box re-renders batch 0 at the current position, because render sets
    // the wrap mode after it renders.
    if (auto *wrap = window->findChild<QCheckBox *>(QStringLiteral("CB_72Chars")))
        connect(wrap, &QCheckBox::toggled, this, guardedSlot(eventAt(kCls, "CB_72Chars.Action"), [this] {
                    Preview_ShowTextVersion(0, m_position);
                }));
    // The drop-down menu lists the desktop default first, then each browser that installedBrowsers
    // found.
    if (m_browserButton) {
        auto *menu = new QMenu(m_browserButton);
        menu->setObjectName(QStringLiteral("CM_PreviewInBrowser"));
        // Adds one menu action that carries its own program path into the PreviewInBrowser call.
        const auto item = [this, menu](const QString &caption, const QString &program) {
            connect(menu->addAction(caption), &QAction::triggered, this,
                    guardedSlot(eventAt(kCls, "CM_PreviewInBrowser.Action"),
                                [this, program] { PreviewInBrowser(program); }));
        };
        // An empty program asks BrowserPreview for the desktop's default browser.
        item(QStringLiteral("デフォルトブラウザー"), QString());
        for (const auto &[caption, program] : installedBrowsers())
            item(caption, program);
        m_browserButton->setMenu(menu);
    }
}

MailPreview::~MailPreview() = default;

// Forwards to BrowserPreview, which keeps the list of files it wrote.
const QStringList &MailPreview::temporaryFiles() const
{
    return m_browser->temporaryFiles();
}

// True only when the widget exists, its tab is current and it is actually visible. Otherwise
// followRun drops the entries a run reports.
bool MailPreview::pageShown() const
{
    return m_preview && m_window->tabPanel()->currentIndex() == kPreviewPage && m_preview->isVisible();
}

// Disables back, forward and the browser button but leaves the step label alone. Used when a run
// starts and when PreviewMail finds the send button busy.
void MailPreview::disableNavigation()
{
    for (QWidget *w : {static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_forward),
                       static_cast<QWidget *>(m_browserButton)})
        if (w)
            w->setEnabled(false);
}

void MailPreview::followRun(const RecipientEntry &entry)
{
    // Called while a connection writes the message: only a note here, the
    // showing comes later and not for every message.
    if (!pageShown())
        return;
    // Overwrites any entry not yet shown, so only the latest one since the last timeout is
    // rendered.
    m_following = entry;
    // Restarting a running timer would keep postponing the showing while messages keep coming.
    // Leaving it alone keeps the spacing at kFollowMs.
    if (!m_followTimer.isActive())
        m_followTimer.start();
}

// Size of the first batch of the run's recipient list, or 0 when there is no run or no batch.
// Positions range from 2 to this count plus 1.
int MailPreview::entryCount() const
{
    return m_run && !m_run->SMTP_Rcpt.isEmpty() ? int(m_run->SMTP_Rcpt.at(0).size()) : 0;
}

QList<QPair<QString, QString>> MailPreview::installedBrowsers()
{
    // The old names stand for what this desktop has in their place.
    static const std::pair<const char *, const char *> kNames[] = {
        {"Safari", "safari"},           {"Internet Explorer", "iexplore"},
        {"Netscape Navigator", "firefox"}, {"Opera", "opera"},
        {"Mozilla", "firefox-esr"},     {"iCab", "icab"},
    };
    // Each program name is searched on the PATH. Only programs that are found are returned, with
    // their full path as the program.
    QList<QPair<QString, QString>> out;
    for (const auto &[caption, program] : kNames) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!exe.isEmpty())
            out.append({QString::fromLatin1(caption), exe});
    }
    return out;
}

// Back is off at position 2 and forward is off at entryCount()+1. The label shows position-1.
// Example: with 5 entries at position 6, the label reads 5 and forward is disabled.
void MailPreview::updateButtons()
{
    if (m_back)
        m_back->setEnabled(m_position != 2);
    if (m_forward)
        m_forward->setEnabled(m_position != entryCount() + 1);
    if (m_step)
        m_step->setText(QString::number(m_position - 1));
}

void MailPreview::PreviewMail()
{
    MailingDocument &doc = m_window->document();
    const Preferences &prefs = Main::instance().prefs;
    // The font family and size from the preferences apply only when set. An empty family or a size
    // of 0 or less keeps the widget's own value.
    if (m_preview) {
        QFont f = m_preview->font();
        if (!prefs.Prefs_CharType.isEmpty())
            f.setFamily(prefs.Prefs_CharType);
        if (prefs.Prefs_CharSize > 0)
            f.setPointSize(prefs.Prefs_CharSize);
        m_preview->setFont(f);
    }
    // The browser button is enabled for SMTP_HTML values of 1 and above. The separator is shown
    // for values of 2 and below.
    const int format = doc.SMTP_HTML();
    if (m_browserButton)
        m_browserButton->setEnabled(format >= 1);
    if (m_separator)
        m_separator->setVisible(format <= 2);
    auto *send = m_window->findChild<QPushButton *>(QStringLiteral("PushSendCancel"));
    // Any caption other than the idle one means a run is going. The preview is then left as it is,
    // with navigation disabled.
    if (send && send->text() != kSend) {
        disableNavigation();
        return;
    }
    if (!m_run)
        return;
    // Builds the run's recipient list in preview mode. Every later index into SMTP_Rcpt relies on
    // this call.
    m_run->Mail_PrepareRCPTList(DeliveryRun::ModePreview);
    // The selected recipient, counted without the detail rows above it.
    const RecipientTable &t = doc.LB_AddrList();
    const int selected = t.firstSelectedRow();
    m_position = 2;
    // Detail rows are not entries, so the detail rows above the selection are subtracted. Example:
    // row 7 selected with 2 detail rows above it gives 7-2+2 = 7, clamped to 2..entryCount()+1.
    // qMax keeps the upper bound at 2 or more when the list is empty.
    if (selected >= 0 && !t.isDetailRow(selected)) {
        int details = 0;
        for (int r = 0; r < selected; ++r)
            if (t.isDetailRow(r))
                ++details;
        m_position = qBound(2, selected - details + 2, qMax(2, entryCount() + 1));
    }
    updateButtons();
    // Only batch 0 is ever browsed here.
    Preview_ShowTextVersion(0, m_position);
    // The stepping controls appear only when the document's SMTP_Custom is set.
    const bool custom = doc.SMTP_Custom();
    for (QWidget *w : {static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_forward),
                       static_cast<QWidget *>(m_step)})
        if (w)
            w->setVisible(custom);
}

// Stops at position 2, the first entry. Otherwise it steps back one and re-renders.
void MailPreview::back()
{
    if (m_position <= 2)
        return;
    --m_position;
    updateButtons();
    Preview_ShowTextVersion(0, m_position);
}

// Stops at entryCount()+1, the last entry of batch 0.
void MailPreview::forward()
{
    if (m_position >= entryCount() + 1)
        return;
    ++m_position;
    updateButtons();
    Preview_ShowTextVersion(0, m_position);
}

// The pointer uses the same offset of 2 as m_position. An out-of-range batch or pointer renders
// with no entry instead of failing. The total is always the size of batch 0.
void MailPreview::Preview_ShowTextVersion(int batch, int pointer)
{
    if (!m_run)
        return;
    const RecipientEntries empty;
    const RecipientEntries &entries =
        batch >= 0 && batch < m_run->SMTP_Rcpt.size() ? m_run->SMTP_Rcpt.at(batch) : empty;
    const int index = pointer - 2;
    render(index >= 0 && index < entries.size() ? &entries.at(index) : nullptr, entryCount());
}

void MailPreview::render(const RecipientEntry *entry, int total)
{
    // A render requested while another is in progress is dropped.
    if (m_rendering || !m_preview)
        return;
    m_rendering = true;
    // The guard clears m_rendering on every way out of this method, including an exception from
    // the renderer.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_rendering};
    // Every input is read fresh from the document and the preferences, so the preview reflects
    // edits made since the last render.
    MailingDocument &doc = m_window->document();
    PreviewInput in;
    in.format = doc.SMTP_HTML();
    in.personalised = doc.SMTP_Custom();
    in.subject = doc.text(TextField::ED_Subject);
    in.body = doc.text(TextField::ED_Body);
    in.signature = doc.text(TextField::ED_Signature);
    in.senderName = doc.text(TextField::Ed_Name);
    in.senderAddress = doc.text(TextField::ED_From);
    in.replyTo = doc.text(TextField::ED_ReplyTo);
    in.defaultToHeader = doc.text(TextField::ED_DefaultToHeader);
    in.priorityIndex = doc.choice(ChoiceField::Popup_Priority);
    // The priority caption is taken from the combo box, when there is one, alongside the stored
    // index.
    if (auto *priority = m_window->findChild<QComboBox *>(QStringLiteral("Popup_Priority")))
        in.priorityCaption = priority->currentText();
    in.customHeaders = Main::instance().prefs.CustomHeader;
    // The merge context starts from the document's tag names. Personalisation, the delivery number
    // and the total are then copied in.
    in.merge = MergeContext(doc.tagNames());
    in.merge.SMTP_Custom = in.personalised;
    in.merge.Prefs_DeliveryNumber = Main::instance().prefs.Prefs_DeliveryNumber;
    in.merge.SMTP_TotalRecipients = total;
    in.entry = entry;
    // Hidden while the document is rebuilt and the wrap mode is set, then shown again.
    m_preview->hide();
    PreviewRenderer::render(in, *m_preview->document());
    const auto *wrap = m_window->findChild<QCheckBox *>(QStringLiteral("CB_72Chars"));
    // Checked means wrapping at 72 columns. Unchecked means wrapping at the widget's width.
    if (wrap && wrap->isChecked()) {
        m_preview->setLineWrapMode(QTextEdit::FixedColumnWidth);
        m_preview->setLineWrapColumnOrWidth(72);
    } else {
        m_preview->setLineWrapMode(QTextEdit::WidgetWidth);
    }
    m_preview->show();
    m_preview->moveCursor(QTextCursor::Start);
}

// Same URL detection as the mouse-move handler, at a given character offset. It also updates the
// URL_ fields. Returns false when there is no valid URL there, else the result of
// QDesktopServices::openUrl.
bool MailPreview::openAddressAt(int position)
{
    const QString text = m_preview->toPlainText();
    const auto [start, length] = PreviewRenderer::wordAt(text, position);
    URL_StartPos = start;
    URL_Length = length;
    URL_wasValid = length > 0 && PreviewRenderer::isValidURL(text.mid(start, length));
    if (!URL_wasValid)
        return false;
    return QDesktopServices::openUrl(QUrl(text.mid(start, length)));
}

// Every event is passed on to QObject::eventFilter afterwards, so none is consumed here.
bool MailPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Only the mouse is looked at: other events come while the page is
    // being torn down.
    const bool mouse = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease;
    if (mouse && m_preview && watched == m_preview->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            guarded(eventAt(kCls, "ED_preview.MouseMove"), [&] {
                const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
                // Turns the mouse point into a character offset in the plain text.
                const int at = m_preview->cursorForPosition(p).position();
                const QString text = m_preview->toPlainText();
                const auto [start, length] = PreviewRenderer::wordAt(text, at);
                URL_StartPos = start;
                URL_Length = length;
                // Kept for the button release, which opens only what the last move found.
                URL_wasValid = length > 0 && PreviewRenderer::isValidURL(text.mid(start, length));
                m_preview->viewport()->setCursor(URL_wasValid ? Qt::PointingHandCursor : Qt::IBeamCursor);
                // Selecting the URL highlights it under the pointer.
                if (URL_wasValid) {
                    QTextCursor c(m_preview->document());
                    c.setPosition(start);
                    c.setPosition(start + length, QTextCursor::KeepAnchor);
                    m_preview->setTextCursor(c);
                }
            });
        } else if (event->type() == QEvent::MouseButtonRelease && URL_wasValid) {
            guarded(eventAt(kCls, "ED_preview.MouseUp"), [&] {
                const QString text = m_preview->toPlainText();
                QDesktopServices::openUrl(QUrl(text.mid(URL_StartPos, URL_Length)));
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

// The entry at the current position in batch 0, or null when there is no run, no batch, or the
// position is out of range.
const RecipientEntry *MailPreview::shownEntry() const
{
    if (!m_run || m_run->SMTP_Rcpt.isEmpty())
        return nullptr;
    const RecipientEntries &entries = m_run->SMTP_Rcpt.at(0);
    const int index = m_position - 2;
    return index >= 0 && index < entries.size() ? &entries.at(index) : nullptr;
}

QString MailPreview::PreviewInBrowser(const QString &browser)
{
    if (!m_run)
        return {};
    // Settings come from settingsSource when one is set, otherwise from the run's own settings.
    // The total is the size of batch 0.
    RunTexts texts = m_run->messageTexts(m_run->settingsSource ? m_run->settingsSource() : m_run->settings());
    texts.totalRecipients = entryCount();
    const RecipientEntry *entry = shownEntry();
    // With no shown entry, an empty RecipientEntry is passed. The result is whatever
    // BrowserPreview::open returns.
    return m_browser->open(std::move(texts), entry ? *entry : RecipientEntry(), browser);
}

} // namespace qvl
