#pragma once

#include "app/Main.h"
#include "support/ScriptedPrompter.h"
#include "ui/Dlg_Mail.h"
#include "ui/DocumentActions.h"
#include "ui/MailCommands.h"
#include "ui/MenuBar.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qvl::test {

// What a window test starts every case from. A test class takes it as a
// second base after QObject, so its cases use m_dir and m_prompter as their
// own.
class WindowFixture
{
public:
    // Chooses a menu item as the user does: its menu applies the window's
    // enabling rules before it opens, and only an enabled item runs.
    static void trigger(Dlg_Mail &w, const char *name)
    {
        w.commands()->EnableMenuItems();
        QAction *a = MenuBar::action(&w, QString::fromLatin1(name));
        QVERIFY2(a && a->isEnabled(), name);
        a->trigger();
    }

protected:
    // Folders of Main that a case gets below m_dir.
    enum Folder { Prefs = 0x1, Lists = 0x2, Logs = 0x4 };

    // For init(): a fresh Main whose preferences, and lists and connection
    // logs where asked, live in empty folders of m_dir, and a prompter with
    // nothing scripted or asked. What a case left there is gone.
    Main &freshMain(int folders = Prefs)
    {
        Main::resetInstance();
        Main &m = Main::instance();
        const auto use = [this](QString &folder, const char *name) {
            folder = m_dir.filePath(QLatin1String(name));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        };
        if (folders & Prefs)
            use(m.Folder_Prefs, "prefs");
        if (folders & Lists)
            use(m.Folder_Lists, "Lists");
        if (folders & Logs)
            use(m.Folder_ConnectionLogs, "logs");
        m_prompter = ScriptedPrompter();
        return m;
    }

    // A mailing window whose document commands ask m_prompter and show no
    // progress window.
    [[nodiscard]] std::unique_ptr<Dlg_Mail> newMailWindow()
    {
        auto w = std::make_unique<Dlg_Mail>();
        w->documentActions()->setPrompter(&m_prompter);
        w->documentActions()->showProgress = false;
        return w;
    }

    QTemporaryDir m_dir;
    ScriptedPrompter m_prompter;
};

} // namespace qvl::test
