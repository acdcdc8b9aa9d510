/*
 * Checks the two contact sources the import reads: a folder tree of vCard files and an SQLite
 * address book in a mail profile. Each test builds its input in a temporary directory, loads a
 * store and compares contacts, groups and group members. It does this through describe, which
 * flattens a contact to last|first|company|emails. A missing folder or an empty file list must
 * make load return false.
 */
#include "platform/ContactsStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace qvl;

namespace {

// Creates the parent folders first so that nested files take one call; a file that cannot be
// opened ends the whole run through qFatal.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// Emails are joined in stored order, so the comparisons also check that order, and absent fields
// show as empty slots between the bars.
QStringList describe(const QList<Contact> &contacts)
{
    QStringList out;
    for (const Contact &c : contacts)
        out << c.lastName + u'|' + c.firstName + u'|' + c.company + u'|' + c.emails.join(u',');
    return out;
}

// An address book as Thunderbird 102 and later writes it (the tables and
// columns of its abook.sqlite), with one card of an older version that has
// no _vCard, and one mailing list.
void writeAbook(const QString &path)
{
    {
        // A named connection keeps clear of the default one; the inner block ends db and q before
        // removeDatabase, which warns while they still live.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make-abook"));
        db.setDatabaseName(path);
        // QVERIFY here returns only from this helper, so a failure is recorded and the calling
        // test goes on to its own checks.
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char *sql : {
                 "CREATE TABLE properties (card TEXT, name TEXT, value TEXT)",
                 "CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT)",
                 "CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card))",
                 "CREATE INDEX properties_card ON properties(card)",
                 "CREATE INDEX properties_name ON properties(name)",
                 // A card of 102: its fields are also in the vCard.
                 "INSERT INTO properties VALUES ('c1', 'PrimaryEmail', 'ono@example.jp')",
                 "INSERT INTO properties VALUES ('c1', 'DisplayName', '小野 美咲')",
                 "INSERT INTO properties VALUES ('c1', '_vCard', "
                 "'BEGIN:VCARD\r\nVERSION:4.0\r\nN:小野;美咲;;;\r\n"
                 "ORG:山田商事;営業\r\nEMAIL;PREF=1:ono@example.jp\r\nEMAIL:misaki@example.com\r\nEND:"
                 "VCARD\r\n')",
                 // An older card: fields only.
                 "INSERT INTO properties VALUES ('c2', 'FirstName', 'Ken')",
                 "INSERT INTO properties VALUES ('c2', 'LastName', 'Ueda')",
                 "INSERT INTO properties VALUES ('c2', 'Company', 'Acme')",
                 "INSERT INTO properties VALUES ('c2', 'PrimaryEmail', 'ken@example.com')",
                 "INSERT INTO properties VALUES ('c2', 'SecondEmail', 'ken@home.example')",
                 "INSERT INTO properties VALUES ('c3', 'DisplayName', 'No Mail')",
                 "INSERT INTO lists VALUES ('l1', '取引先', '', '')",
                 "INSERT INTO list_cards VALUES ('l1', 'c2')",
             })
            QVERIFY2(q.exec(QString::fromUtf8(sql)), sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make-abook"));
}

} // namespace

// The address books the contacts import reads.
class TestContactsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two collections as vdirsyncer lays them out, one named by its
    // displayname file, a card at the top, and a photo and a group card
    // that must not disturb anything.
    void vdirTreeWithTwoCollections()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("contacts"));
        // A card at the root joins no collection but counts in the full list; with only FN, its
        // name lands in the first-name slot.
        write(root + QStringLiteral("/top.vcf"),
              "BEGIN:VCARD\nVERSION:3.0\nFN:Top Person\nEMAIL:top@example.com\nEND:VCARD\n");
        write(root + QStringLiteral("/work/displayname"), "仕事\n");
        // The escaped comma in ORG is unescaped and only its first component becomes the company.
        // The folded PHOTO line is skipped and both emails keep their order.
        write(root + QStringLiteral("/work/b.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Sato;Jiro;;;\r\nORG:Kaisha\\, "
              "Ltd.;Dev\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n"
              " SkZJRgABAQAAAQABAAD\r\nEMAIL;TYPE=WORK:jiro@example.jp\r\nEMAIL;TYPE=HOME:jiro@home."
              "example\r\nEND:VCARD\r\n");
        write(root + QStringLiteral("/work/a.vcf"),
              "BEGIN:VCARD\nVERSION:4.0\nN:Abe;Aki;;;\nEMAIL:aki@example.jp\nEND:VCARD\n");
        write(root + QStringLiteral("/family/x.vcf"), "BEGIN:VCARD\nVERSION:3.0\nN:Mori;Yui\nEND:VCARD\n");

        VdirContactsStore store(root);
        QVERIFY(store.load());
        // Root cards come first, then collections in folder order, family before work, with files
        // sorted within each, a.vcf before b.vcf.
        QCOMPARE(describe(store.contacts()),
                 (QStringList{QStringLiteral("|Top Person||top@example.com"), QStringLiteral("Mori|Yui||"),
                              QStringLiteral("Abe|Aki||aki@example.jp"),
                              QStringLiteral("Sato|Jiro|Kaisha, Ltd.|jiro@example.jp,jiro@home.example")}));
        QCOMPARE(store.groups().size(), 2);
        QCOMPARE(store.groups().at(0).name, QStringLiteral("family"));
        QCOMPARE(store.groups().at(1).name, QStringLiteral("仕事"));
        // Index 1 is the work collection, named by its displayname file; -1 selects every contact.
        QCOMPARE(describe(store.contactsOf(1)).size(), 2);
        QCOMPARE(store.contactsOf(1).at(0).lastName, QStringLiteral("Abe"));
        QCOMPARE(store.contactsOf(-1).size(), 4);

        VdirContactsStore missing(dir.filePath(QStringLiteral("nothing-here")));
        QVERIFY(!missing.load());
        QVERIFY(!missing.error().isEmpty());
    }

    void thunderbirdAddressBook()
    {
        QTemporaryDir home;
        const QString profile = home.filePath(QStringLiteral(".thunderbird/abcd1234.default-release"));
        QDir().mkpath(profile);
        writeAbook(profile + QStringLiteral("/abook.sqlite"));
        // An older profile listed first, and the installation's default.
        write(home.filePath(QStringLiteral(".thunderbird/profiles.ini")),
              "[Profile1]\nName=old\nIsRelative=1\nPath=zzzz.old\nDefault=1\n\n"
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd1234.default-release\n\n"
              "[Install4F96D1932A9F858E]\nDefault=abcd1234.default-release\nLocked=1\n");
        // profiles.ini names two profiles, yet only the abook.sqlite of the existing
        // default-release profile is returned; the older profile's folder is never created.
        const QStringList files = ThunderbirdContactsStore::addressBookFiles(home.path());
        QCOMPARE(files, QStringList{profile + QStringLiteral("/abook.sqlite")});

        ThunderbirdContactsStore store(files);
        QVERIFY2(store.load(), qPrintable(store.error()));
        // c1 takes its names, company and both emails from its vCard, and c2 takes them from
        // separate fields with PrimaryEmail first. c3's display name fills the first-name slot.
        QCOMPARE(describe(store.contacts()),
                 (QStringList{QStringLiteral("小野|美咲|山田商事|ono@example.jp,misaki@example.com"),
                              QStringLiteral("Ueda|Ken|Acme|ken@example.com,ken@home.example"),
                              QStringLiteral("|No Mail||")}));
        QCOMPARE(store.groups().size(), 1);
        QCOMPARE(store.groups().at(0).name, QStringLiteral("取引先"));
        // Members come from list_cards, so the list holds c2 only.
        QCOMPARE(describe(store.contactsOf(0)),
                 QStringList{QStringLiteral("Ueda|Ken|Acme|ken@example.com,ken@home.example")});
        // A home without the profile folder yields no files, and a store with no files fails to
        // load.
        QVERIFY(
            ThunderbirdContactsStore::addressBookFiles(home.filePath(QStringLiteral("elsewhere"))).isEmpty());
        ThunderbirdContactsStore none({});
        QVERIFY(!none.load());
    }
};

QTEST_GUILESS_MAIN(TestContactsStore)
#include "tst_contactsstore.moc"
