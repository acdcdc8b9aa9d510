#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QTextEdit;

namespace qvl {

class MailingDocument;

// Page 0 "メッセージ": subject with its prefix menu, body, signature, format,
// attachments and their encoding, read receipt, priority, tag and
// conditional-statement buttons.
class MailMessagePage : public QWidget
{
    Q_OBJECT

public:
    MailMessagePage(MailingDocument &doc, QWidget *parent = nullptr);

    // Refills the tag menu from the document's tag names.
    void rebuildTagMenu();

    // PushConditional: the statement editor, inserting at the body's cursor.
    void openConditional();

protected:
    // The first time the page is shown, the splitter gives the attachments
    // and the signature what they need and the body the rest.
    void showEvent(QShowEvent *event) override;

private:
    void insertIntoBody(const QString &text);

    MailingDocument &m_doc;
    QTextEdit *m_body = nullptr;
    QMenu *m_tagMenu = nullptr;
    QListWidget *m_attachments = nullptr;
    QSplitter *m_split = nullptr;
    bool m_laidOut = false;
};

} // namespace qvl
