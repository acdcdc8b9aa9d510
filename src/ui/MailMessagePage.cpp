/*
 * Builds the message page of a mailing window: the subject line with its prefix button, the
 * format, priority, read-receipt, tag and conditional-statement controls, and a vertical splitter
 * holding body, signature and the attachment list with its encoding choice. The attachment list
 * and the tag menu are filled from the document now and again whenever the document signals a
 * change to its changed flag or its tag names. Choosing a tag inserts "[name]" at the body's
 * cursor. On the first show, the splitter is given its starting proportions.
 */
#include "ui/MailMessagePage.h"

#include "ui/WidgetNames.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"
#include "ui/Dlg_Conditional.h"
#include "ui/MainUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace qvl {

MailMessagePage::MailMessagePage(MailingDocument &doc, QWidget *parent)
    : QWidget(parent)
    , m_doc(doc)
{
    setObjectName(QStringLiteral("MessagePage"));
    // The object names given here are how other code reaches these widgets;
    // MailPreflight::showField, for one, finds "ED_Subject", "ED_Body" and "ED_Signature" by name.
    auto *subject = named(new QLineEdit(this), "ED_Subject");
    auto *prefixes = named(new QToolButton(this), "Menu_Subject");
    prefixes->setPopupMode(QToolButton::InstantPopup);
    prefixes->setMenu(new QMenu(prefixes));
    prefixes->setText(QStringLiteral("▾"));

    m_body = named(new QTextEdit(this), "ED_Body");
    // Rich text pasted into the body arrives as plain text.
    m_body->setAcceptRichText(false);
    QFont bodyFont = m_body->font();
    bodyFont.setPointSize(10);
    m_body->setFont(bodyFont);
    auto *signature = named(new QPlainTextEdit(this), "ED_Signature");

    auto *format = named(new QComboBox(this), "PopupFormat");
    auto *priority = named(new QComboBox(this), "Popup_Priority");
    auto *receipt = named(new QCheckBox(QStringLiteral("開封確認"), this), "Check_ReturnRecept");
    auto *tagsButton = named(new QToolButton(this), "PopupTags");
    tagsButton->setText(QStringLiteral("タグ"));
    tagsButton->setPopupMode(QToolButton::InstantPopup);
    // Kept in a member so rebuildTagMenu can clear and refill this same menu.
    m_tagMenu = new QMenu(tagsButton);
    tagsButton->setMenu(m_tagMenu);
    auto *conditional = named(new QPushButton(QStringLiteral("条件文"), this), "PushConditional");
    conditional->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(conditional, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_Mail", "PushConditional.Action"), [this] { openConditional(); }));

    m_attachments = named(new QListWidget(this), "ListAttachments");
    m_attachments->setMaximumHeight(90);
    auto *encoding = named(new QComboBox(this), "PopUp_Encoding");

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("件名:"), this), 0, 0);
    auto *subjectRow = new QHBoxLayout;
    subjectRow->addWidget(subject, 1);
    subjectRow->addWidget(prefixes);
    // The subject row spans columns 1 to 5, so it is as wide as the format, priority, receipt and
    // tools row beneath it.
    top->addLayout(subjectRow, 0, 1, 1, 5);
    top->addWidget(new QLabel(QStringLiteral("形式:"), this), 1, 0);
    top->addWidget(format, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("優先度:"), this), 1, 2);
    top->addWidget(priority, 1, 3);
    top->addWidget(receipt, 1, 4);
    auto *tools = new QHBoxLayout;
    tools->addWidget(tagsButton);
    tools->addWidget(conditional);
    top->addLayout(tools, 1, 5);
    // Column 5, the tag and conditional buttons, takes all the extra width, so the other columns
    // keep their natural size.
    top->setColumnStretch(5, 1);

    auto *attachRow = new QHBoxLayout;
    attachRow->addWidget(m_attachments, 1);
    auto *encCol = new QVBoxLayout;
    encCol->addWidget(new QLabel(QStringLiteral("エンコード:"), this));
    encCol->addWidget(encoding);
    encCol->addStretch();
    attachRow->addLayout(encCol);
    auto *attachArea = named(new QWidget(this), "AttachmentArea");
    auto *attachBox = new QVBoxLayout(attachArea);
    attachBox->setContentsMargins(0, 0, 0, 0);
    attachBox->addLayout(attachRow);

    // The user decides how much room the attachments get; the body gets
    // most of it to begin with, and no part can be dragged away entirely.
    auto *split = named(new QSplitter(Qt::Vertical, this), "MessageSplitter");
    m_split = split;
    split->addWidget(m_body);
    split->addWidget(signature);
    split->addWidget(attachArea);
    // Stretch factors 6:1:2 for body, signature and attachments, which the splitter uses for extra
    // space until showEvent sets explicit sizes.
    split->setStretchFactor(0, 6);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 2);
    split->setChildrenCollapsible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    // Rebuilds the whole list each time, so repeated signals never leave duplicate entries.
    auto refreshAttachments = [this] {
        m_attachments->clear();
        for (const AttachmentEntry &a : m_doc.ListAttachments)
            m_attachments->addItem(a.name);
    };
    refreshAttachments();
    // Any change that flips the document's changed flag refills the list; a change that leaves the
    // flag as it was does not.
    connect(&doc, &MailingDocument::docHasChangedChanged, this,
            guardedSlot(eventAt("Dlg_Mail", "ListAttachments.Refresh"), refreshAttachments));
    connect(&doc, &MailingDocument::tagNamesChanged, this,
            guardedSlot(eventAt("Dlg_Mail", "Interface_UpdateTags"), [this] { rebuildTagMenu(); }));
    rebuildTagMenu();
}

void MailMessagePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // std::exchange sets m_laidOut and returns its old value, so only the first show gets past
    // this line; the flag is set even when the splitter is missing or has fewer than three panes.
    if (std::exchange(m_laidOut, true) || !m_split || m_split->count() < 3)
        return;
    // Three panes have two handles between them, so both handle widths come off the height.
    const int total = m_split->height() - 2 * m_split->handleWidth();
    QWidget *signature = m_split->widget(1);
    QWidget *attachments = m_split->widget(2);
    // Example: a splitter of 800 pixels less handles gives sig = max(hint, 100) and att =
    // max(hint, 160); with small hints the sizes become {540, 100, 160}.
    const int sig = std::max(signature->minimumSizeHint().height(), total / 8);
    const int att = std::max(attachments->minimumSizeHint().height(), total / 5);
    // When the body would get no more than the attachments, the splitter keeps the sizes it chose
    // itself.
    if (total - sig - att > att)
        m_split->setSizes({total - sig - att, sig, att});
}

void MailMessagePage::openConditional()
{
    // Window-modal: the statement goes where the body's cursor is when the
    // user presses OK.
    auto *dlg = new Dlg_Conditional(m_body, m_doc.tagNames(), window());
    // open() returns at once and the dialog deletes itself when closed, so the page keeps no
    // pointer to it.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    MainUi::centreOn(dlg, window());
    dlg->open();
}

void MailMessagePage::insertIntoBody(const QString &text)
{
    m_body->insertPlainText(text);
    // Focus goes back to the body so the user can keep typing after the inserted text.
    m_body->setFocus();
}

void MailMessagePage::rebuildTagMenu()
{
    m_tagMenu->clear();
    QStringList names = {QStringLiteral("姓"), QStringLiteral("名"), QStringLiteral("会社"),
                         QStringLiteral("メールアドレス")};
    // Four fixed names, then the twenty names from Tag_Opt(1) to Tag_Opt(20), giving 24 entries,
    // each added as returned with no filtering.
    for (int n = 1; n <= 20; ++n)
        names << m_doc.Tag_Opt(n);
    for (const QString &name : names) {
        const QString tag = QLatin1Char('[') + name + QLatin1Char(']');
        // Each action captures its own bracketed tag by value, so clearing and rebuilding the menu
        // leaves no action holding an old name.
        m_tagMenu->addAction(tag, this, guardedSlot(eventAt("Dlg_Mail", "PopupTags.Action"), [this, tag] {
                                 insertIntoBody(tag);
                             }));
    }
}

} // namespace qvl
