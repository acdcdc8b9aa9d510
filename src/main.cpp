#include "app/KeyringSecretStore.h"
#include "app/Main.h"
#include "ui/Application.h"
#include "ui/MainUi.h"

#include <QTimer>

#include <memory>

int main(int argc, char **argv)
{
    qvl::Application app(argc, argv);
    // Passwords go to the desktop keyring; the files keep them only when it
    // does not answer.
    qvl::Main::instance().setSecretStore(std::make_unique<qvl::KeyringSecretStore>());
    QStringList files = QCoreApplication::arguments().mid(1);
    QTimer::singleShot(0, [files] { qvl::MainUi::instance().Open(files); });
    return app.exec();
}
