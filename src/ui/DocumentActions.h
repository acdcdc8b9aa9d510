#pragma once

#include "document/DocumentFile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace qvl {

class Dlg_Mail;
class MailingDocument;
class Prompter;
class ProgressReporter;

// The file commands of a mailing window: Save, Save As, opening its file,
// and the question asked when a changed document is closed. The window
// creates one and calls CancelClose() from its closeEvent; the Save and
// Save As menu items are connected here.
class DocumentActions : public QObject
{
    Q_OBJECT

public:
    DocumentActions(Dlg_Mail *window, MailingDocument *doc, Prompter *prompter);

    // Status line of the window (Interface_ShowStatusMessage); by default
    // the window's status bar.
    std::function<void(const QString &text, int kind)> showStatus;
    // Writes the table back to its stored list (CurrentAddressList); true
    // when it was written. Unset: nothing to write back to.
    std::function<bool()> updateStoredList;
    // Brings the recipients page to the front before the list question.
    std::function<void()> showRecipientsPage;
    // The window's own progress window, when it has one; otherwise a
    // Dlg_FileProgress / Dlg_OpenFileProgress is made for each save and load
    // (none at all with showProgress off, as in tests).
    ProgressReporter *progress = nullptr;
    bool showProgress = true;
    // Called just before the document is written, so that the window can
    // put into it what only its widgets hold (the styled body's styles).
    std::function<void()> beforeSave;

    // The prompter for the questions and the save dialog (tests script it).
    void setPrompter(Prompter *prompter) { m_prompter = prompter; }
    [[nodiscard]] Prompter *prompter() const { return m_prompter; }

    // Save command: asks for a file when there is none, then writes the
    // document keeping its creation date. True when the document was saved.
    bool FileSave();
    // Save As command: always asks; a cancelled dialog keeps the file.
    bool FileSaveAs();
    // The close request: true when the close must be cancelled.
    bool CancelClose();
    // Reads `file` into the document with the progress window and the
    // locate prompt; shows what was skipped in the status line; applies the
    // remembered window size and the title.
    DocumentLoadResult loadDocument(const QString &file);

    // The name proposed by the save dialog: the subject when it holds more
    // than blanks; else the window title up to " | " and then " [", when
    // that is not empty and not untitled; else "無題".
    [[nodiscard]] static QString proposedFileName(const QString &subject, const QString &windowTitle);

    // Texts of the questions and alerts.
    static QString saveChangesText();
    static QString cantSaveText();
    static QString updateListText();

Q_SIGNALS:
    void documentSaved(const QString &path);
    void documentLoaded(const qvl::DocumentLoadResult &result);

private:
    // Writes to `path` (chosen or current). False when it was not written;
    // the failure has been shown.
    bool saveTo(const QString &path, bool keepCreationDate);
    void setDocumentTitle(const QString &path);
    void status(const QString &text, int kind);
    void beep();
    [[nodiscard]] QString startFolder() const;

    QPointer<Dlg_Mail> m_window;
    QPointer<MailingDocument> m_doc;
    Prompter *m_prompter;
    QString m_previousStatus;
};

} // namespace qvl
