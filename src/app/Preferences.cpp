/*
 * Reads and writes the preferences file as UTF-8 lines of key, tab and value. serialize writes the
 * settings in a fixed order and then repeated rows whose keys start with a backslash; parse
 * matches each line's key case-insensitively against the text table, then the integer table, then
 * the special keys, and ignores unknown lines. load resets to defaults, creates a settings-only
 * file when none exists, and moves an unreadable or non-UTF-8 file aside before save writes a
 * clean one. Writes go through QSaveFile, so the old file is replaced only on commit.
 */
#include "app/Preferences.h"

#include "platform/FileAttributes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace qvl {

// Numbers the twenty default tag names from 1.
std::array<QString, 20> Preferences::defaultTagNames()
{
    std::array<QString, 20> names;
    for (int i = 0; i < 20; ++i)
        names[static_cast<size_t>(i)] = QStringLiteral("オプション") + QString::number(i + 1);
    return names;
}

namespace {

constexpr QChar kTab = u'\t';

// The key already ends in "=". Values are written as they are, and parse splits each line at every
// tab, so only the text before a value's first tab reads back as that value.
void line(QByteArray &out, const QString &key, const QString &value)
{
    out += key.toUtf8();
    out += '\t';
    out += value.toUtf8();
    out += '\n';
}

QString num(int v)
{
    return QString::number(v);
}

QString b64(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

QByteArray unb64(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1());
}

// Member pointers let parse assign any listed integer setting by its key; serialize still writes
// each key by hand, so a new setting has to be added to both.
struct IntKey
{
    const char *key;
    int Preferences::*field;
};

const IntKey kIntKeys[] = {
    {"Size=", &Preferences::Prefs_CharSize},
    {"Encoding=", &Preferences::Prefs_DefaultCharEncoding},
    {"NewDocAtStartup=", &Preferences::Prefs_NewDocAtStartup},
    {"Recipients_Titlecase=", &Preferences::Prefs_Recipients_Titlecase},
    {"Recipients_DupCheck=", &Preferences::Prefs_Recipients_DupCheck},
    {"Extract_Recipient_Name=", &Preferences::Prefs_ExtractRecipientName},
    {"CreateErrorReport=", &Preferences::Prefs_CreateErrorReport},
    {"Delivery_Report=", &Preferences::Prefs_DeliveryReport},
    {"Delivery_ReportType=", &Preferences::Prefs_DeliveryReportType},
    {"Delivery_Report_ToSender=", &Preferences::Prefs_DeliveryReportToSender},
    {"Delivery_Number=", &Preferences::Prefs_DeliveryNumber},
    {"PreviewOnDelivery=", &Preferences::Prefs_PreviewOnDelivery},
    {"Save_Connection_Log=", &Preferences::Prefs_SaveConnectionLog},
    {"Save_Address_List=", &Preferences::Prefs_SaveAddressList},
    {"SpellCheckingAsYouType=", &Preferences::Prefs_SpellCheckingAsYouType},
    {"ReconnectOnConnectionDrop=", &Preferences::Prefs_ReconnectOnConnectionDrop},
    {"Defer_Retry_Delay=", &Preferences::Prefs_DeferRetryDelay},
    {"Defer_Retry_Tries=", &Preferences::Prefs_DeferRetryTries},
    {"SMTP_Pipelining=", &Preferences::Prefs_SmtpPipelining},
    {"Preflight_Size_Limit_MB=", &Preferences::Prefs_PreflightSizeLimitMB},
};

struct TextKey
{
    const char *key;
    QString Preferences::*field;
};

// Text settings are read verbatim, with no trimming.
const TextKey kTextKeys[] = {
    {"Font=", &Preferences::Prefs_CharType},
    {"DefaultAccount=", &Preferences::Prefs_DefaultAccount},
    {"DefaultList=", &Preferences::Prefs_DefaultList},
    {"Delivery_Report_ToOther=", &Preferences::Prefs_DeliveryReportToOther},
    {"Sample_Text=", &Preferences::Prefs_SampleText},
    {"ReconnectOnConnectionDropDelay=", &Preferences::Prefs_ReconnectOnConnectionDropDelay},
    {"Contacts_Folder=", &Preferences::Prefs_ContactsFolder},
};

// A missing column reads as empty, so a line with fewer columns than expected never indexes out of
// range.
QString field(const QStringList &f, int i)
{
    return i < f.size() ? f.at(i) : QString();
}

} // namespace

// Accumulates in a double so long digit runs cannot overflow before the clamp. E.g. " 12.7abc"
// gives 12, "-5" gives -5, "abc" or "-" gives 0, "99999999999" gives 2147483647. Only ASCII digits
// count, so full-width digits end the number.
int PreferencesFile::numberValue(const QString &text)
{
    // Like the classic Val(): the longest leading number, fraction dropped.
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        neg = s[i++] == u'-';
    double v = 0;
    bool any = false;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        v = v * 10 + (s[i].unicode() - '0');
        any = true;
        ++i;
    }
    if (!any)
        return 0;
    v = neg ? -v : v;
    if (v > 2147483647.0)
        return 2147483647;
    if (v < -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

QByteArray PreferencesFile::serialize(const Preferences &p, bool defaultsOnly)
{
    QByteArray out;
    line(out, QStringLiteral("Font="), p.Prefs_CharType);
    line(out, QStringLiteral("Size="), num(p.Prefs_CharSize));
    line(out, QStringLiteral("Encoding="), num(p.Prefs_DefaultCharEncoding));
    line(out, QStringLiteral("DefaultAccount="), p.Prefs_DefaultAccount);
    line(out, QStringLiteral("DefaultList="), p.Prefs_DefaultList);
    line(out, QStringLiteral("NewDocAtStartup="), num(p.Prefs_NewDocAtStartup));
    line(out, QStringLiteral("PrinterSettings="), b64(p.Prefs_PrinterSettings));
    // The twenty tag names share one line, one tab-separated column each.
    QStringList tags;
    for (const QString &t : p.Default_Tag_Opt)
        tags << t;
    line(out, QStringLiteral("OptTags="), tags.join(kTab));

    line(out, QStringLiteral("Recipients_Titlecase="), num(p.Prefs_Recipients_Titlecase));
    line(out, QStringLiteral("Recipients_DupCheck="), num(p.Prefs_Recipients_DupCheck));
    line(out, QStringLiteral("Extract_Recipient_Name="), num(p.Prefs_ExtractRecipientName));
    line(out, QStringLiteral("CreateErrorReport="), num(p.Prefs_CreateErrorReport));
    line(out, QStringLiteral("Delivery_Report="), num(p.Prefs_DeliveryReport));
    line(out, QStringLiteral("Delivery_ReportType="), num(p.Prefs_DeliveryReportType));
    line(out, QStringLiteral("Delivery_Report_ToSender="), num(p.Prefs_DeliveryReportToSender));
    line(out, QStringLiteral("Delivery_Report_ToOther="), p.Prefs_DeliveryReportToOther);
    line(out, QStringLiteral("Delivery_Number="), num(p.Prefs_DeliveryNumber));
    line(out, QStringLiteral("Sample_Text="), p.Prefs_SampleText);
    line(out, QStringLiteral("PreviewOnDelivery="), num(p.Prefs_PreviewOnDelivery));
    line(out, QStringLiteral("Save_Connection_Log="), num(p.Prefs_SaveConnectionLog));
    line(out, QStringLiteral("Save_Address_List="), num(p.Prefs_SaveAddressList));
    line(out, QStringLiteral("SpellCheckingAsYouType="), num(p.Prefs_SpellCheckingAsYouType));
    line(out, QStringLiteral("ReconnectOnConnectionDrop="), num(p.Prefs_ReconnectOnConnectionDrop));
    line(out, QStringLiteral("ReconnectOnConnectionDropDelay="),
         p.Prefs_ReconnectOnConnectionDropDelay);
    // A fresh file holds the settings only; the lists below start empty.
    if (defaultsOnly)
        return out;
    // The remaining settings and the lists are left out of a defaults-only file.
    line(out, QStringLiteral("Defer_Retry_Delay="), num(p.Prefs_DeferRetryDelay));
    line(out, QStringLiteral("Defer_Retry_Tries="), num(p.Prefs_DeferRetryTries));
    line(out, QStringLiteral("SMTP_Pipelining="), num(p.Prefs_SmtpPipelining));
    line(out, QStringLiteral("Preflight_Size_Limit_MB="), num(p.Prefs_PreflightSizeLimitMB));
    // Written only when set; without the line, loading keeps the empty default.
    if (!p.Prefs_ContactsFolder.isEmpty())
        line(out, QStringLiteral("Contacts_Folder="), p.Prefs_ContactsFolder);

    // Oldest first, so that loading (each line goes on top) restores the order.
    const QList<QString> &recent = p.recent.paths();
    // Each path is stored as base64 of the reference RecentDocuments builds for it.
    for (auto it = recent.crbegin(); it != recent.crend(); ++it)
        line(out, QStringLiteral("\\Recent_Document="),
             b64(RecentDocuments::referenceFor(*it)));

    // Only rows in state "0" are written, so presets deleted since launch disappear at save. The
    // tabs of the field order become "/" so that the row's own tabs separate only its columns;
    // parse turns "/" back into tabs.
    for (const ImportPresetRow &r : p.ImportPreset)
        if (r.state == QLatin1String("0"))
            out += (QStringLiteral("\\Import_Preset=\t") + r.name + kTab
                    + QString(r.fieldOrder).replace(kTab, u'/') + u'\n')
                       .toUtf8();
    // The connection text is base64 of its UTF-8 bytes, so its own tabs or newlines cannot break
    // the line.
    for (const ImportPresetRow &r : p.ImportPreset_mySQL)
        if (r.state == QLatin1String("0"))
            out += (QStringLiteral("\\Import_Preset_mySQL=\t") + r.name + kTab
                    + QString(r.fieldOrder).replace(kTab, u'/') + kTab
                    + b64(r.connection.toUtf8()) + u'\n')
                       .toUtf8();
    for (const CustomHeaderRow &h : p.CustomHeader)
        out += (QStringLiteral("\\Custom_Headers=\t") + h.name + kTab + h.value + u'\n').toUtf8();
    // Hyperlinks with an empty target are not written.
    for (const HyperlinkList::Entry &e : p.hyperlinks.entries())
        if (!e.target.isEmpty())
            out += (QStringLiteral("\\Hyperlinks=\t") + e.name + kTab + e.target + u'\n').toUtf8();
    return out;
}

void PreferencesFile::parse(const QString &text, Preferences &p)
{
    // Accepts CRLF, CR and LF line endings, even mixed in one file.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &ln : lines) {
        // A setting with an empty value still has its tab, so only lines that are not entries are
        // skipped here.
        if (!ln.contains(kTab))
            continue;
        const QStringList f = ln.split(kTab);
        const QString key = f.first();
        auto is = [&key](const char *k) {
            return key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
        };
        bool done = false;
        // The first table that matches ends the lookup for the line.
        for (const TextKey &k : kTextKeys)
            if (is(k.key)) {
                p.*(k.field) = field(f, 1);
                done = true;
                break;
            }
        if (done)
            continue;
        for (const IntKey &k : kIntKeys)
            if (is(k.key)) {
                p.*(k.field) = numberValue(field(f, 1));
                done = true;
                break;
            }
        if (done)
            continue;
        if (is("PrinterSettings=")) {
            p.Prefs_PrinterSettings = unb64(field(f, 1));
        } else if (is("OptTags=")) {
            // Columns 1 to 20; missing ones read empty and get the fallback below.
            for (int i = 0; i < 20; ++i)
                p.Default_Tag_Opt[static_cast<size_t>(i)] = field(f, i + 1);
        } else if (is("\\Recent_Document=")) {
            // References that no longer resolve to a file are dropped.
            const QString file = RecentDocuments::resolve(unb64(field(f, 1)));
            if (!file.isEmpty())
                p.recent.add(file);
        } else if (is("\\Import_Preset=")) {
            // Loaded presets are live (state "0") and have no connection.
            p.ImportPreset.append({field(f, 1), field(f, 2).replace(u'/', kTab),
                                   QStringLiteral("0"), {}});
        } else if (is("\\Import_Preset_mySQL=")) {
            p.ImportPreset_mySQL.append({field(f, 1), field(f, 2).replace(u'/', kTab),
                                         QStringLiteral("0"),
                                         QString::fromUtf8(unb64(field(f, 3)))});
        } else if (is("\\Custom_Headers=")) {
            p.CustomHeader.append({field(f, 1), field(f, 2)});
        } else if (is("\\Hyperlinks=")) {
            p.hyperlinks.add(field(f, 1), field(f, 2));
        }
    }
    // A blank tag name becomes "Opt" plus its number, e.g. a blank third column gives "Opt3", not
    // the name defaultTagNames gives.
    for (int i = 0; i < 20; ++i) {
        QString &t = p.Default_Tag_Opt[static_cast<size_t>(i)];
        if (t.trimmed().isEmpty())
            t = QStringLiteral("Opt") + QString::number(i + 1);
    }
}

PreferencesFile::LoadResult PreferencesFile::load(const QString &path, Preferences &prefs)
{
    // Defaults first, so every key the file lacks keeps its default.
    prefs = Preferences();
    LoadResult result;
    // A missing file gets the defaults-only text. A failed write is ignored: the defaults are
    // still returned, with existed false.
    if (!QFileInfo::exists(path)) {
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(serialize(prefs, true));
            if (f.commit()) {
                FileAttributes::makeOwnerOnly(path);
                FileAttributes::setTypeAndCreator(path, QStringLiteral("pref"), QStringLiteral("QRVL"));
            }
        }
        return result;
    }
    result.existed = true;
    FileAttributes::clearLocked(path);
    QFile f(path);
    QByteArray data;
    if (f.open(QIODevice::ReadOnly)) {
        data = f.readAll();
        f.close();
    } else {
        // An unopenable file parses as empty text, leaving the defaults, and is treated as
        // damaged.
        result.damaged = true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    // Invalid UTF-8 marks the file damaged, yet the decoded text, with replacement characters, is
    // still parsed so that readable entries survive.
    if (decoder.hasError())
        result.damaged = true;
    parse(text, prefs);

    if (result.damaged) {
        // Keep the user's file aside (renaming works even when it cannot be
        // read), then write a clean one with what could be read.
        const QString aside = path + QStringLiteral(" (unreadable ")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                              + u')';
        // When the rename fails, the damaged file stays in place, nothing is written and
        // keptAsidePath stays empty.
        if (QFile::rename(path, aside)) {
            result.keptAsidePath = aside;
            save(path, prefs);
        }
    }
    return result;
}

bool PreferencesFile::save(const QString &path, const Preferences &prefs)
{
    // The lock is cleared first so the commit can replace the file.
    if (QFileInfo::exists(path))
        FileAttributes::clearLocked(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(serialize(prefs));
    // On a failed commit the old file is untouched and no attributes are set.
    if (!f.commit())
        return false;
    FileAttributes::makeOwnerOnly(path);
    FileAttributes::setTypeAndCreator(path, QStringLiteral("pref"), QStringLiteral("QRVL"));
    return true;
}

} // namespace qvl
