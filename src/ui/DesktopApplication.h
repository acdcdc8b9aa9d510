#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace qvl {

class ScriptService;

// org.freedesktop.Application at our desktop file's path: the desktop asks
// us to come to the front or to open files. We offer no desktop actions.
class DesktopApplication : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    explicit DesktopApplication(ScriptService &service);

public Q_SLOTS:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData);

private:
    ScriptService &m_service;
};

} // namespace qvl
