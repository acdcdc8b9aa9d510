#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/Dlg_Mail.h"

class QDialog;
class QWidget;

namespace qvl {



// The window side of the application object: creates and opens mailing
// windows, keeps the dynamic menus in step and offers the centred dialog
// and alert services.
class MainUi : public QObject
{
    Q_OBJECT

public:
    static MainUi &instance();

    // Start-up: the core's start-up sequence, then opening the given files
    // or, without any, NewDocument.
    void Open(const QStringList &files);
    void NewDocument();
    void OpenDocument(const QString &file);
    Dlg_Mail *Document_Create(const QString &file, bool isNew);
    bool Document_AlreadyOpened(const QString &file);
    void Document_SetDefaults();
    void Document_SetSize(Dlg_Mail *window);

    // Window size for a screen of the given height (Document_SetSize).
    [[nodiscard]] static QSize windowSizeForScreen(int screenHeight, QSize current, int minimumWidth);
    // The same kept within the screen's free area (below the panels and
    // docks), never below the window's minimum size.
    [[nodiscard]] static QSize windowSizeForScreen(QSize available, int screenHeight, QSize current,
                                                   QSize minimum);

    void ShowDialog(QDialog *dialog, QWidget *parent, bool modal);
    bool ShowAlert(const QString &message, bool okCancel, int type, QWidget *parent);
    // Places `child` so that its centre is on `parent`'s centre.
    static void centreOn(QWidget *child, const QWidget *parent);

    // Menu commands handled by the application.
    void FileNew();
    void FileOpen();
    void FilePageSetup();
    void openRecent(const QString &file);
    void Interface_ShowHelp();
    void showAbout();
    // The About box's text: version, the Qt and ICU it runs with, licences.
    [[nodiscard]] static QString aboutText();

    [[nodiscard]] Dlg_Mail *MailDlg() const { return m_mailDlg; }
    [[nodiscard]] Dlg_Mail *ActiveWindow() const { return m_active; }
    void setActiveWindow(Dlg_Mail *w) { m_active = w; }

private:
    MainUi() = default;
    QPointer<Dlg_Mail> m_mailDlg;
    QPointer<Dlg_Mail> m_active;
};

} // namespace qvl
