/*
 * Answers the desktop's D-Bus activation calls by handing them to ScriptService. Activate asks it
 * to open with an empty path list, Open passes on the local file paths among the URIs, and
 * ActivateAction always replies with an error. Errors go back to the caller through QDBusContext's
 * sendErrorReply, which applies only while a D-Bus call is being handled.
 */
#include "ui/DesktopApplication.h"

#include "ui/ScriptService.h"

#include <QUrl>

namespace qvl {

DesktopApplication::DesktopApplication(ScriptService &service)
    : QObject(&service)
    , m_service(service)
{
}

void DesktopApplication::Activate(const QVariantMap &)
{
    m_service.openPaths({});
}

void DesktopApplication::Open(const QStringList &uris, const QVariantMap &)
{
    // Only local files can be documents.
    QStringList paths;
    for (const QString &uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty()) {
        sendErrorReply(QLatin1String(ScriptService::kErrorInvalidParameter),
                       QStringLiteral("no local file among the URIs"));
        return;
    }
    m_service.openPaths(paths);
}

void DesktopApplication::ActivateAction(const QString &actionName, const QVariantList &, const QVariantMap &)
{
    sendErrorReply(QLatin1String(ScriptService::kErrorNotHandled),
                   QStringLiteral("no desktop action \"%1\"").arg(actionName));
}

} // namespace qvl
