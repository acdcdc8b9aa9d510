/*
 * Keeps the remote-import presets as rows of Preferences::ImportPreset_mySQL, whose connection
 * field holds the ten settings joined by tabs (compose and parse). Reading a preset parses that
 * field and asks PasswordVault for the password under a key built from the server kind, account,
 * host and port; writing asks the vault what password text to keep in the field. Deleting only
 * changes a row's state from "0" to "1", so the indexes that live() hands out stay valid.
 */
#include "lists/RemotePresets.h"

#include "app/PasswordVault.h"
#include "app/Preferences.h"
#include "lists/ImportPresets.h"

namespace qvl {

QString RemotePresets::compose(const Settings &s)
{
    const QChar tab = u'\t';
    // A tab inside a field would shift every field after it.
    const auto f = [](QString t) { return t.replace(u'\t', u' '); };
    // parse reads the fields back by position, so the order here and the indexes there must change
    // together.
    return f(s.host) + tab + f(s.port) + tab + f(s.account) + tab + f(s.password) + tab + f(s.database) +
           tab + f(s.columns) + tab + f(s.query) + tab + QString::number(s.encoding) + tab +
           (s.duplicateCheck ? u'1' : u'0') + tab + QString::number(s.serverType);
}

RemotePresets::Settings RemotePresets::parse(const QString &fields)
{
    // QStringList::value gives an empty text for a missing index, so a string of fewer than ten
    // fields yields empty texts, 0 and false, not the Settings defaults (the port becomes "", not
    // "3306").
    const QStringList f = fields.split(u'\t');
    Settings s;
    s.host = f.value(0);
    s.port = f.value(1);
    s.account = f.value(2);
    s.password = f.value(3);
    s.database = f.value(4);
    s.columns = f.value(5);
    s.query = f.value(6);
    s.encoding = f.value(7).toInt();
    s.duplicateCheck = f.value(8) == QLatin1String("1");
    s.serverType = f.value(9).toInt();
    return s;
}

QString RemotePresets::passwordKey(const Settings &s)
{
    // The host and port are trimmed but the account is not, and any serverType other than 1 counts
    // as MySQL: server 1, account "u", host " db ", port "5432" give "pgsql:u@db:5432".
    return (s.serverType == 1 ? QStringLiteral("pgsql:") : QStringLiteral("mysql:")) + s.account + u'@' +
           s.host.trimmed() + u':' + s.port.trimmed();
}

QList<int> RemotePresets::live() const
{
    QList<int> out;
    // Only the state "0" is live; any other text, an empty one included, hides the row.
    for (int i = 0; i < m_prefs.ImportPreset_mySQL.size(); ++i)
        if (m_prefs.ImportPreset_mySQL.at(i).state == QLatin1String("0"))
            out.append(i);
    return out;
}

QString RemotePresets::name(int index) const
{
    return m_prefs.ImportPreset_mySQL.value(index).name;
}

QString RemotePresets::order(int index) const
{
    return m_prefs.ImportPreset_mySQL.value(index).fieldOrder;
}

RemotePresets::Settings RemotePresets::settings(int index) const
{
    Settings s = parse(m_prefs.ImportPreset_mySQL.value(index).connection);
    // passwordFor gets the key and the field's own password text, and its answer replaces the
    // password.
    s.password = m_vault.passwordFor(passwordKey(s), s.password);
    return s;
}

QString RemotePresets::stored(const Settings &s) const
{
    Settings kept = s;
    // The tab string is built with the text fieldFor returns in place of the password.
    kept.password = m_vault.fieldFor(passwordKey(s), s.password);
    return compose(kept);
}

int RemotePresets::add(const QString &name, const QString &order, const Settings &s)
{
    if (!ImportPresets::nameProblem(name).isEmpty())
        return -1;
    m_prefs.ImportPreset_mySQL.append({name.trimmed(), order, QStringLiteral("0"), stored(s)});
    return int(m_prefs.ImportPreset_mySQL.size()) - 1;
}

void RemotePresets::update(int index, const QString &order, const Settings &s)
{
    if (index < 0 || index >= m_prefs.ImportPreset_mySQL.size())
        return;
    ImportPresetRow &row = m_prefs.ImportPreset_mySQL[index];
    row.fieldOrder = order;
    // Setting the state to "0" also brings back a row marked deleted; the name stays as it was.
    row.state = QStringLiteral("0");
    row.connection = stored(s);
}

void RemotePresets::remove(int index)
{
    if (index >= 0 && index < m_prefs.ImportPreset_mySQL.size())
        m_prefs.ImportPreset_mySQL[index].state = QStringLiteral("1");
}

} // namespace qvl
