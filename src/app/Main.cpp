/*
 * Holds the application's single Main object and its start-up. startUp creates the folders,
 * migrates the files of older installations, records version and spelling-checker facts, loads the
 * preferences and looks up the host name. A folder that cannot be created leaves its path empty,
 * and whatever depends on that path is skipped, from the preference files to the error log. The
 * object also tracks opened documents by 1-based number and windows by a growing counter. It emits
 * signals when the recent-item, hyperlink or window lists change.
 */
#include "app/Main.h"

#include "app/ErrorLog.h"
#include "app/Version.h"
#include "platform/Charset.h"
#include "platform/FileAttributes.h"
#include "platform/PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

namespace qvl {

namespace {
// Created lazily by instance() and destroyed only by resetInstance(); the next instance() call
// then builds a fresh object.
std::unique_ptr<Main> g_main;

// Creates one folder level and clears its locked attribute; `ownerOnly`
// makes it 0700. Returns false when the folder does not exist afterwards.
bool ensureFolder(const QString &path, bool ownerOnly = false)
{
    // An existing path is kept as it is. The final isDir check rejects a path that is taken by a
    // plain file.
    QDir dir;
    if (!dir.exists(path) && !dir.mkpath(path))
        return false;
    FileAttributes::clearLocked(path);
    if (ownerOnly)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                        | QFile::WriteUser | QFile::ExeUser);
    return QFileInfo(path).isDir();
}
} // namespace

Main &Main::instance()
{
    if (!g_main)
        g_main.reset(new Main());
    return *g_main;
}

void Main::resetInstance()
{
    g_main.reset();
}

void Main::startUp(const std::function<void(int)> &migrationProgress)
{
    // The folders must exist before Prefs_CopyOldFiles, which copies into Folder_Prefs and the
    // data folders.
    Startingup = true;
    Prefs_LogDebugInfo = 0;
    Prefs_UseNewStyledTextToHTML = 0;
    Prefs_CreateFolders();
    Prefs_CopyOldFiles(migrationProgress);
    // A run killed half-way left its private folder behind.
    PrivateTempDir::removeStale();

    const QString spelling = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("Components/Libraries/SpellingChecker.bundle"));
    SpellingCheckerFile = QFileInfo::exists(spelling) ? spelling : QString();

    Prefs_AppVersion = longVersionText(buildVersion());
    Prefs_MailerVersion = QStringLiteral("QVL ") + Prefs_AppVersion;
    MaxConnections = 50;
    isAEVDriven = false;

    Prefs_Load();

    Prefs_SMTPRetries = 5;
    Prefs_SMTPTimeOut = 120000;
    Prefs_SMTPChunkSize = 65536;
    Prefs_SMTPSendWait = 0;
    // Runs after Prefs_Load, which fills prefs, so a missing checker bundle overrides the stored
    // setting.
    if (SpellingCheckerFile.isEmpty())
        prefs.Prefs_SpellCheckingAsYouType = 0;
    // Can block for up to ten seconds when both lookup commands stall, five seconds each.
    Prefs_HostName = Prefs_GetHostName();
}

void Main::Prefs_CreateFolders()
{
    const QString prefsBase = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString docsBase = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString vendor = QString::fromLatin1(kVendorFolder);

    // A folder that fails is collected here and its path comes back empty, and every folder below
    // it is skipped. One failure therefore empties a whole branch.
    QStringList failed;
    // The folders of logs, lists and preferences are the user's alone.
    auto make = [&failed](const QString &path, bool ownerOnly = false) {
        if (!ensureFolder(path, ownerOnly)) {
            failed << path;
            return QString();
        }
        return path;
    };

    // Example: if the Documents vendor folder fails, data is empty and all five child folders come
    // out empty. ErrorLog then gets an empty folder, and the reports below write nothing.
    const QString prefsVendor = make(QDir(prefsBase).filePath(vendor));
    Folder_Prefs = prefsVendor.isEmpty() ? QString()
                                         : make(QDir(prefsVendor).filePath(QString::fromLatin1(kPrefsFolder)), true);
    const QString docsVendor = make(QDir(docsBase).filePath(vendor));
    const QString data = docsVendor.isEmpty()
                             ? QString()
                             : make(QDir(docsVendor).filePath(QString::fromLatin1(kDataFolder)));
    auto child = [&](const QString &name) {
        return data.isEmpty() ? QString() : make(QDir(data).filePath(name), true);
    };
    Folder_Lists = child(QStringLiteral("リスト"));
    Folder_ConnectionLogs = child(QStringLiteral("Connection Logs"));
    Folder_ErrorLogs = child(QStringLiteral("Error Logs"));
    Folder_Trash = child(QStringLiteral("Old files"));
    Folder_Journals = child(QStringLiteral("Journals"));
    // What the journals say of the recipients is nobody else's business.
    if (!Folder_Journals.isEmpty())
        QFile::setPermissions(Folder_Journals,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Set before the failure loop, so the reports go to the Error Logs folder that was just made.
    ErrorLog::setFolder(Folder_ErrorLogs);
    // Reported once per start; the program carries on without the folder.
    for (const QString &path : failed)
        Log_Exception(methodPlace("Main", "Prefs_CreateFolders"),
                      QStringLiteral("Cannot create folder ") + path);
}

// Each path is empty when the preferences folder could not be made; Prefs_Load and Prefs_Save take
// an empty path to mean there is no file.
QString Main::prefsFilePath() const
{
    return Folder_Prefs.isEmpty() ? QString() : QDir(Folder_Prefs).filePath(QStringLiteral("Preferences"));
}

QString Main::accountsFilePath() const
{
    return Folder_Prefs.isEmpty() ? QString() : QDir(Folder_Prefs).filePath(QStringLiteral("Accounts"));
}

QString Main::prefixesFilePath() const
{
    return Folder_Prefs.isEmpty() ? QString() : QDir(Folder_Prefs).filePath(QStringLiteral("Prefixes"));
}

void Main::setSecretStore(std::unique_ptr<SecretStore> store)
{
    m_secretStore = std::move(store);
    // The vault keeps only the raw pointer while m_secretStore owns the store. The vault must
    // therefore be rebuilt whenever the store is replaced.
    m_passwords = PasswordVault(m_secretStore.get());
}

// Moves the files and folders of older installations into the new folders, converting each from
// the legacy system charset to UTF-8. Steps are numbered 1 to 3 for the files and 4 to 6 for the
// folders. progress is called only for a step that was migrated, so numbers can be skipped.
void Main::Prefs_CopyOldFiles(const std::function<void(int)> &progress)
{
    const QString oldPrefsDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString appDir = QCoreApplication::applicationDirPath();

    auto readConverted = [](const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray(); // an unreadable source yields an empty target
        return Charset::toUnicode(f.readAll(), Charset::kLegacySystem).toUtf8();
    };
    auto writeNew = [](const QString &path, const QByteArray &data, const char *type) {
        if (QFileInfo::exists(path))
            return; // never overwrite
        // A failed open or commit leaves no target, and the attributes are set only after a
        // successful commit.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(data);
        if (f.commit()) {
            FileAttributes::makeOwnerOnly(path);
            if (type)
                FileAttributes::setTypeAndCreator(path, QString::fromLatin1(type), QStringLiteral("QRVL"));
        }
    };
    // The source is moved into Old files only when no entry of that name is there yet; otherwise
    // it stays where it was.
    auto retire = [this](const QString &path, const QString &name) {
        if (Folder_Trash.isEmpty())
            return;
        const QString target = QDir(Folder_Trash).filePath(name);
        if (!QFileInfo::exists(target))
            QFile::rename(path, target);
    };

    const struct
    {
        const char *oldName;
        const char *newName;
        const char *type;
    } files[] = {
        {"Quorvel Mailer Preferences", "Preferences", "pref"},
        {"Quorvel Mailer Accounts", "Accounts", "pref"},
        {"Quorvel Mailer Prefixes", "Prefixes", "pref"},
    };
    int step = 0;
    for (const auto &f : files) {
        ++step;
        const QString oldPath = QDir(oldPrefsDir).filePath(QString::fromUtf8(f.oldName));
        if (Folder_Prefs.isEmpty() || !QFileInfo(oldPath).isFile())
            continue;
        const QString newPath = QDir(Folder_Prefs).filePath(QString::fromUtf8(f.newName));
        // An existing target means the file was migrated before, so the old file is neither copied
        // nor retired.
        if (QFileInfo::exists(newPath))
            continue;
        writeNew(newPath, readConverted(oldPath), f.type);
        retire(oldPath, QString::fromUtf8(f.oldName));
        if (progress)
            progress(step);
    }

    const struct
    {
        const char *name;
        QString *target;
    } folders[] = {
        {"リスト", &Folder_Lists},
        {"Connection Logs", &Folder_ConnectionLogs},
        {"Error Logs", &Folder_ErrorLogs},
    };
    for (const auto &f : folders) {
        ++step;
        const QString name = QString::fromUtf8(f.name);
        const QString oldDir = QDir(appDir).filePath(name);
        QFileInfo oldInfo(oldDir);
        if (!oldInfo.isDir() || oldInfo.isHidden() || f.target->isEmpty())
            continue;
        // Subfolders are not copied. Hidden files are listed by the filter and then skipped one by
        // one.
        const QFileInfoList items = QDir(oldDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &item : items) {
            if (item.isHidden())
                continue;
            writeNew(QDir(*f.target).filePath(item.fileName()), readConverted(item.filePath()), nullptr);
        }
        // The whole old folder is retired once its files are copied, including files whose target
        // already existed.
        retire(oldDir, name);
        if (progress)
            progress(step);
    }
}

PreferencesFile::LoadResult Main::Prefs_Load()
{
    const QString path = prefsFilePath();
    // Without a preferences folder the defaults are used, and no change signals are emitted.
    if (path.isEmpty()) {
        prefs = Preferences();
        return {};
    }
    PreferencesFile::LoadResult r = PreferencesFile::load(path, prefs);
    if (!r.keptAsidePath.isEmpty())
        Log_Exception(methodPlace("Main", "Prefs_Load"),
                      QStringLiteral("Unreadable preferences kept as ") + r.keptAsidePath);
    // Emitted after every load from a file, so the menus rebuild from the loaded lists.
    Q_EMIT recentDocumentsChanged();
    Q_EMIT hyperlinksChanged();
    return r;
}

bool Main::Prefs_Save()
{
    const QString path = prefsFilePath();
    return !path.isEmpty() && PreferencesFile::save(path, prefs);
}

// Only the first line counts, and a name without a dot gets ".local". Example: "mailhost\n" gives
// "mailhost.local", while "a.b.c" is kept as it is.
QString Main::hostNameFromOutput(const QString &output)
{
    QString first = output.section(u'\n', 0, 0).trimmed();
    if (first.isEmpty())
        return {};
    if (!first.contains(u'.'))
        first += QLatin1String(".local");
    return first;
}

// The fallback pipeline's exit status is that of cut, so an exit code of 0 can still come with
// empty output.
QString Main::Prefs_GetHostName()
{
    QProcess p;
    p.start(QStringLiteral("hostname"), {});
    if (p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        const QString name = hostNameFromOutput(QString::fromLocal8Bit(p.readAllStandardOutput()));
        if (!name.isEmpty())
            return name;
    }
    // The IPv4 address of the interface that carries the default route.
    QProcess q;
    q.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("ip -4 -o addr show dev \"$(ip route show default | awk '{print $5; exit}')\" "
                            "| awk '{print $4}' | cut -d/ -f1")});
    if (q.waitForFinished(5000) && q.exitStatus() == QProcess::NormalExit && q.exitCode() == 0)
        return QString::fromLocal8Bit(q.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    return {};
}

// Numbers are 1-based positions and are never reused. Closing only nulls the slot, so the numbers
// of later documents stay valid.
int Main::addOpenedDocument(QObject *window)
{
    m_opened.append(QPointer<QObject>(window));
    return int(m_opened.size());
}

void Main::closeOpenedDocument(int documentNumber)
{
    if (documentNumber >= 1 && documentNumber <= m_opened.size())
        m_opened[documentNumber - 1] = nullptr;
}

// Skips closed slots and destroyed windows, since QPointer turns null when its object is deleted.
QList<QObject *> Main::openedDocuments() const
{
    QList<QObject *> out;
    for (const QPointer<QObject> &p : m_opened)
        if (p)
            out << p.data();
    return out;
}

QObject *Main::openedDocument(int documentNumber) const
{
    if (documentNumber < 1 || documentNumber > m_opened.size())
        return nullptr;
    return m_opened.at(documentNumber - 1).data();
}

QString Main::untitledTitle(int windowNumber)
{
    return windowNumber == 0 ? QStringLiteral("無題") : QStringLiteral("無題 ") + QString::number(windowNumber);
}

// The counter is increased before use, so each registration gets a new number. A blank title is
// replaced by the untitled name for that number.
int Main::registerWindow(QObject *window, QString &title)
{
    ++m_windowNumber;
    if (title.isEmpty())
        title = untitledTitle(m_windowNumber);
    m_windows.append({m_windowNumber, QPointer<QObject>(window), title});
    Q_EMIT windowListChanged();
    return m_windowNumber;
}

void Main::unregisterWindow(int windowNumber)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i)
        if (m_windows[i].number == windowNumber) {
            m_windows.removeAt(i);
            Q_EMIT windowListChanged();
            return;
        }
}

void Main::setWindowTitleEntry(int windowNumber, const QString &title)
{
    for (WindowEntry &e : m_windows)
        if (e.number == windowNumber) {
            e.title = title;
            Q_EMIT windowListChanged();
            return;
        }
}

// Signals only when the recent list actually changed, and unlike clearRecentItems it does not
// save.
bool Main::Interface_UpdateRecentItemMenu(const QString &file)
{
    const bool changed = prefs.recent.add(file);
    if (changed)
        Q_EMIT recentDocumentsChanged();
    return changed;
}

void Main::clearRecentItems()
{
    prefs.recent.clear();
    Q_EMIT recentDocumentsChanged();
    Prefs_Save();
}

bool Main::Interface_UpdateHyperlinksMenu(const QString &name, const QString &target)
{
    const bool added = prefs.hyperlinks.add(name, target);
    if (added)
        Q_EMIT hyperlinksChanged();
    return added;
}

// Entries go through add, so blank or duplicate names in the given list are dropped. The signal
// and the save happen even when nothing changed.
void Main::replaceHyperlinks(const QList<HyperlinkList::Entry> &entries)
{
    prefs.hyperlinks.clear();
    for (const HyperlinkList::Entry &e : entries)
        prefs.hyperlinks.add(e.name, e.target);
    Q_EMIT hyperlinksChanged();
    Prefs_Save();
}

} // namespace qvl
