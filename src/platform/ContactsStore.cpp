/*
 * Reads address books into the Contact list and ContactGroup index lists held by the ContactsStore
 * base. The vdir backend parses the .vcf files of a folder and of each subfolder through VCard and
 * makes each subfolder a group of the contacts read from it. The Thunderbird backend opens each
 * SQLite file read-only under its own connection name, rebuilds cards from the properties table
 * row by row, and turns mailing lists into groups by card id. Both backends clear all earlier
 * results at the start of load(), so a store can be loaded again.
 */
#include "platform/ContactsStore.h"

#include "platform/VCard.h"

#include <QAtomicInt>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>

namespace qvl {

namespace {

// Passed to every VCard::parse call here; contactOf reads only these properties.
const QList<QByteArray> kContactProperties = {"N", "FN", "ORG", "EMAIL"};

// Name, company and addresses of a card.
Contact contactOf(const VCard::Card &card)
{
    Contact c;
    if (const VCard::Property *n = card.first("N")) {
        // The components of N are family name and then given name. A component that is missing
        // comes back empty from value().
        const QStringList parts = n->value.split(u';');
        c.lastName = VCard::unescape(parts.value(0)).trimmed();
        c.firstName = VCard::unescape(parts.value(1)).trimmed();
    }
    // FN is used as the first name only when N gave neither part.
    if (c.firstName.isEmpty() && c.lastName.isEmpty())
        if (const VCard::Property *fn = card.first("FN"))
            c.firstName = VCard::unescape(fn->value).trimmed();
    // Only the first ORG component is kept; anything after the first ';' is dropped.
    if (const VCard::Property *org = card.first("ORG"))
        c.company = VCard::unescape(org->value.section(u';', 0, 0)).trimmed();
    // Every non-empty EMAIL in card order, trimmed but not unescaped.
    for (const VCard::Property &p : card.properties)
        if (p.name == "EMAIL" && !p.value.trimmed().isEmpty())
            c.emails.append(p.value.trimmed());
    return c;
}

QStringList sortedNames(QStringList names)
{
    QCollator collator;
    // Numeric mode orders digit runs by value, so "card2.vcf" sorts before "card10.vcf". The order
    // of the files fixes the order of the contacts.
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

} // namespace

QList<Contact> ContactsStore::contactsOf(int index) const
{
    // A negative index gives every contact, including those in no group.
    if (index < 0)
        return m_contacts;
    QList<Contact> out;
    if (index >= m_groups.size())
        return out;
    // Member indexes outside the contact list are skipped.
    for (int i : m_groups.at(index).members)
        if (i >= 0 && i < m_contacts.size())
            out.append(m_contacts.at(i));
    return out;
}

// ---- vdir ------------------------------------------------------------------

VdirContactsStore::VdirContactsStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString VdirContactsStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/contacts");
}

bool VdirContactsStore::load()
{
    // Earlier results and the earlier error go first, so a failed reload leaves the store empty.
    m_contacts.clear();
    m_groups.clear();
    m_error.clear();
    const QDir top(m_folder);
    if (!top.exists()) {
        m_error = QStringLiteral("フォルダが見つかりません：%1").arg(m_folder);
        return false;
    }
    // Appends the contacts of one folder's .vcf files in sorted file order and returns their
    // indexes in m_contacts, which become group members. A file that will not open is passed over
    // with no error. Each file is decoded with the charset VCard::defaultCharsetOf picks from its
    // own bytes.
    const auto readCards = [this](const QDir &dir) {
        QList<int> added;
        const QStringList files =
            sortedNames(dir.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files));
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            for (const VCard::Card &card :
                 VCard::parse(bytes, VCard::defaultCharsetOf(bytes), kContactProperties)) {
                // A card of a group (KIND:group) has no person behind it.
                if (card.properties.isEmpty())
                    continue;
                added.append(int(m_contacts.size()));
                m_contacts.append(contactOf(card));
            }
        }
        return added;
    };
    // Cards directly in the top folder are read first and join no group; their indexes are
    // discarded.
    readCards(top);
    // Only one level of subfolders is read. Every subfolder becomes a group, even one that holds
    // no cards.
    const QStringList collections = sortedNames(top.entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    for (const QString &name : collections) {
        const QDir dir(top.filePath(name));
        ContactGroup group;
        group.name = name;
        // vdirsyncer keeps the collection's own name beside its cards.
        QFile display(dir.filePath(QStringLiteral("displayname")));
        if (display.open(QIODevice::ReadOnly)) {
            const QString shown = QString::fromUtf8(display.readAll()).trimmed();
            if (!shown.isEmpty())
                group.name = shown;
        }
        group.members = readCards(dir);
        m_groups.append(std::move(group));
    }
    // True even when no card was found.
    return true;
}

// ---- Thunderbird -------------------------------------------------------------

ThunderbirdContactsStore::ThunderbirdContactsStore(QStringList files)
    : m_files(std::move(files))
{
}

QString ThunderbirdContactsStore::description() const
{
    return m_files.isEmpty() ? QStringLiteral("Thunderbird") : QFileInfo(m_files.first()).absolutePath();
}

QStringList ThunderbirdContactsStore::addressBookFiles(const QString &home)
{
    const QStringList roots = {home + QStringLiteral("/.thunderbird"),
                               home + QStringLiteral("/.var/app/org.mozilla.Thunderbird/.thunderbird"),
                               home + QStringLiteral("/snap/thunderbird/common/.thunderbird")};
    // Roots are tried in order, and the first one whose chosen profile has at least one address
    // book file wins.
    for (const QString &root : roots) {
        const QString ini = root + QStringLiteral("/profiles.ini");
        if (!QFileInfo::exists(ini))
            continue;
        QSettings s(ini, QSettings::IniFormat);
        QString profile;
        // The profile the installation starts with comes first; then the
        // one marked default; then the first one listed.
        for (const QString &group : s.childGroups()) {
            // An Install section names its profile in its Default key; the first such section read
            // is used.
            if (group.startsWith(QLatin1String("Install")) && profile.isEmpty())
                profile = s.value(group + QStringLiteral("/Default")).toString();
        }
        QString firstProfile;
        for (const QString &group : s.childGroups()) {
            if (!group.startsWith(QLatin1String("Profile")))
                continue;
            const QString path = s.value(group + QStringLiteral("/Path")).toString();
            if (firstProfile.isEmpty())
                firstProfile = path;
            if (profile.isEmpty() &&
                s.value(group + QStringLiteral("/Default")).toString() == QLatin1String("1"))
                profile = path;
        }
        if (profile.isEmpty())
            profile = firstProfile;
        if (profile.isEmpty())
            continue;
        // A path from profiles.ini is taken as relative to its root unless it is absolute.
        const QDir dir(QDir::isAbsolutePath(profile) ? profile : root + u'/' + profile);
        QStringList files;
        // The personal book comes first, then abook-*.sqlite in numeric order, then collected
        // addresses.
        if (dir.exists(QStringLiteral("abook.sqlite")))
            files << dir.filePath(QStringLiteral("abook.sqlite"));
        for (const QString &name :
             sortedNames(dir.entryList({QStringLiteral("abook-*.sqlite")}, QDir::Files)))
            files << dir.filePath(name);
        if (dir.exists(QStringLiteral("history.sqlite")))
            files << dir.filePath(QStringLiteral("history.sqlite"));
        if (!files.isEmpty())
            return files;
    }
    return {};
}

bool ThunderbirdContactsStore::load()
{
    m_contacts.clear();
    m_groups.clear();
    m_error.clear();
    if (m_files.isEmpty()) {
        m_error = QStringLiteral("Thunderbird のアドレス帳が見つかりません");
        return false;
    }
    bool any = false;
    // loadFile comes first in the expression so that || cannot skip it; every file is read. The
    // result is true when at least one file loaded. The message of a failed file stays in m_error
    // even when another file succeeded.
    for (const QString &file : m_files)
        any = loadFile(file) || any;
    return any;
}

bool ThunderbirdContactsStore::loadFile(const QString &file)
{
    static QAtomicInt serial;
    // Qt registers database connections by name for the whole process. A fresh number on each call
    // keeps concurrent loads from sharing a connection.
    const QString connection = QStringLiteral("qvl-abook-%1").arg(serial.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // db and every query are created inside this block so they are destroyed before
        // removeDatabase runs, which Qt expects of a connection being removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // Thunderbird may be running: never write, never take its lock for long.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        // A missing file and a failed open both record a message and give false.
        if (!QFileInfo::exists(file) || !db.open()) {
            m_error = QStringLiteral("%1: %2").arg(file, db.lastError().text());
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT card, name, value FROM properties ORDER BY rowid"))) {
                m_error = QStringLiteral("%1: %2").arg(file, q.lastError().text());
            } else {
                ok = true;
                // Cards in the order they were first written.
                QStringList order;
                // Properties grouped by card id. When a name repeats for one card, the value of
                // its last row is kept, because insert replaces the earlier one.
                QHash<QString, QHash<QString, QString>> fields;
                while (q.next()) {
                    const QString card = q.value(0).toString();
                    auto it = fields.find(card);
                    if (it == fields.end()) {
                        order.append(card);
                        it = fields.insert(card, {});
                    }
                    it->insert(q.value(1).toString(), q.value(2).toString());
                }
                // Maps a card id to its index in m_contacts. m_contacts already holds the contacts
                // of earlier files, so member indexes point into the whole store.
                QHash<QString, int> indexOf;
                for (const QString &card : order) {
                    const QHash<QString, QString> &f = fields[card];
                    Contact c;
                    const QString vcard = f.value(QStringLiteral("_vCard"));
                    // A _vCard property takes over completely, and the card's plain fields are
                    // then ignored. A vCard that parses to no card leaves the contact empty.
                    if (!vcard.isEmpty()) {
                        const QList<VCard::Card> cards =
                            VCard::parse(vcard.toUtf8(), "UTF-8", kContactProperties);
                        if (!cards.isEmpty())
                            c = contactOf(cards.first());
                    } else {
                        // Older cards keep their fields under these property names.
                        c.firstName = f.value(QStringLiteral("FirstName"));
                        c.lastName = f.value(QStringLiteral("LastName"));
                        if (c.firstName.isEmpty() && c.lastName.isEmpty())
                            c.firstName = f.value(QStringLiteral("DisplayName"));
                        c.company = f.value(QStringLiteral("Company"));
                        for (const char *key : {"PrimaryEmail", "SecondEmail"}) {
                            const QString e = f.value(QString::fromLatin1(key)).trimmed();
                            if (!e.isEmpty())
                                c.emails.append(e);
                        }
                    }
                    indexOf.insert(card, int(m_contacts.size()));
                    m_contacts.append(std::move(c));
                }
                // Mailing lists; a book without the tables (collected
                // addresses of old versions) simply has none.
                // Rows in the order they were written where the table has
                // that order to give.
                const auto run = [](QSqlQuery &query, const QString &sql) {
                    // Tries with rowid order first. It falls back to the plain query when that
                    // form fails, for example on a table that has no rowid.
                    return query.exec(sql + QStringLiteral(" ORDER BY rowid")) || query.exec(sql);
                };
                QSqlQuery lists(db);
                QHash<QString, int> groupOf;
                if (run(lists, QStringLiteral("SELECT uid, name FROM lists"))) {
                    while (lists.next()) {
                        // Maps a list uid to its index in m_groups, which also counts the groups
                        // of earlier files.
                        groupOf.insert(lists.value(0).toString(), int(m_groups.size()));
                        m_groups.append({lists.value(1).toString(), {}});
                    }
                }
                QSqlQuery members(db);
                if (run(members, QStringLiteral("SELECT list, card FROM list_cards"))) {
                    while (members.next()) {
                        const auto g = groupOf.constFind(members.value(0).toString());
                        const auto c = indexOf.constFind(members.value(1).toString());
                        // A link whose list or card is not in this file is dropped.
                        if (g != groupOf.cend() && c != indexOf.cend())
                            m_groups[*g].members.append(*c);
                    }
                }
            }
            db.close();
        }
    }
    // Removing the connection name keeps the registry from growing by one connection for every
    // file read.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace qvl
