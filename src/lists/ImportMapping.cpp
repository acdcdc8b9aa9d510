/*
 * Models the import dialog's mapping list as rows, each pairing a destination with an import
 * check. reset() lays out the 24 destinations, and ensureRows() appends extra numbered rows for
 * longer records. exchange() is the one move the user makes: it swaps destinations between rows
 * while the checks stay with the rows. importationOrder() and applyOrder() write and replay that
 * layout as tab-terminated numbers, and applyDestinations() feeds guessed column names through the
 * same path. Static helpers map delimiter and encoding menu entries to their values.
 */
#include "lists/ImportMapping.h"

#include "lists/DelimitedText.h"
#include "platform/Charset.h"

#include <algorithm>

namespace qvl {

ImportMapping::ImportMapping(const std::array<QString, 20> &tagNames) : m_tagNames(tagNames)
{
    // The rows are built from m_tagNames, which the initializer has already copied.
    reset();
}

void ImportMapping::reset()
{
    m_rows.clear();
    const QStringList fixed = {QStringLiteral("姓"), QStringLiteral("名"), QStringLiteral("会社"),
                               QStringLiteral("メールアドレス")};
    // Rows 0 to 3 hold numbers 1 to 4 and start checked; tag rows 4 to 23 hold 5 to 24 and start
    // unchecked.
    for (int i = 0; i < 4; ++i)
        m_rows.append({fixed.at(i), i + 1, true, false});
    for (int t = 0; t < 20; ++t) {
        const QString &name = m_tagNames[std::size_t(t)];
        // An unnamed tag t is labelled with t + 1, so the third tag shows "タグ3".
        m_rows.append({name.isEmpty() ? QStringLiteral("タグ%1").arg(t + 1) : name, t + 5, false, false});
    }
}

void ImportMapping::ensureRows(int fields)
{
    // Extra rows take the next number and its digits as their name. With 24 rows, ensureRows(26)
    // adds "25" and "26", both unchecked and marked extra.
    while (m_rows.size() < fields) {
        const int n = int(m_rows.size()) + 1;
        m_rows.append({QString::number(n), n, false, true});
    }
}

void ImportMapping::removeExtraRows()
{
    // Walking backwards keeps removeAt() from shifting rows that have not been visited yet.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).extra)
            m_rows.removeAt(i);
}

void ImportMapping::setChecked(int row, bool checked)
{
    if (row >= 0 && row < m_rows.size())
        m_rows[row].checked = checked;
}

void ImportMapping::exchange(int a, int b)
{
    if (a < 0 || b < 0 || a >= m_rows.size() || b >= m_rows.size() || a == b)
        return;
    // checked is left out of the swap, so the check stays with the field's row while the
    // destination moves. extra travels with its number, so removeExtraRows() still finds it.
    std::swap(m_rows[a].destination, m_rows[b].destination);
    std::swap(m_rows[a].number, m_rows[b].number);
    std::swap(m_rows[a].extra, m_rows[b].extra);
}

int ImportMapping::moveUp(int row)
{
    // Row 0 and rows out of range are returned unchanged, so the selection stays put.
    if (row <= 0 || row >= m_rows.size())
        return row;
    exchange(row, row - 1);
    return row - 1;
}

int ImportMapping::moveDown(int row)
{
    if (row < 0 || row + 1 >= m_rows.size())
        return row;
    exchange(row, row + 1);
    return row + 1;
}

QString ImportMapping::importationOrder() const
{
    QString s;
    for (const Row &r : m_rows)
        s += QString::number(r.checked ? r.number : 0) + u'\t';
    return s;
}

void ImportMapping::applyOrder(const QString &order)
{
    // Starting from reset() drops any earlier exchange or extra row before the order is replayed.
    reset();
    const QList<int> numbers = DelimitedText::parseFieldOrder(order);
    ensureRows(int(numbers.size()));
    // Positions are taken in order, each searching rows from the top. For "3\t1\t": position 0
    // takes 3 from row 2, which then holds 1; position 1 finds 1 at row 2 and exchanges it into
    // row 1. Rows past the order keep their reset checks, so rows 2 and 3 stay checked. A number
    // held by no row checks the row without an exchange.
    for (int i = 0; i < numbers.size(); ++i) {
        const int d = numbers.at(i);
        if (d == 0) {
            m_rows[i].checked = false;
            continue;
        }
        for (int k = 0; k < m_rows.size(); ++k) {
            if (m_rows.at(k).number == d) {
                exchange(k, i);
                break;
            }
        }
        m_rows[i].checked = true;
    }
}

void ImportMapping::applyDestinations(const QList<int> &destinations)
{
    // An all-zero or empty list returns before applyOrder() can reset, so the current layout
    // survives.
    if (std::all_of(destinations.begin(), destinations.end(), [](int d) { return d == 0; }))
        return;
    QString order;
    for (const int d : destinations)
        order += QString::number(d) + u'\t';
    applyOrder(order);
}

QStringList ImportMapping::delimiterMenu()
{
    return {QStringLiteral("タブ"), QStringLiteral("コンマ"), QStringLiteral("コロン"),
            QStringLiteral("セミコロン")};
}

QString ImportMapping::delimiterFor(int index)
{
    switch (index) {
    case 1: return QStringLiteral(",");
    case 2: return QStringLiteral(":");
    case 3: return QStringLiteral(";");
    default: return QStringLiteral("\t");
    }
}

QStringList ImportMapping::encodingMenu()
{
    return {QStringLiteral("なし"),
            QStringLiteral("ISO-8859-1 Europe/America/Africa"),
            QStringLiteral("ISO-8859-2 Eastern Europe"),
            QStringLiteral("ISO-8859-3 SE Europe/miscellaneous"),
            QStringLiteral("ISO-8859-4 Scandinavia/Baltic"),
            QStringLiteral("ISO-8859-5 Cyrillic"),
            QStringLiteral("ISO-8859-6 Arabic"),
            QStringLiteral("ISO-8859-7 Greek"),
            QStringLiteral("ISO-8859-8 Hebrew"),
            QStringLiteral("ISO-8859-9 Turkish"),
            QStringLiteral("ISO-8859-10 Lappish/Nordic/Eskimo"),
            QStringLiteral("ISO-8859-13 Baltic"),
            QStringLiteral("ISO-8859-14 Celtic"),
            QStringLiteral("ISO-2022-JP Japanese"),
            QStringLiteral("ISO-2022-CN Chinese Simplified"),
            QStringLiteral("ISO-2022-KR Korean"),
            QStringLiteral("EUC-CN Chinese GB2312"),
            QStringLiteral("HZ-GB-2312 HZ Chinese"),
            QStringLiteral("X-EUC-TW Chinese Taiwan"),
            QStringLiteral("Big5 Chinese Traditional"),
            QStringLiteral("Shift-JIS Japanese"),
            QStringLiteral("EUC-JP Japanese"),
            QStringLiteral("US-ASCII Standard 7 bits ASCII"),
            QStringLiteral("UTF-8 Universal Alphabet (Unicode UTF8)"),
            QStringLiteral("UTF-16 Universal Alphabet (Unicode UTF16)"),
            QStringLiteral("Windows-1252 Windows Latin1"),
            QStringLiteral("Windows-1250 Windows Latin2"),
            QStringLiteral("Windows-1256 Windows Arabic"),
            QStringLiteral("Windows-1257 Windows Baltic"),
            QStringLiteral("Windows-1251 Windows Cyrillic"),
            QStringLiteral("Windows-1253 Windows Greek"),
            QStringLiteral("Windows-1255 Windows Hebrew"),
            QStringLiteral("Windows-1254 Windows Latin5"),
            QStringLiteral("Windows-1258 Windows Vietnamese")};
}

QByteArray ImportMapping::encodingFor(int index)
{
    const QStringList menu = encodingMenu();
    // Index 0 and any index beyond the menu give an empty name.
    if (index <= 0 || index >= menu.size())
        return {};
    // The converter name is the entry's first word, e.g. "Shift-JIS" from "Shift-JIS Japanese".
    // X-EUC-TW is renamed, and a name Charset::isKnown refuses gives an empty result.
    QByteArray name = menu.at(index).section(u' ', 0, 0).toLatin1();
    if (name == "X-EUC-TW")
        name = "EUC-TW";
    return Charset::isKnown(name.constData()) ? name : QByteArray();
}

int ImportMapping::encodingIndexOf(const QByteArray &name)
{
    const QStringList menu = encodingMenu();
    // Underscores become hyphens before a case-insensitive match, so "shift_jis" finds
    // "Shift-JIS", and EUC-TW finds the X-EUC-TW entry. The loop starts at 1, so no name maps to
    // index 0 except by failing.
    const QString wanted = QString::fromLatin1(name).replace(u'_', u'-');
    for (int i = 1; i < menu.size(); ++i) {
        const QString first = menu.at(i).section(u' ', 0, 0);
        if (first.compare(wanted, Qt::CaseInsensitive) == 0
            || (first == QLatin1String("X-EUC-TW") && wanted.compare(QLatin1String("EUC-TW"), Qt::CaseInsensitive) == 0))
            return i;
    }
    return 0;
}

} // namespace qvl
