#pragma once

#include "merge/RecipientEntry.h"

#include <QObject>
#include <QStringList>

class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;

namespace qvl {

class Dlg_Mail;
class DeliveryRun;

// The preview page at work: the recipient shown (the preview position), the
// text version of the message for it, the addresses in it, and the HTML
// version opened in a browser from owner-only temporary files that go away
// with the window.
class MailPreview : public QObject
{
    Q_OBJECT

public:
    MailPreview(Dlg_Mail *window, DeliveryRun *run);
    ~MailPreview() override;

    void PreviewMail();
    void Preview_ShowTextVersion(int batch, int pointer);
    void back();
    void forward();
    [[nodiscard]] int position() const { return m_position; }
    [[nodiscard]] int entryCount() const;
    // Writes the message's HTML for the recipient shown to a new temporary
    // file and opens it with `browser` (empty: the desktop's default);
    // returns the file, empty when nothing was written.
    QString PreviewInBrowser(const QString &browser);
    [[nodiscard]] const QStringList &temporaryFiles() const { return m_tempFiles; }
    // The browsers offered besides the default: caption and program, only
    // those installed.
    [[nodiscard]] static QList<QPair<QString, QString>> installedBrowsers();
    // Opens the address under the mouse (when it is one); for tests too.
    bool openAddressAt(int position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();
    [[nodiscard]] QString messageHtml() const;

    Dlg_Mail *m_window;
    DeliveryRun *m_run;
    QTextEdit *m_preview = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_forward = nullptr;
    QLabel *m_step = nullptr;
    QPushButton *m_browserButton = nullptr;
    QWidget *m_separator = nullptr;
    int m_position = 2;
    bool m_rendering = false;
    int URL_StartPos = 0;
    int URL_Length = 0;
    bool URL_wasValid = false;
    QStringList m_tempFiles;
};

} // namespace qvl
