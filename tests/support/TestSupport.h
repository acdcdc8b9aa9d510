#pragma once

#include <QByteArray>
#include <QString>

namespace qvl::test {

// The project's source folder and tests/data, as CTest passes them.
[[nodiscard]] QString sourceDir();
[[nodiscard]] QString dataPath(const QString &name);
[[nodiscard]] QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

// Debian's interpreter, which sees Debian's Python packages (aiosmtpd).
[[nodiscard]] QString systemPython();

// A TCP port on 127.0.0.1 that is free right now.
[[nodiscard]] quint16 freePort();

} // namespace qvl::test
