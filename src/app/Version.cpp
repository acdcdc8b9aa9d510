/*
 * Builds the long version text from a VersionInfo. The bug number appears only above zero, the
 * stage letter when set, a country suffix for the listed region codes, and a bracketed number for
 * non-release builds. The build's own values {1, 0, 0, none, 14, 0} give "1.0-JP".
 */
#include "app/Version.h"

namespace qvl {

QString longVersionText(const VersionInfo &v)
{
    QString s = QString::number(v.major) + u'.' + QString::number(v.minor);
    if (v.bug > 0)
        s += u'.' + QString::number(v.bug);
    if (!v.stage.isNull())
        s += v.stage;
    // A region code without a case adds no suffix.
    switch (v.region) {
    case 0: s += QLatin1String("-US"); break;
    case 1: s += QLatin1String("-FR"); break;
    case 2: s += QLatin1String("-UK"); break;
    case 3: s += QLatin1String("-DE"); break;
    case 4: s += QLatin1String("-IT"); break;
    case 5: s += QLatin1String("-NL"); break;
    case 7: s += QLatin1String("-SE"); break;
    case 8: s += QLatin1String("-ES"); break;
    case 10: s += QLatin1String("-BR"); break;
    case 14: s += QLatin1String("-JP"); break;
    case 36: s += QLatin1String("-RU"); break;
    default: break;
    }
    if (v.nonRelease > 0)
        s += QStringLiteral(" (%1)").arg(v.nonRelease);
    return s;
}

VersionInfo buildVersion()
{
    return VersionInfo{1, 0, 0, QChar(), 14, 0};
}

} // namespace qvl
