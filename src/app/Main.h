#pragma once

#include "app/PasswordVault.h"
#include "app/Preferences.h"
#include "app/SecretStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace qvl {

// The non-widget side of the application object: folders, preferences, the
// values fixed at start-up, and the bookkeeping of open documents, window
// numbers, recent documents and hyperlinks. Exists once per process; the
// window side (menus, dialogs) lives in the user interface layer and listens
// to its signals.
class Main : public QObject
{
    Q_OBJECT

public:
    static Main &instance();
    // Drops the instance (tests start each case from a fresh one).
    static void resetInstance();

    // The folder names under the user's preferences and documents folders.
    static constexpr const char *kVendorFolder = "Halvern";
    static constexpr const char *kPrefsFolder = "Quorvel";
    static constexpr const char *kDataFolder = "Quorvel Mailer";

    // Non-widget part of the start-up sequence (Open, steps 1-3, 5, 7, 9-13).
    // `migrationProgress` is handed to Prefs_CopyOldFiles.
    void startUp(const std::function<void(int)> &migrationProgress = {});

    // Folders
    void Prefs_CreateFolders();
    // Runs the migration; `progress` is called with each step number that
    // did work (1..6) so the window side can show its progress window.
    void Prefs_CopyOldFiles(const std::function<void(int)> &progress = {});
    QString Folder_Prefs, Folder_Lists, Folder_ConnectionLogs, Folder_ErrorLogs, Folder_Trash;
    // Where delivery runs keep the status journals of their documents.
    QString Folder_Journals;
    [[nodiscard]] QString prefsFilePath() const;
    // The account store "Accounts" and the prefix store "Prefixes".
    [[nodiscard]] QString accountsFilePath() const;
    [[nodiscard]] QString prefixesFilePath() const;

    // Passwords of accounts and documents. Without a secret store they stay
    // in the files; the program installs the desktop keyring at start.
    [[nodiscard]] PasswordVault &passwords() { return m_passwords; }
    void setSecretStore(std::unique_ptr<SecretStore> store);

    // Preferences
    PreferencesFile::LoadResult Prefs_Load();
    bool Prefs_Save();
    Preferences prefs;

    // Host name for EHLO/HELO.
    [[nodiscard]] static QString Prefs_GetHostName();
    // The rule applied to the output of "hostname": first line, ".local"
    // appended when it holds no dot.
    [[nodiscard]] static QString hostNameFromOutput(const QString &output);

    // Values fixed at start-up.
    int Prefs_SMTPRetries = 5;
    int Prefs_SMTPTimeOut = 120000;
    int Prefs_SMTPChunkSize = 65536;
    int Prefs_SMTPSendWait = 0;
    int MaxConnections = 50;
    int Prefs_UseNewStyledTextToHTML = 0;
    int Prefs_LogDebugInfo = 0;
    QString Prefs_AppVersion;
    QString Prefs_MailerVersion;
    QString Prefs_HostName;

    // Run-time state.
    bool Startingup = true;
    bool Activated = false;
    bool isAEVDriven = false;
    bool RefreshWindow = false;
    int SaveOnExit = 0;
    QString SpellingCheckerFile;
    // The last text searched for, shared by every window.
    QString Find_String;

    // Open documents. OpenedDoc is 1-based in the classic program; here
    // index 0 of the list is document number 1. A closed window's slot is
    // emptied, never reused.
    int addOpenedDocument(QObject *window);
    void closeOpenedDocument(int documentNumber);
    [[nodiscard]] QList<QObject *> openedDocuments() const;
    [[nodiscard]] QObject *openedDocument(int documentNumber) const;

    // Window numbers and window-menu entries (Interface_UpdateWindowMenu).
    struct WindowEntry
    {
        int number = -1;
        QPointer<QObject> window;
        QString title;
    };
    // Gives the window the next number and returns it; `title` becomes
    // "無題" or "無題 n" when empty.
    int registerWindow(QObject *window, QString &title);
    void unregisterWindow(int windowNumber);
    void setWindowTitleEntry(int windowNumber, const QString &title);
    [[nodiscard]] const QList<WindowEntry> &windowEntries() const { return m_windows; }
    [[nodiscard]] int Window_Number() const { return m_windowNumber; }
    [[nodiscard]] static QString untitledTitle(int windowNumber);

    // Recent documents and hyperlinks (stored with the preferences).
    bool Interface_UpdateRecentItemMenu(const QString &file);
    void clearRecentItems();
    bool Interface_UpdateHyperlinksMenu(const QString &name, const QString &target);
    void replaceHyperlinks(const QList<HyperlinkList::Entry> &entries);

Q_SIGNALS:
    void recentDocumentsChanged();
    void hyperlinksChanged();
    void windowListChanged();

private:
    Main() = default;
    QList<QPointer<QObject>> m_opened;
    QList<WindowEntry> m_windows;
    int m_windowNumber = -1;
    std::unique_ptr<SecretStore> m_secretStore;
    PasswordVault m_passwords;
};

} // namespace qvl
