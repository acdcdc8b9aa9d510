/*
 * Edits a document's list-unsubscribe headers and DKIM signing settings, and can test a DKIM key
 * before anything is committed. The constructor fills every field from the MailingDocument and
 * keeps its trimmed From text. listHeaders() and dkim() read the fields back, each passed through
 * MailingDocument::oneLine and trimmed. edit() builds the dialog and shows it through MainUi, and
 * writes both groups back to the document only when the dialog was accepted. The test button runs
 * testSignature(), which either fills in the TXT record to publish or signs a sample message and
 * checks it against the pasted record.
 */
#include "ui/Dlg_DeliveryExtras.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"
#include "mime/Dkim.h"
#include "platform/Clock.h"
#include "ui/DialogButtons.h"
#include "ui/MainUi.h"
#include "ui/WidgetNames.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvl {

namespace {
// Used as the dialog's object name and as the class part of every event label given to
// guardedSlot.
const char *const kCls = "Dlg_DeliveryExtras";
} // namespace

Dlg_DeliveryExtras::Dlg_DeliveryExtras(const MailingDocument &doc, QWidget *parent)
    : QDialog(parent)
    , m_from(doc.text(TextField::ED_From).trimmed())
{
    setObjectName(QLatin1String(kCls));
    setWindowTitle(QStringLiteral("配信停止と DKIM 署名"));
    auto *layout = new QVBoxLayout(this);

    auto *list = new QGroupBox(QStringLiteral("配信停止（List-Unsubscribe）"), this);
    auto *listForm = new QFormLayout(list);
    ED_UnsubscribeMailto = named(new QLineEdit(doc.listHeaders().unsubscribeMailto, list), "ED_UnsubscribeMailto");
    ED_UnsubscribeMailto->setPlaceholderText(QStringLiteral("unsubscribe@example.com"));
    ED_UnsubscribeWeb = named(new QLineEdit(doc.listHeaders().unsubscribeWeb, list), "ED_UnsubscribeWeb");
    ED_UnsubscribeWeb->setPlaceholderText(QStringLiteral("https://example.com/u?m=[E-mail]"));
    ED_ListName = named(new QLineEdit(doc.listHeaders().listName, list), "ED_ListName");
    listForm->addRow(QStringLiteral("メールアドレス:"), ED_UnsubscribeMailto);
    listForm->addRow(QStringLiteral("ウェブアドレス:"), ED_UnsubscribeWeb);
    listForm->addRow(QStringLiteral("リスト名:"), ED_ListName);
    auto *hint = new QLabel(QStringLiteral("差し込みタグが使えます。https のアドレスはワンクリックで配信停止できます。"), list);
    hint->setWordWrap(true);
    listForm->addRow(hint);

    auto *dkimBox = new QGroupBox(QStringLiteral("DKIM 署名"), this);
    auto *dkimForm = new QFormLayout(dkimBox);
    const DkimSettings &d = doc.dkim();
    CK_DkimSign = named(new QCheckBox(QStringLiteral("DKIM で署名する"), dkimBox), "CK_DkimSign");
    // The check box only records whether signing is on; nothing here disables the other DKIM
    // fields when it is off.
    CK_DkimSign->setChecked(d.on);
    ED_DkimDomain = named(new QLineEdit(d.domain, dkimBox), "ED_DkimDomain");
    ED_DkimDomain->setPlaceholderText(QStringLiteral("example.com"));
    ED_DkimSelector = named(new QLineEdit(d.selector, dkimBox), "ED_DkimSelector");
    ED_DkimKeyFile = named(new QLineEdit(d.keyFile, dkimBox), "ED_DkimKeyFile");
    // The chooser button is not stored in a member, because its one use is the slot connected
    // below.
    auto *choose = named(new QPushButton(QStringLiteral("選択..."), dkimBox), "PB_DkimKeyFile");
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(ED_DkimKeyFile, 1);
    keyRow->addWidget(choose);
    ED_DkimRecord = named(new QPlainTextEdit(dkimBox), "ED_DkimRecord");
    ED_DkimRecord->setPlaceholderText(QStringLiteral("v=DKIM1; k=rsa; p=..."));
    ED_DkimRecord->setMaximumHeight(80);
    PB_DkimTest = named(new QPushButton(QStringLiteral("テスト"), dkimBox), "PB_DkimTest");
    ST_DkimResult = named(new QLabel(dkimBox), "ST_DkimResult");
    ST_DkimResult->setWordWrap(true);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(PB_DkimTest);
    testRow->addWidget(ST_DkimResult, 1);
    dkimForm->addRow(CK_DkimSign);
    dkimForm->addRow(QStringLiteral("ドメイン:"), ED_DkimDomain);
    dkimForm->addRow(QStringLiteral("セレクタ:"), ED_DkimSelector);
    dkimForm->addRow(QStringLiteral("秘密鍵ファイル:"), keyRow);
    dkimForm->addRow(QStringLiteral("DNS の TXT レコード:"), ED_DkimRecord);
    dkimForm->addRow(testRow);

    layout->addWidget(list);
    layout->addWidget(dkimBox);
    // OK accepts and Cancel rejects; edit() reads result() afterwards to decide whether to write
    // to the document.
    const CancelOkButtons buttons = addCancelOkRow(this, layout);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    // The file dialog opens at the path already in the field.
    connect(choose, &QPushButton::clicked, this, guardedSlot(eventAt(kCls, "PB_DkimKeyFile.Action"), [this] {
                const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("秘密鍵ファイル"),
                                                                  ED_DkimKeyFile->text());
                // A cancelled file dialog returns an empty path, which leaves the field as it was.
                if (!path.isEmpty())
                    ED_DkimKeyFile->setText(path);
            }));
    // The returned text goes to the label beside the button. When the record field is empty,
    // testSignature() also fills that field.
    connect(PB_DkimTest, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_DkimTest.Action"), [this] { ST_DkimResult->setText(testSignature()); }));
}

ListHeaderSettings Dlg_DeliveryExtras::listHeaders() const
{
    // The document receives this cleaned text rather than the raw field, so surrounding spaces are
    // never stored.
    const auto line = [](const QLineEdit *e) { return MailingDocument::oneLine(e->text()).trimmed(); };
    // The values are given in the same order the constructor reads them: mailto address, web
    // address, list name.
    return {line(ED_UnsubscribeMailto), line(ED_UnsubscribeWeb), line(ED_ListName)};
}

DkimSettings Dlg_DeliveryExtras::dkim() const
{
    const auto line = [](const QLineEdit *e) { return MailingDocument::oneLine(e->text()).trimmed(); };
    return {CK_DkimSign->isChecked(), line(ED_DkimDomain), line(ED_DkimSelector), line(ED_DkimKeyFile)};
}

QString Dlg_DeliveryExtras::testSignature()
{
    // This is a copy, so forcing signing on here lets a key be tested while the box is unchecked,
    // without changing the user's setting.
    DkimSettings s = dkim();
    s.on = true;
    const DkimSigner::Loaded loaded = DkimSigner::load(s);
    // A null signer means the key could not be loaded, and the loader's error text becomes the
    // result shown.
    if (!loaded.signer)
        return loaded.error;
    const QString record = ED_DkimRecord->toPlainText().trimmed();
    // With no record there is nothing to verify against, so the public key record is shown
    // instead. For example, selector s1 and domain example.com give s1._domainkey.example.com.
    if (record.isEmpty()) {
        // Nothing to test against yet: the record to publish.
        ED_DkimRecord->setPlainText(QString::fromLatin1(loaded.signer->publicKeyRecord()));
        return QStringLiteral("%1._domainkey.%2 に公開する TXT レコードを表示しました。").arg(s.selector, s.domain);
    }
    const QByteArray from = (m_from.contains(u'@') ? m_from : QStringLiteral("test@") + s.domain).toUtf8();
    // The sample is a minimal CRLF message with a current UTC date in RFC 2822 form and a one-line
    // body.
    const QByteArray sample = "From: <" + from + ">\r\nTo: <" + from + ">\r\nSubject: DKIM test\r\nDate: "
                              + Clock::now().toUTC().toString(Qt::RFC2822Date).toLatin1()
                              + "\r\nMessage-Id: <dkim-test@" + s.domain.toLatin1()
                              + ">\r\nMime-version: 1.0\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\n"
                              + "This message tests a DKIM key.\r\n";
    // The sample is signed at the current time and checked against the pasted record. An empty
    // result means the check passed; any other text is the problem, shown as it is.
    const QString problem =
        dkimVerify(loaded.signer->sign(sample, Clock::now().toSecsSinceEpoch()), record);
    return problem.isEmpty() ? QStringLiteral("OK：署名を DNS レコードの公開鍵で確認できました。") : problem;
}

void Dlg_DeliveryExtras::edit(MailingDocument &doc, QWidget *parent)
{
    // The dialog lives on the stack; the document is read once here and changed only after the
    // dialog closes.
    Dlg_DeliveryExtras dlg(doc, parent);
    MainUi::instance().ShowDialog(&dlg, parent, true);
    // Cancel, Escape or closing the window leaves the document exactly as it was.
    if (dlg.result() != QDialog::Accepted)
        return;
    doc.setListHeaders(dlg.listHeaders());
    doc.setDkim(dlg.dkim());
}

} // namespace qvl
