#pragma once

#include "delivery/RunComposer.h"
#include "merge/RecipientEntry.h"
#include "mime/AttachmentRow.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace qvl {

class HTTP_Socket;

// The HTML version of one recipient's message opened in a web browser. The
// message is composed as a run composes it and its HTML taken from the same
// code that writes the HTML part; a page by address is fetched first, as a
// run fetches it. The page goes to a new owner-only file in the temporary
// folder, the attached pictures it shows into an owner-only folder beside
// it; all of them are removed when this object goes (with its window).
class BrowserPreview : public QObject
{
    Q_OBJECT

public:
    explicit BrowserPreview(QObject *parent = nullptr);
    ~BrowserPreview() override;

    // The status line of the window: text and kind (0 normal, -1 error).
    std::function<void(const QString &text, int kind)> showStatus;

    // Writes the HTML of the message composed from `texts` for `entry` and
    // opens it with `browser` (a program; empty: the desktop's default).
    // Returns the file, or empty when nothing was written yet (a page by
    // address is written once it is in) or at all.
    QString open(RunTexts texts, const RecipientEntry &entry, const QString &browser);

    // The files and folders written so far, removed with this object.
    [[nodiscard]] const QStringList &temporaryFiles() const { return m_files; }
    // The name of the picture folder made at `now`: the date and time in
    // two-digit fields.
    [[nodiscard]] static QString pictureFolderName(const QDateTime &now);

Q_SIGNALS:
    // A preview file was written and handed to the browser.
    void written(const QString &file);

private:
    struct Request
    {
        RunTexts texts;
        RecipientEntry entry;
        QString browser;
    };
    QString write(const Request &request);
    // Copies the attachments `html` refers to into a new folder beside the
    // page and points the references there.
    QString placePictures(const AttachmentRows &rows, QString html);
    void status(const QString &text, int kind = 0);

    QPointer<HTTP_Socket> m_fetcher;
    std::optional<Request> m_waiting; // for the page being fetched
    QStringList m_files;
};

} // namespace qvl
