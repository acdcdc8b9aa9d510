#pragma once

#include "merge/RecipientEntry.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;

namespace qvl {

class BrowserPreview;
class Dlg_Mail;
class DeliveryRun;

// The preview page at work: the recipient shown (the preview position), the
// text version of the message for it, the addresses in it, the message a
// run is sending, and the HTML version opened in a browser from owner-only
// temporary files that go away with the window.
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
    // Send_PreviewMessage: a run is writing the message for `entry`. Shown
    // while the page is, at most a few times a second, the latest message
    // winning.
    void followRun(const RecipientEntry &entry);
    // Writes the message's HTML for the recipient shown to a new temporary
    // file and opens it with `browser` (empty: the desktop's default);
    // returns the file, empty when nothing was written (yet: a page by
    // address is written once it is in).
    QString PreviewInBrowser(const QString &browser);
    [[nodiscard]] BrowserPreview *browserPreview() const { return m_browser; }
    [[nodiscard]] const QStringList &temporaryFiles() const;
    // The browsers offered besides the default: caption and program, only
    // those installed.
    [[nodiscard]] static QList<QPair<QString, QString>> installedBrowsers();
    // Opens the address under the mouse (when it is one); for tests too.
    bool openAddressAt(int position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();
    void disableNavigation();
    // The text version for `entry` (none: the red "not specified" values)
    // among `total` recipients.
    void render(const RecipientEntry *entry, int total);
    [[nodiscard]] bool pageShown() const;
    [[nodiscard]] const RecipientEntry *shownEntry() const;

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
    BrowserPreview *m_browser = nullptr;
    // The message of a run waiting to be shown, and what spaces the showing.
    std::optional<RecipientEntry> m_following;
    QTimer m_followTimer;
    static constexpr int kFollowMs = 250;
};

} // namespace qvl
