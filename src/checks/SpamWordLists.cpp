#include "checks/SpamWordLists.h"

#include <QFile>

// Resources of a static library are registered by hand.
static void initCheckResources()
{
    Q_INIT_RESOURCE(checks);
}

namespace qvl::SpamWordLists {

QStringList entries(const QString &text)
{
    // The list files use the platform's line end.
    QStringList pieces = text.split(u'\n');
    pieces.removeLast(); // what follows the last line end, or all of a text without one
    return pieces;
}

QStringList fromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return entries(QString::fromUtf8(f.readAll()));
}

const SpamLists &shipped()
{
    static const SpamLists lists = [] {
        initCheckResources();
        SpamLists l;
        l.words = fromFile(QStringLiteral(":/checks/SpamWords.txt"));
        l.freeMailDomains = fromFile(QStringLiteral(":/checks/FreeMailDomains.txt"));
        l.reportingDomains = fromFile(QStringLiteral(":/checks/SpamReportingDomains.txt"));
        l.registryDomains = fromFile(QStringLiteral(":/checks/AntiSpamRegistryDomains.txt"));
        return l;
    }();
    return lists;
}

} // namespace qvl::SpamWordLists
