/*
 * Carries a mailing window's file work between the window, its MailingDocument and a Prompter.
 * FileSave and FileSaveAs pick a path, asking through chooseSaveFile with proposedFileName when
 * needed, and hand it to saveTo. saveTo points the document and the title at that path and writes
 * it with Document_Save; on failure it points them back and shows an alert. CancelClose asks first
 * about the recipient list and then about unsaved changes, records each answer in Main's
 * SaveOnExit, and may save through saveTo. loadDocument reads a file, reports skips and journal
 * restores in the status line, and sizes and titles the window.
 */
#include "ui/DocumentActions.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "document/StatusJournal.h"
#include "ui/Dlg_Mail.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>

#include <memory>

namespace qvl {

DocumentActions::DocumentActions(Dlg_Mail *window, MailingDocument *doc, Prompter *prompter)
    : QObject(window)
    , m_window(window)
    , m_doc(doc)
    , m_prompter(prompter)
{
    // Without a window there are no menu items to connect; the methods still work when called
    // directly.
    if (!window)
        return;
    // Menu items are looked up by name and skipped when absent. This object is the connection
    // context, so the connections end when it is destroyed.
    if (QAction *save = MenuBar::action(window, QStringLiteral("FileSave")))
        connect(save, &QAction::triggered, this, [this] {
            guarded(eventPlace("Dlg_Mail", "FileSave"), [this] { FileSave(); });
        });
    if (QAction *saveAs = MenuBar::action(window, QStringLiteral("FileSaveas")))
        connect(saveAs, &QAction::triggered, this, [this] {
            guarded(eventPlace("Dlg_Mail", "FileSaveas"), [this] { FileSaveAs(); });
        });
}

QString DocumentActions::saveChangesText()
{
    return QStringLiteral("現在の文書を閉じる前に保存しますか？");
}

QString DocumentActions::cantSaveText()
{
    return QStringLiteral("ファイルを保存できません。ファイルがロックされている可能性があります。");
}

QString DocumentActions::updateListText()
{
    return QStringLiteral("閉じる前に現在の受信者を更新しますか？");
}

QString DocumentActions::proposedFileName(const QString &subject, const QString &windowTitle)
{
    QString name;
    // Only a subject made entirely of blanks falls back to the title; a subject with other text is
    // used as typed, blanks included.
    if (!subject.trimmed().isEmpty()) {
        name = subject;
    } else {
        QString t = windowTitle;
        // The title is cut at the first " | " and then at the first " [", so "Offer | 12 [3]"
        // gives "Offer". A title that is empty after cutting, or that contains "無題", gives "無題".
        const qsizetype bar = t.indexOf(QLatin1String(" | "));
        if (bar >= 0)
            t.truncate(bar);
        const qsizetype bracket = t.indexOf(QLatin1String(" ["));
        if (bracket >= 0)
            t.truncate(bracket);
        name = (!t.isEmpty() && !t.contains(QStringLiteral("無題"))) ? t : QStringLiteral("無題");
    }
    // A "/" is a folder separator here, not part of a name.
    name.replace(u'/', u'-');
    return name;
}

void DocumentActions::status(const QString &text, int kind)
{
    // A set showStatus receives every message together with its kind; the status-bar fallback
    // shows only the text and drops the kind.
    if (showStatus) {
        showStatus(text, kind);
        return;
    }
    if (m_window)
        m_window->statusBar()->showMessage(text);
}

void DocumentActions::beep()
{
    QApplication::beep();
}

QString DocumentActions::startFolder() const
{
    // Save dialogs open in the folder of the document's current file, or in the user's Documents
    // folder for a document that was never saved.
    if (m_doc && !m_doc->Mailfile.isEmpty())
        return QFileInfo(m_doc->Mailfile).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void DocumentActions::setDocumentTitle(const QString &path)
{
    // The title shows only the file name. Main's list of window titles is updated under this
    // window's MailWindowNumber so that both show the same name.
    const QString name = QFileInfo(path).fileName();
    if (!m_window)
        return;
    m_window->Mailfile = path;
    m_window->setWindowTitle(name);
    Main::instance().setWindowTitleEntry(m_window->MailWindowNumber, name);
}

bool DocumentActions::saveTo(const QString &path, bool keepCreationDate)
{
    // A locked target is refused before beforeSave runs or any state changes, so there is nothing
    // to put back.
    if (isDocumentLocked(path)) {
        beep();
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertCantSaveFile");
        p.message = cantSaveText();
        p.buttons = {QStringLiteral("OK")};
        p.type = 2;
        m_prompter->ask(p);
        return false;
    }
    if (beforeSave)
        beforeSave();
    // The old path is kept so that a failed write can put the document and the title back on it.
    const QString previous = m_doc->Mailfile;
    m_doc->Mailfile = path;
    setDocumentTitle(path);
    DocumentSaveOptions options = DocumentSaveOptions::fromPreferences(Main::instance().prefs);
    options.keepCreationDate = keepCreationDate;
    options.passwords = &Main::instance().passwords();
    std::unique_ptr<Dlg_FileProgress> window;
    // The window's own reporter is used when set. Otherwise a temporary progress window is made,
    // and there is none when showProgress is off or there is no window.
    options.progress = this->progress;
    if (!options.progress && showProgress && m_window) {
        window = std::make_unique<Dlg_FileProgress>(m_window);
        window->setObjectName(QStringLiteral("Dlg_FileProgress"));
        options.progress = window.get();
    }
    const DocumentSaveResult r = Document_Save(*m_doc, options);
    // Destroys the temporary progress window right away, before any alert is shown.
    window.reset();
    if (r.ok) {
        Main &m = Main::instance();
        // The file holds every status now; while a run goes on its journal
        // still collects what comes after.
        if (!m_doc->LB_AddrList().isHeldByRun())
            StatusJournal::discard(m.Folder_Journals, path);
        m.Interface_UpdateRecentItemMenu(QFileInfo(path).absoluteFilePath());
        m.Prefs_Save();
        // The notice is shown with kind 1 only when the vault's takeInFileNotice returns true.
        if (m.passwords().takeInFileNotice())
            status(PasswordVault::inFileNoticeText(), 1);
        Q_EMIT documentSaved(path);
        return true;
    }
    // Nothing was written: the document keeps the file it had.
    m_doc->Mailfile = previous;
    // With no previous path there is no earlier title to restore.
    if (!previous.isEmpty())
        setDocumentTitle(previous);
    beep();
    Prompt p;
    // A lock that Document_Save itself finds gets the same alert as the check above. Any other
    // failure gets saveErrorMessage for its error code and is logged with r.detail.
    if (r.locked) {
        p.id = QStringLiteral("Dlg_AlertCantSaveFile");
        p.message = cantSaveText();
    } else {
        p.id = QStringLiteral("Dlg_AlertSaveError");
        p.message = saveErrorMessage(r.errorCode, path);
        Log_Exception(methodPlace("Dlg_Mail", "Document_Save"), r.detail);
    }
    p.buttons = {QStringLiteral("OK")};
    p.type = 2;
    m_prompter->ask(p);
    return false;
}

bool DocumentActions::FileSave()
{
    if (!m_doc)
        return false;
    // A document that was never saved needs a path first; cancelling the dialog returns false with
    // nothing changed.
    if (m_doc->Mailfile.isEmpty()) {
        const QString title = m_window ? m_window->windowTitle() : QString();
        const QString chosen = m_prompter->chooseSaveFile(
            proposedFileName(m_doc->text(TextField::ED_Subject), title), startFolder());
        if (chosen.isEmpty())
            return false;
        // A newly chosen file gets a fresh creation date (keepCreationDate false); saving again to
        // the current file keeps the date it has.
        return saveTo(QFileInfo(chosen).absoluteFilePath(), false);
    }
    return saveTo(m_doc->Mailfile, true);
}

bool DocumentActions::FileSaveAs()
{
    if (!m_doc)
        return false;
    const QString title = m_window ? m_window->windowTitle() : QString();
    const QString chosen = m_prompter->chooseSaveFile(
        proposedFileName(m_doc->text(TextField::ED_Subject), title), startFolder());
    if (chosen.isEmpty())
        return false;
    return saveTo(QFileInfo(chosen).absoluteFilePath(), false);
}

bool DocumentActions::CancelClose()
{
    if (!m_doc)
        return false;
    Main &m = Main::instance();
    // When isAEVDriven is set, the close goes ahead without any question, whatever the document
    // holds.
    if (m.isAEVDriven)
        return false;
    // A fault half-way keeps a changed document open rather than losing it.
    bool cancel = m_doc->DocHasChanged();
    guarded(eventPlace("Dlg_Mail", "CancelClose"), [&] {
        // SaveOnExit 1 means save or update, 0 means discard, and -1 means the close is cancelled.
        // It starts at 1 for the case where no question is asked.
        m.SaveOnExit = 1;
        RecipientTable &table = m_doc->LB_AddrList();
        // The list question comes up only when the table's Push_UpdateAddrList flag is set.
        if (table.Push_UpdateAddrList()) {
            if (showRecipientsPage)
                showRecipientsPage();
            beep();
            Prompt p;
            p.id = QStringLiteral("Dlg_AlertUpdateListChanges");
            p.message = updateListText();
            p.buttons = {QStringLiteral("更新"), QStringLiteral("更新しない"), QStringLiteral("キャンセル")};
            p.defaultButton = 0;
            p.cancelButton = 2;
            p.commandDButton = 1;
            p.type = 1;
            const int answer = m_prompter->ask(p);
            // Button 0 maps to 1 and button 1 to 0; anything else, including the cancel button 2,
            // maps to -1.
            m.SaveOnExit = answer == 0 ? 1 : answer == 1 ? 0 : -1;
            // The flag is cleared only when updateStoredList is set and reports that the list was
            // written; otherwise it stays set.
            if (m.SaveOnExit == 1 && updateStoredList && updateStoredList())
                table.setPush_UpdateAddrList(false);
            // Cancel means the window stays, whether or not the document
            // itself has unsaved changes.
            if (m.SaveOnExit == -1) {
                cancel = true;
                return;
            }
        }
        // Also reached after the list was updated or skipped; answering "do not update"
        // (SaveOnExit 0) still leads to the save question.
        if (m_doc->DocHasChanged() && m.SaveOnExit != -1) {
            Prompt p;
            p.id = QStringLiteral("Dlg_AlertSaveChanges");
            p.message = saveChangesText();
            p.buttons = {QStringLiteral("保存"), QStringLiteral("キャンセル"), QStringLiteral("保存しない")};
            p.defaultButton = 0;
            p.cancelButton = 1;
            p.commandDButton = 2;
            p.type = 1;
            const int answer = m_prompter->ask(p);
            // The buttons are ordered save, cancel, do not save. Answer 0 maps to 1, answer 2 maps
            // to 0, and answer 1 or any other answer maps to -1.
            m.SaveOnExit = answer == 0 ? 1 : answer == 2 ? 0 : -1;
            if (m.SaveOnExit == 1) {
                QString file = m_doc->Mailfile;
                bool keep = true;
                // A document with no file, or whose file is locked, needs a new path, and that
                // path gets a fresh creation date.
                if (file.isEmpty() || m_doc->Status_DocumentFileLocked) {
                    const QString subject = m_doc->text(TextField::ED_Subject);
                    const QString title = m_window ? m_window->windowTitle() : QString();
                    const QString chosen = m_prompter->chooseSaveFile(
                        proposedFileName(subject, title), startFolder());
                    file = chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
                    keep = false;
                }
                // A cancelled dialog leaves file empty, so nothing is saved and the document stays
                // changed.
                if (!file.isEmpty() && saveTo(file, keep))
                    m_doc->Status_DocumentFileLocked = false;
            } else if (m.SaveOnExit == 0) {
                // Discarding clears the changed flag, so the result below lets the close go ahead.
                m_doc->setDocHasChanged(false);
            }
        }
        // A save that failed or was abandoned, or the cancel answer to the save question, leaves
        // the document changed and so cancels the close.
        cancel = m_doc->DocHasChanged();
    });
    return cancel;
}

DocumentLoadResult DocumentActions::loadDocument(const QString &file)
{
    DocumentLoadResult result;
    if (!m_doc)
        return result;
    // The journal lookup and the title below use this absolute path.
    m_doc->Mailfile = QFileInfo(file).absoluteFilePath();
    DocumentLoadOptions options;
    options.prompter = m_prompter;
    // When there is a window, the message on its status bar is remembered before each load
    // message, so that restoreStatus can put it back.
    options.showStatus = [this](const QString &text, int kind) {
        if (m_window)
            m_previousStatus = m_window->statusBar()->currentMessage();
        status(text, kind);
    };
    options.restoreStatus = [this] { status(m_previousStatus, 0); };
    options.passwords = &Main::instance().passwords();
    std::unique_ptr<Dlg_FileProgress> window;
    options.progress = this->progress;
    if (!options.progress && showProgress && m_window) {
        window = std::make_unique<Dlg_FileProgress>(m_window);
        window->setObjectName(QStringLiteral("Dlg_OpenFileProgress"));
        options.progress = window.get();
    }
    result = Document_Load(*m_doc, options);
    window.reset();
    // A file that did not open reports its error with kind -1. Size, title and journal are left
    // untouched, and documentLoaded is not emitted.
    if (!result.opened) {
        status(result.error, -1);
        return result;
    }
    const bool skipped = result.skippedAnything() || result.cancelled || result.faulted;
    // Kind 2 is used when the load skipped parts, was cancelled or faulted.
    if (skipped)
        status(result.statusText(), 2);
    // A run that could not save what it did (the program was killed or the
    // changes were not saved) left its statuses in the journal.
    const StatusJournal::Restored restored =
        StatusJournal::restore(m_doc->LB_AddrList(), Main::instance().Folder_Journals, m_doc->Mailfile,
                               QFileInfo(m_doc->Mailfile).lastModified());
    // Restored statuses are not in the file yet, so the document counts as changed. The restore
    // message is appended to the skip message when there is one.
    if (restored.rows > 0) {
        m_doc->setDocHasChanged(true);
        const QString text = StatusJournal::restoredText(restored);
        status(skipped ? result.statusText() + QLatin1Char(' ') + text : text, skipped ? 2 : 1);
    }
    // Said once, and not over what the load itself had to say.
    if (!skipped && restored.rows == 0 && Main::instance().passwords().takeInFileNotice())
        status(PasswordVault::inFileNoticeText(), 1);
    if (m_window) {
        // The size remembered in the file, kept within the screen so that
        // a file from a larger display (or a damaged one) cannot make the
        // window unreachable.
        int w = m_doc->windowWidth, h = m_doc->windowHeight;
        // A stored width or height of zero or less leaves the window size as it is.
        if (w > 0 && h > 0) {
            if (const QScreen *s = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen()) {
                const QRect avail = s->availableGeometry();
                // For example, 2560 x 1600 on a screen with 1920 x 1040 available becomes 1920 x
                // 1040, and is then raised to the window's minimum size if it falls below it.
                w = qMin(w, avail.width());
                h = qMin(h, avail.height());
            }
            m_window->resize(qMax(w, m_window->minimumWidth()), qMax(h, m_window->minimumHeight()));
        }
        // The title is set even when the file held no size.
        setDocumentTitle(m_doc->Mailfile);
    }
    Q_EMIT documentLoaded(result);
    return result;
}

} // namespace qvl
