#pragma once

#include <QMainWindow>
#include <QString>

class QTabWidget;

namespace qvl {

// A mailing window: shows and edits one mailing document.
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

    // Loads the document file into the window (Document_Load); false when it
    // could not be read.
    bool loadDocument(const QString &file);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QTabWidget *m_tabs = nullptr;
};

} // namespace qvl
