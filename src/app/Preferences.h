#pragma once

#include "app/HyperlinkList.h"
#include "app/RecentDocuments.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace qvl {

struct ImportPresetRow
{
    QString name;
    QString fieldOrder;      // tab-separated field order of the import dialog
    QString state = QStringLiteral("0"); // "0" live; anything else: deleted since launch
    QString connection;      // remote database presets only: host, port, account, password, table
};

struct CustomHeaderRow
{
    QString name;
    QString value;
};

// The stored application preferences with the defaults a fresh
// installation starts from.
struct Preferences
{
    QString Prefs_CharType = QStringLiteral("Osaka");
    int Prefs_CharSize = 10;
    int Prefs_DefaultCharEncoding = 21;
    QString Prefs_DefaultAccount;
    QString Prefs_DefaultList;
    int Prefs_NewDocAtStartup = 1;
    QByteArray Prefs_PrinterSettings;
    std::array<QString, 20> Default_Tag_Opt = defaultTagNames();
    int Prefs_Recipients_Titlecase = 1;
    int Prefs_Recipients_DupCheck = 1;
    int Prefs_ExtractRecipientName = 1;
    int Prefs_CreateErrorReport = 1;
    int Prefs_DeliveryReport = 1;
    int Prefs_DeliveryReportType = 0;
    int Prefs_DeliveryReportToSender = 1;
    QString Prefs_DeliveryReportToOther;
    int Prefs_DeliveryNumber = 0;
    QString Prefs_SampleText = QStringLiteral(
        "クォーベルメーラーはマック専用の高機能なメールマージ、大量配信ソフトです。");
    int Prefs_PreviewOnDelivery = 0;
    int Prefs_SaveConnectionLog = 1;
    int Prefs_SaveAddressList = 1;
    int Prefs_SpellCheckingAsYouType = 1;
    int Prefs_ReconnectOnConnectionDrop = 1;
    QString Prefs_ReconnectOnConnectionDropDelay = QStringLiteral("00:00:15");
    // A temporary refusal (421, 450, 451, 454) queues the recipient again:
    // the first retry after this many seconds, each later one after twice
    // the previous wait, and "Failed" once it has been tried this often.
    int Prefs_DeferRetryDelay = 30;
    int Prefs_DeferRetryTries = 5;
    // Commands of a message written together when the server allows it
    // (PIPELINING): 1 on, 0 one command at a time.
    int Prefs_SmtpPipelining = 1;
    // The check before a send lists messages larger than this (megabytes).
    int Prefs_PreflightSizeLimitMB = 10;
    // The vdir tree of the address book ("アドレスブックから..."); empty:
    // ~/.local/share/contacts.
    QString Prefs_ContactsFolder;

    QList<ImportPresetRow> ImportPreset;
    QList<ImportPresetRow> ImportPreset_mySQL;
    QList<CustomHeaderRow> CustomHeader;
    RecentDocuments recent;
    HyperlinkList hyperlinks;

    // "オプション1" .. "オプション20"
    [[nodiscard]] static std::array<QString, 20> defaultTagNames();
};

// Reading and writing the preferences file.
class PreferencesFile
{
public:
    struct LoadResult
    {
        bool existed = false;   // there was a file to read
        bool damaged = false;   // it could not be read cleanly (unreadable, not UTF-8)
        QString keptAsidePath;  // where the damaged file was kept, when it was
    };

    // Prefs_Load: defaults first, then every known key of the file. A missing
    // file is created with the defaults (entries 1 to 9). A file that cannot
    // be read cleanly is kept aside under a new name and a fresh one written
    // with what could be read, so nothing the user had is lost.
    static LoadResult load(const QString &path, Preferences &prefs);

    // Prefs_Save: writes every entry in the file's order, replacing the file
    // only once the new one is complete.
    static bool save(const QString &path, const Preferences &prefs);

    // The file's text (entries 1 to 9 only when `defaultsOnly`).
    [[nodiscard]] static QByteArray serialize(const Preferences &prefs, bool defaultsOnly = false);
    // Applies the lines of a file's text to prefs (no reset to defaults).
    static void parse(const QString &text, Preferences &prefs);

    // The numeric value of a field as the file stores it: leading blanks, an
    // optional sign and digits; anything that is not a number reads as 0.
    [[nodiscard]] static int numberValue(const QString &field);
};

} // namespace qvl
