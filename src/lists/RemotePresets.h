#pragma once

#include <QList>
#include <QString>

namespace qvl {

class PasswordVault;
struct Preferences;

// The presets of the remote database import, kept in the preferences
// (ImportPreset_mySQL): a name, the field order, a deleted flag and the ten
// connection settings joined by tabs. The password field is written empty
// when the keyring holds the password (PasswordVault); only a keyring that
// does not answer leaves it in the preferences.
class RemotePresets
{
public:
    struct Settings
    {
        QString host;
        QString port = QStringLiteral("3306");
        QString account;
        QString password;
        QString database; // ED_Table
        QString columns = QStringLiteral("2");
        QString query;
        int encoding = 0; // entry of Popup_Encoding
        bool duplicateCheck = true;
        int serverType = 0; // 0 mySQL, 1 postgreSQL
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    RemotePresets(Preferences &prefs, PasswordVault &vault)
        : m_prefs(prefs)
        , m_vault(vault)
    {
    }

    // The ten tab-separated fields, the password as given.
    [[nodiscard]] static QString compose(const Settings &s);
    [[nodiscard]] static Settings parse(const QString &fields);
    // The keyring entry of a preset's password: the server and the account
    // it opens, never the preset's name.
    [[nodiscard]] static QString passwordKey(const Settings &s);

    // Indexes into ImportPreset_mySQL of the presets not deleted, in order.
    [[nodiscard]] QList<int> live() const;
    [[nodiscard]] QString name(int index) const;
    [[nodiscard]] QString order(int index) const;
    // The settings with the password from the keyring when the file holds
    // none.
    [[nodiscard]] Settings settings(int index) const;
    // Adds a preset; -1 when the name is refused ("|", "&", "/", "\" or
    // empty).
    int add(const QString &name, const QString &order, const Settings &s);
    void update(int index, const QString &order, const Settings &s);
    // Marks it deleted (its keyring entry stays for other presets of the
    // same account).
    void remove(int index);

private:
    [[nodiscard]] QString stored(const Settings &s) const;

    Preferences &m_prefs;
    PasswordVault &m_vault;
};

} // namespace qvl
