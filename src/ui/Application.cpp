/*
 * Sets up the application object: its names, an ErrorLog failure reporter that shows each reported
 * text in a parentless warning box, and Qt's own translations. Every event then passes through
 * notify, which turns an exception escaping a handler into a logged fault and lets the event loop
 * go on.
 */
#include "ui/Application.h"

#include "app/ErrorLog.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace qvl {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel Mailer"));
    setOrganizationName(QStringLiteral("Halvern"));
    setDesktopFileName(QStringLiteral("quorvel-mailer"));
    ErrorLog::setFailureReporter([](const QString &text) {
        QMessageBox::warning(nullptr, QString(), text);
    });
    loadQtTranslations();
}

bool Application::loadQtTranslations()
{
    // Parented to qApp so it lives as long as the application; when loading fails it is deleted at
    // once and nothing is installed.
    auto *translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

bool Application::UnhandledException(std::exception_ptr ep)
{
    FaultKind kind;
    // Exceptions that classifyException does not recognise are neither logged nor rethrown; the
    // caller just gets false.
    if (!classifyException(ep, kind))
        return false;
    Log_Exception(QStringLiteral("[Main] UnhandledException (event)"), faultText(kind));
    return true;
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        UnhandledException(std::current_exception());
        return false;
    }
}

} // namespace qvl
