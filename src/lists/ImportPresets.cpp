/*
 * Keeps named import presets in the preferences' ImportPreset list, each storing a field order, an
 * encoding index and a delimiter index as one "order|encoding|delimiter" string. Removal only
 * marks a row with state "1", so indexes stay stable. live() lists the indexes still at "0", and
 * callers pass those to name(), value(), update() and remove().
 */
#include "lists/ImportPresets.h"

#include "app/Preferences.h"

namespace qvl {

QString ImportPresets::compose(const Value &v)
{
    // Order "1\t2\t", encoding 23 and delimiter 1 give "1\t2\t|23|1".
    return v.order + u'|' + QString::number(v.encoding) + u'|' + QString::number(v.delimiter);
}

ImportPresets::Value ImportPresets::parse(const QString &value)
{
    const QStringList parts = value.split(u'|');
    Value v;
    // Missing parts read as empty, so "1\t" alone gives encoding 0 and delimiter 0 rather than
    // failing.
    v.order = parts.value(0);
    v.encoding = parts.value(1).toInt();
    v.delimiter = parts.value(2).toInt();
    return v;
}

QString ImportPresets::nameProblem(const QString &name)
{
    // Checks run on the trimmed name, so a name of blanks is refused as empty.
    const QString n = name.trimmed();
    if (n.isEmpty())
        return QStringLiteral("名前を入力してください。");
    for (const QChar c : {u'|', u'&', u'/', u'\\'})
        if (n.contains(c))
            return QStringLiteral("名前に「|」「&」「/」「\\」は使えません。");
    return {};
}

QList<int> ImportPresets::live() const
{
    QList<int> out;
    for (int i = 0; i < m_prefs.ImportPreset.size(); ++i)
        if (m_prefs.ImportPreset.at(i).state == QLatin1String("0"))
            out.append(i);
    return out;
}

QStringList ImportPresets::liveNames() const
{
    QStringList out;
    for (int i : live())
        out.append(m_prefs.ImportPreset.at(i).name);
    return out;
}

QString ImportPresets::name(int index) const
{
    // An out-of-range index gets a default row from value(), so the name is empty.
    return m_prefs.ImportPreset.value(index).name;
}

ImportPresets::Value ImportPresets::value(int index) const
{
    return parse(m_prefs.ImportPreset.value(index).fieldOrder);
}

int ImportPresets::add(const QString &name, const Value &value)
{
    // -1 means a refused name; otherwise the result is the new row's index at the end of the list,
    // removed rows included.
    if (!nameProblem(name).isEmpty())
        return -1;
    ImportPresetRow row;
    row.name = name.trimmed();
    row.fieldOrder = compose(value);
    row.state = QStringLiteral("0");
    m_prefs.ImportPreset.append(row);
    return int(m_prefs.ImportPreset.size()) - 1;
}

void ImportPresets::update(int index, const Value &value)
{
    if (index >= 0 && index < m_prefs.ImportPreset.size())
        m_prefs.ImportPreset[index].fieldOrder = compose(value);
}

void ImportPresets::remove(int index)
{
    // Rows are only marked, never taken out, so indexes callers hold keep pointing at the same
    // presets.
    if (index >= 0 && index < m_prefs.ImportPreset.size())
        m_prefs.ImportPreset[index].state = QStringLiteral("1");
}

} // namespace qvl
