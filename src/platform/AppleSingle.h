#pragma once

#include "platform/MacFileInfo.h"

#include <QString>

namespace qvl::AppleSingle {

// Entry ids of the AppleSingle/AppleDouble version 2 formats.
enum EntryId : quint32 {
    DataFork = 1,
    ResourceFork = 2,
    RealName = 3,
    FileDates = 8,
    FinderInfo = 9,
};

// The AppleDouble header file: name, dates, Finder info and the (empty)
// resource fork, but no data fork, which travels separately.
[[nodiscard]] QByteArray appleDoubleHeader(const MacFileInfo &info);

// Writes `source` as an AppleSingle file (the header entries followed by the
// data fork) to `dest`, streaming the data. Returns false on an I/O failure
// and leaves no partial file.
bool encodeSingleFile(const QString &source, const QString &dest, const MacFileInfo &info);

// Writes the AppleDouble header file of `source` to `dest`.
bool encodeDoubleHeaderFile(const QString &source, const QString &dest, const MacFileInfo &info);

} // namespace qvl::AppleSingle
