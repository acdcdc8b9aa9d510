#include "ui/Application.h"
#include "ui/MainUi.h"

#include <QTimer>

int main(int argc, char **argv)
{
    qvl::Application app(argc, argv);
    QStringList files = QCoreApplication::arguments().mid(1);
    QTimer::singleShot(0, [files] { qvl::MainUi::instance().Open(files); });
    return app.exec();
}
