/*
 * Builds the scrollable settings page with an account row and the sender, server and delivery
 * groups, each field given an object name. It keeps pointers only to the labels it toggles. The
 * fields themselves are found again by name in applySettingsState. That method runs on every
 * settingsStateChanged from the document and copies its visibility and enable flags onto the
 * fields and their labels. The summary next to the extras button follows deliveryExtrasChanged,
 * and the first showing scrolls back to the top left.
 */
#include "ui/MailSettingsPage.h"

#include "ui/WidgetNames.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"
#include "ui/Dlg_DeliveryExtras.h"
#include "ui/cEmailEditField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace qvl {

MailSettingsPage::MailSettingsPage(MailingDocument &doc, QWidget *parent)
    : QWidget(parent)
    , m_doc(doc)
{
    setObjectName(QStringLiteral("SettingsPage"));
    auto *accounts = named(new QComboBox(this), "Pop_accounts");
    accounts->setMinimumWidth(220);
    auto *update = named(new QPushButton(QStringLiteral("保存"), this), "Push_Update");
    auto *accountRow = new QHBoxLayout;
    accountRow->addWidget(new QLabel(QStringLiteral("アカウント:"), this));
    accountRow->addWidget(accounts, 1);
    accountRow->addWidget(update);
    // Its entries and choices belong to the window's account commands.

    auto *sender = new QGroupBox(QStringLiteral("差出人"), this);
    auto *senderForm = new QFormLayout(sender);
    auto *from = named(new cEmailEditField(sender), "ED_From");
    from->setPlaceholderText(QStringLiteral("name@example.com"));
    senderForm->addRow(QStringLiteral("メールアドレス:"), from);
    senderForm->addRow(QStringLiteral("名前:"), named(new QLineEdit(sender), "Ed_Name"));
    senderForm->addRow(QStringLiteral("返信先:"), named(new cEmailEditField(sender), "ED_ReplyTo"));
    // A hidden field, kept only so it can be found by name.
    auto *accountId = named(new QLineEdit(sender), "ED_AccountID");
    accountId->hide();

    auto *server = new QGroupBox(QStringLiteral("サーバー"), this);
    auto *serverForm = new QFormLayout(server);
    auto *smtpHost = named(new QLineEdit(server), "ED_SMTPHostAdress");
    smtpHost->setPlaceholderText(QStringLiteral("smtp.example.com"));
    auto *smtpRow = new QHBoxLayout;
    smtpRow->addWidget(smtpHost, 1);
    smtpRow->addWidget(named(new QComboBox(server), "Popup_SMTPSSL"));
    serverForm->addRow(QStringLiteral("SMTPサーバー:"), smtpRow);
    serverForm->addRow(QStringLiteral("同時接続数:"), named(new QComboBox(server), "Popup_Connections"));
    serverForm->addRow(QStringLiteral("認証:"), named(new QComboBox(server), "PopAuth"));
    // QFormLayout's text labels are not reachable by name, so labels that must hide or grey out
    // with their field are created and kept here.
    m_esmtpLabel = new QLabel(QStringLiteral("認証方式:"), server);
    serverForm->addRow(m_esmtpLabel, named(new QComboBox(server), "Popup_ESMTPAuth"));
    auto *popHost = named(new QLineEdit(server), "ED_POPHostAddress");
    popHost->setPlaceholderText(QStringLiteral("pop.example.com"));
    m_popHostLabel = new QLabel(QStringLiteral("POPサーバー:"), server);
    serverForm->addRow(m_popHostLabel, popHost);
    m_popSSLLabel = new QLabel(QStringLiteral("POP SSL:"), server);
    serverForm->addRow(m_popSSLLabel, named(new QComboBox(server), "Popup_POPSSL"));
    serverForm->addRow(QStringLiteral("ユーザー名:"), named(new QLineEdit(server), "ED_POPAccountID"));
    auto *password = named(new QLineEdit(server), "ED_POPPassword");
    password->setEchoMode(QLineEdit::Password);
    serverForm->addRow(QStringLiteral("パスワード:"), password);

    auto *delivery = new QGroupBox(QStringLiteral("配信"), this);
    auto *deliveryForm = new QFormLayout(delivery);
    deliveryForm->addRow(named(new QCheckBox(QStringLiteral("一個ずつ（お勧めします）"), delivery), "CheckCustom"));
    deliveryForm->addRow(QStringLiteral("一回の接続で送る数:"), named(new QComboBox(delivery), "Pop_BulkNum"));
    m_intervalLabel = new QLabel(QStringLiteral("間隔:"), delivery);
    deliveryForm->addRow(m_intervalLabel, named(new QComboBox(delivery), "Pop_Interval"));
    // Hidden and left out of every layout, so it exists only for lookups by name.
    auto *precedence = named(new QComboBox(delivery), "Pop_Precedence");
    precedence->hide();
    m_toHeaderLabel = new QLabel(QStringLiteral("Toヘッダー:"), delivery);
    deliveryForm->addRow(m_toHeaderLabel, named(new QLineEdit(delivery), "ED_DefaultToHeader"));
    auto *extras = named(new QPushButton(QStringLiteral("配信停止と DKIM 署名..."), delivery), "PB_DeliveryExtras");
    m_extrasState = new QLabel(delivery);
    auto *extrasRow = new QHBoxLayout;
    extrasRow->addWidget(extras);
    extrasRow->addWidget(m_extrasState, 1);
    deliveryForm->addRow(extrasRow);
    // The editor only changes the document. The summary label is refreshed through
    // deliveryExtrasChanged.
    connect(extras, &QPushButton::clicked, this,
            guardedSlot(eventAt("Dlg_Mail", "PB_DeliveryExtras.Action"),
                        [this] { Dlg_DeliveryExtras::edit(m_doc, window()); }));
    connect(&doc, &MailingDocument::deliveryExtrasChanged, this, &MailSettingsPage::showExtrasState);
    // The first fill, before any change signal has come.
    showExtrasState();

    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->addLayout(accountRow);
    contentLayout->addWidget(sender);
    contentLayout->addWidget(server);
    contentLayout->addWidget(delivery);
    contentLayout->addStretch();
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    // A resizable widget makes the content follow the viewport's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(
        &doc, &MailingDocument::settingsStateChanged, this,
        guardedSlot(eventAt("Dlg_Mail", "Interface_ResetSettingsPanel"), [this] { applySettingsState(); }));
}

void MailSettingsPage::showExtrasState()
{
    QStringList on;
    if (m_doc.listHeaders().unsubscribeOn())
        on << QStringLiteral("配信停止");
    if (m_doc.dkim().on)
        on << QStringLiteral("DKIM 署名");
    // Lists each extra that is on, joined with "・", or shows "オフ" when none is.
    m_extrasState->setText(on.isEmpty() ? QStringLiteral("オフ") : on.join(QStringLiteral("・")));
}

void MailSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // std::exchange sets m_shown and returns its old value, so only the first showing resets both
    // scroll bars.
    if (m_scroll && !std::exchange(m_shown, true)) {
        m_scroll->verticalScrollBar()->setValue(0);
        m_scroll->horizontalScrollBar()->setValue(0);
    }
}

void MailSettingsPage::applySettingsState()
{
    const SettingsState s = m_doc.settingsState();
    // A widget not found by name is skipped without error.
    const auto show = [this](const char *name, bool visible) {
        if (auto *w = findChild<QWidget *>(QLatin1String(name)))
            w->setVisible(visible);
    };
    const auto enable = [this](const char *name, bool enabled) {
        if (auto *w = findChild<QWidget *>(QLatin1String(name)))
            w->setEnabled(enabled);
    };
    show("Popup_ESMTPAuth", s.Popup_ESMTPAuth_visible);
    m_esmtpLabel->setVisible(s.Popup_ESMTPAuth_visible);
    show("ED_POPHostAddress", s.ED_POPHostAddress_visible);
    m_popHostLabel->setVisible(s.ED_POPHostAddress_visible);
    show("Popup_POPSSL", s.Popup_POPSSL_visible);
    m_popSSLLabel->setVisible(s.Popup_POPSSL_visible);
    enable("ED_POPAccountID", s.ED_POPAccountID_enabled);
    enable("ED_POPPassword", s.ED_POPPassword_enabled);
    enable("Pop_Interval", s.Pop_Interval_enabled);
    m_intervalLabel->setEnabled(s.Pop_Interval_enabled);
    enable("ED_DefaultToHeader", s.ED_DefaultToHeader_enabled);
    m_toHeaderLabel->setEnabled(s.ED_DefaultToHeader_enabled);
    enable("Push_Update", s.Push_Update_enabled);
    // The combo follows the document's account index and is set only when the two differ.
    if (auto *accounts = findChild<QComboBox *>(QStringLiteral("Pop_accounts"))) {
        if (accounts->currentIndex() != m_doc.Pop_accounts())
            accounts->setCurrentIndex(m_doc.Pop_accounts());
    }
}

} // namespace qvl
