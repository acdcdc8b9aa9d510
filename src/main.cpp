#include "app/KeyringSecretStore.h"
#include "app/Main.h"
#include "ui/Application.h"
#include "ui/MainUi.h"
#include "ui/ScriptService.h"

#include <QTimer>

#include <memory>

int main(int argc, char **argv)
{
    qvl::Application app(argc, argv);
    QStringList files = QCoreApplication::arguments().mid(1);

    // One program per session: a second start hands its documents to the
    // first and ends. Without a session bus every start runs on its own.
    qvl::ScriptService script;
    if (script.start() == qvl::ScriptService::Start::Taken) {
        if (qvl::ScriptService::handOff(files))
            return 0;
        qWarning("quorvel-mailer: the running instance did not answer; starting another one");
    }

    // Passwords go to the desktop keyring; the files keep them only when it
    // does not answer.
    qvl::Main::instance().setSecretStore(std::make_unique<qvl::KeyringSecretStore>());
    QTimer::singleShot(0, [files, &script] {
        qvl::MainUi::instance().Open(files);
        script.setReady();
    });
    return app.exec();
}
