#pragma once

#include "document/DeliveryExtras.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvl {

class MailingDocument;

// The list headers (unsubscribe addresses, list name) and DKIM signing of a
// document. OK puts the fields into the document; "テスト" signs a sample
// message with the key file and checks it against the DNS record the user
// pasted (or, with no record, shows the one to publish).
class Dlg_DeliveryExtras final : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_DeliveryExtras(const MailingDocument &doc, QWidget *parent = nullptr);

    [[nodiscard]] ListHeaderSettings listHeaders() const;
    [[nodiscard]] DkimSettings dkim() const;

    // Shows the dialog modally on `parent`; OK changes the document.
    static void edit(MailingDocument &doc, QWidget *parent);

    QLineEdit *ED_UnsubscribeMailto = nullptr;
    QLineEdit *ED_UnsubscribeWeb = nullptr;
    QLineEdit *ED_ListName = nullptr;
    QCheckBox *CK_DkimSign = nullptr;
    QLineEdit *ED_DkimDomain = nullptr;
    QLineEdit *ED_DkimSelector = nullptr;
    QLineEdit *ED_DkimKeyFile = nullptr;
    QPlainTextEdit *ED_DkimRecord = nullptr;
    QPushButton *PB_DkimTest = nullptr;
    QLabel *ST_DkimResult = nullptr;

    // The "テスト" button's work; the text it shows.
    QString testSignature();

private:
    QString m_from;
};

} // namespace qvl
