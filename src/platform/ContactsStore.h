#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qvl {

// A contact as the address-book import reads it.
struct Contact
{
    QString firstName;
    QString lastName;
    QString company;
    QStringList emails;
};

// A named group of contacts: indexes into the store's contacts.
struct ContactGroup
{
    QString name;
    QList<int> members;
};

// The contacts of an address book with its groups, read once when loaded.
// Backends read a store the user already keeps; nothing is ever written.
class ContactsStore
{
public:
    virtual ~ContactsStore() = default;

    // Reads the store. False, with the reason in error(), when it cannot be
    // read at all; a store that exists but is empty is not an error.
    virtual bool load() = 0;
    // What the store is, for the user ("~/.local/share/contacts").
    [[nodiscard]] virtual QString description() const = 0;

    [[nodiscard]] const QList<Contact> &contacts() const { return m_contacts; }
    [[nodiscard]] const QList<ContactGroup> &groups() const { return m_groups; }
    // The contacts of group `index` in groups(), in store order; -1: all.
    [[nodiscard]] QList<Contact> contactsOf(int index) const;
    [[nodiscard]] const QString &error() const { return m_error; }

protected:
    QList<Contact> m_contacts;
    QList<ContactGroup> m_groups;
    QString m_error;
};

// A vdir tree as vdirsyncer and khard keep it: every subfolder is a
// collection (a group, named by its "displayname" file when there is one)
// holding one ".vcf" file per contact; cards directly in the top folder
// belong to no group.
class VdirContactsStore final : public ContactsStore
{
public:
    explicit VdirContactsStore(QString folder);
    bool load() override;
    [[nodiscard]] QString description() const override { return m_folder; }
    // ~/.local/share/contacts (under XDG_DATA_HOME when it is set).
    [[nodiscard]] static QString defaultFolder();

private:
    QString m_folder;
};

// Thunderbird's address books (abook.sqlite and the others of a profile),
// opened read-only. Mailing lists are the groups. Since version 102 a card's
// whole vCard is kept under "_vCard"; older cards have their fields as
// properties.
class ThunderbirdContactsStore final : public ContactsStore
{
public:
    explicit ThunderbirdContactsStore(QStringList files);
    bool load() override;
    [[nodiscard]] QString description() const override;
    // The address book files of the default profile found under `home`
    // (the usual, Flatpak and Snap places), personal book first.
    [[nodiscard]] static QStringList addressBookFiles(const QString &home);

private:
    bool loadFile(const QString &file);
    QStringList m_files;
};

} // namespace qvl
