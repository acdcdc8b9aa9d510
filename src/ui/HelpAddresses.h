#pragma once

#include <QString>

namespace qvl::HelpAddresses {

// Where the Help menu leads. The guide ships beside the program (or in the
// installed data folder); the web site and the support mailbox are the
// project's own.
inline const QString kGuideFolder = QStringLiteral("guide");
inline const QString kGuideFile = QStringLiteral("index.html");
inline const QString kInstalledDataFolder = QStringLiteral("../share/quorvel-mailer");
inline const QString kHomePage = QStringLiteral("https://quorvel-mailer.example.org/");
inline const QString kSupportAddress = QStringLiteral("support@quorvel-mailer.example.org");
inline const QString kSupportSubject = QStringLiteral("クォーベルメーラー サポート");

} // namespace qvl::HelpAddresses
