/*
 * Holds the fixed table of character sets a mailing can use and answers lookups on it by stored
 * code, by menu item and by internet charset name. The table is built on the first call to all(),
 * and every lookup scans it in menu order. A name outside the table reaches the converter only
 * after an alias check, a character filter and Charset::isKnown.
 */
#include "mime/CharacterSets.h"

#include "platform/Charset.h"

namespace qvl::CharacterSets {

namespace {
// Codes do not follow menu order (50 sits after 11, 60 after 21), so lookups go by the code field,
// never by position. Menu items are read as UTF-8 because one holds the euro sign; labels and
// converter names are plain ASCII.
QList<CharacterSet> makeTable()
{
    struct Row
    {
        int code;
        const char *item;
        const char *label;
        const char *converter;
        bool ascii;
    };
    static const Row rows[] = {
        {0, "ISO-8859-1 Europe/America/Africa", "ISO-8859-1", "ISO-8859-1", true},
        {1, "ISO-8859-2 Eastern Europe", "ISO-8859-2", "ISO-8859-2", true},
        {2, "ISO-8859-3 SE Europe/miscellaneous", "ISO-8859-3", "ISO-8859-3", true},
        {3, "ISO-8859-4 Scandinavia/Baltic", "ISO-8859-4", "ISO-8859-4", false},
        {4, "ISO-8859-5 Cyrillic", "ISO-8859-5", "ISO-8859-5", false},
        {5, "ISO-8859-6 Arabic", "ISO-8859-6", "ISO-8859-6", false},
        {6, "ISO-8859-7 Greek", "ISO-8859-7", "ISO-8859-7", false},
        {7, "ISO-8859-8 Hebrew", "ISO-8859-8", "ISO-8859-8", false},
        {8, "ISO-8859-9 Turkish", "ISO-8859-9", "ISO-8859-9", false},
        {9, "ISO-8859-10 Lappish/Nordic/Eskimo", "ISO-8859-10", "ISO-8859-10", false},
        {10, "ISO-8859-13 Baltic", "ISO-8859-13", "ISO-8859-13", false},
        {11, "ISO-8859-14 Celtic", "ISO-8859-14", "ISO-8859-14", false},
        {50, "ISO-8859-15 Europe (€)", "ISO-8859-15", "ISO-8859-15", true},
        {12, "ISO-2022-JP Japanese", "ISO-2022-JP", "ISO-2022-JP", false},
        {13, "ISO-2022-CN Chinese Simplified", "ISO-2022-CN", "ISO-2022-CN", false},
        {14, "ISO-2022-KR Korean", "ISO-2022-KR", "ISO-2022-KR", false},
        {16, "EUC-CN Chinese (GB2312)", "EUC-CN", "EUC-CN", false},
        {17, "HZ-GB-2312 HZ Chinese", "HZ-GB-2312", "HZ-GB-2312", false},
        {18, "X-EUC-TW Chinese Taiwan", "EUC-TW", "EUC-TW", false},
        {19, "Big5 Chinese Traditional", "Big5", "Big5", false},
        {21, "Shift-JIS Japanese", "Shift_JIS", "Shift_JIS", false},
        {60, "EUC-JP Japanese", "EUC-JP", "EUC-JP", false},
        {23, "US-ASCII Standard 7 bits ASCII", "US-ASCII", "US-ASCII", true},
        {24, "UTF-8 Universal Alphabet (Unicode UTF8)", "UTF-8", "UTF-8", true},
        {25, "UTF-16 Universal Alphabet (Unicode UTF16)", "UTF-16", "UTF-16", true},
        {27, "Windows-1252 Windows Latin1", "windows-1252", "windows-1252", true},
        {28, "Windows-1250 Windows Latin2", "windows-1250", "windows-1250", true},
        {29, "Windows-1256 Windows Arabic", "windows-1256", "windows-1256", false},
        {30, "Windows-1257 Windows Baltic", "windows-1257", "windows-1257", false},
        {31, "Windows-1251 Windows Cyrillic", "windows-1251", "windows-1251", false},
        {32, "Windows-1253 Windows Greek", "windows-1253", "windows-1253", false},
        {33, "Windows-1255 Windows Hebrew", "windows-1255", "windows-1255", false},
        {34, "Windows-1254 Windows Latin5", "windows-1254", "windows-1254", false},
        {35, "Windows-1258 Windows Vietnamese", "windows-1258", "windows-1258", false},
        // Mail readers of the time knew this label for Thai; the bytes are
        // code page 874 all the same.
        {36, "Windows-874 DOS/Windows Thai", "x-mac-thai", "windows-874", false},
    };
    QList<CharacterSet> out;
    for (const Row &r : rows)
        out.append({r.code, QString::fromUtf8(r.item), QString::fromLatin1(r.label),
                    QByteArray(r.converter), r.ascii});
    return out;
}
} // namespace

const QList<CharacterSet> &all()
{
    // A function-local static: built on the first call, then shared by reference.
    static const QList<CharacterSet> table = makeTable();
    return table;
}

// Returns a copy of the first row with the code; codes with no row, such as 15 or 22, give none.
std::optional<CharacterSet> byCode(int code)
{
    for (const CharacterSet &c : all())
        if (c.code == code)
            return c;
    return std::nullopt;
}

// Only the first words are compared, and exactly: "UTF-8 anything" gives 24, while "utf-8
// anything" or an item that starts with a blank gives -1.
int codeOfMenuItem(const QString &item)
{
    const QString word = item.section(QLatin1Char(' '), 0, 0);
    if (word.isEmpty())
        return -1;
    for (const CharacterSet &c : all())
        if (c.menuItem.section(QLatin1Char(' '), 0, 0) == word)
            return c.code;
    return -1;
}

// Three stages, first hit wins: a label of the table ignoring case ("shift_jis" gives "Shift_JIS",
// "X-MAC-THAI" gives "windows-874"), then two fixed aliases, then any name of ASCII letters,
// digits and - _ . : that Charset::isKnown accepts, returned as given. Blank input gives an empty
// result.
QByteArray converterForInternetName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return {};
    for (const CharacterSet &c : all())
        if (c.label.compare(n, Qt::CaseInsensitive) == 0)
            return c.converter;
    if (n.compare(QLatin1String("X-EUC-TW"), Qt::CaseInsensitive) == 0)
        return "EUC-TW";
    if (n.compare(QLatin1String("GB2312"), Qt::CaseInsensitive) == 0)
        return "EUC-CN";
    // ICU knows the IANA names and their aliases; anything with characters
    // other than a name's would be taken as converter options, so refuse it.
    for (QChar ch : n)
        if (!(ch.isLetterOrNumber() && ch.unicode() < 128) && ch != u'-' && ch != u'_'
            && ch != u'.' && ch != u':')
            return {};
    // Past the filter the name is pure ASCII, so the Latin-1 conversion keeps it as it is;
    // "ISO-8859-16" gets this far, while "UTF-8; x" was refused above for its semicolon and blank.
    const QByteArray latin = n.toLatin1();
    return Charset::isKnown(latin.constData()) ? latin : QByteArray();
}

} // namespace qvl::CharacterSets
