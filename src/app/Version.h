#pragma once

#include <QString>

namespace qvl {

struct VersionInfo
{
    int major = 1;
    int minor = 0;
    int bug = 0;
    QChar stage;        // 'd', 'a', 'b', or null for a final release
    int region = 14;    // region code of the build
    int nonRelease = 0;
};

// Major.minor[.bug][stage][region suffix][ (non-release)]
[[nodiscard]] QString longVersionText(const VersionInfo &v);
// This build's version.
[[nodiscard]] VersionInfo buildVersion();

} // namespace qvl
