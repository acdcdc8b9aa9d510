/*
 * Names the document's fields and converts pop-up menu indexes to and from the codes and numbers
 * the file and the delivery settings use. The three name arrays are indexed by the enum value, so
 * their order must follow the enum declarations in the header. kBulkNum and kInterval each serve
 * both the menu entries (texts) and the file codes (codeAt, indexFor): an entry's position is its
 * menu index, and its code is what the file stores. An entry added there must keep the existing
 * codes unchanged, or older files load a different selection.
 */
#include "document/DocumentFields.h"

namespace qvl::DocumentFields {

namespace {

// Position i holds the name of the TextField whose value is i; reordering either list silently
// renames fields.
const char *const kTextNames[kTextFieldCount] = {
    "ED_Subject",     "ED_Body",         "ED_Signature",    "ED_From",
    "Ed_Name",        "ED_ReplyTo",      "ED_AccountID",    "ED_SMTPHostAdress",
    "ED_POPHostAddress", "ED_POPAccountID", "ED_POPPassword", "ED_DefaultToHeader",
    "ED_Log"};
const char *const kChoiceNames[kChoiceFieldCount] = {
    "PopupFormat",       "PopUp_Encoding", "Popup_Priority",  "Popup_SMTPSSL",
    "Popup_POPSSL",      "Popup_Connections", "PopAuth",       "Popup_ESMTPAuth",
    "Pop_BulkNum",       "Pop_Interval",   "Pop_Precedence"};
const char *const kCheckNames[kCheckFieldCount] = {"Check_ReturnRecept", "CheckCustom",
                                                   "CheckLogOutput", "CK_TestMode"};

// One menu entry: the text shown and the code the file keeps for it. Codes do not follow index
// order: "300" sits at index 15 with code 50, and "500" at index 17 with code 15. Neither can be
// derived from the other.
struct CodedEntry
{
    const char *text;
    int code;
};

constexpr CodedEntry kBulkNum[] = {
    {"全て同時に", 0}, {"5", 1},     {"10", 2},    {"15", 3},    {"20", 4},    {"25", 5},
    {"30", 6},         {"50", 7},    {"60", 8},    {"90", 9},    {"100", 10},  {"150", 11},
    {"190", 12},       {"200", 13},  {"250", 14},  {"300", 50},  {"400", 51},  {"500", 15},
    {"750", 16},       {"1000", 17}, {"1500", 18}, {"2000", 19}, {"2500", 20}, {"5000", 21}};

constexpr CodedEntry kInterval[] = {
    {"なし", 0},   {"00:01", 1},  {"00:02", 2},  {"00:03", 50}, {"00:04", 51}, {"00:05", 3},
    {"00:10", 4},  {"00:15", 5},  {"00:20", 6},  {"00:25", 7},  {"00:30", 8},  {"00:45", 9},
    {"01:00", 10}, {"02:00", 11}, {"05:00", 12}, {"12:00", 13}, {"24:00", 14}};

template<std::size_t N>
QStringList texts(const CodedEntry (&table)[N])
{
    QStringList out;
    for (const CodedEntry &e : table)
        out << QString::fromUtf8(e.text);
    return out;
}

template<std::size_t N>
int codeAt(const CodedEntry (&table)[N], int index)
{
    // Any index outside the table, including -1 (no entry shown), gives code 0, the same as entry
    // 0.
    return index >= 0 && index < int(N) ? table[index].code : 0;
}

template<std::size_t N>
int indexFor(const CodedEntry (&table)[N], int code)
{
    // A linear search where the first entry with the code wins. An unknown code gives index 0, so
    // a file holding a code the table lacks loads as the first entry.
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].code == code)
            return int(i);
    }
    return 0;
}

QStringList fromUtf8(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

// The enum value indexes the array directly, with no range check, so f must be a declared
// enumerator.
QString name(TextField f) { return QLatin1String(kTextNames[int(f)]); }
QString name(ChoiceField f) { return QLatin1String(kChoiceNames[int(f)]); }
QString name(CheckField f) { return QLatin1String(kCheckNames[int(f)]); }

bool isOneLine(TextField f)
{
    switch (f) {
    case TextField::ED_Body:
    case TextField::ED_Signature:
    case TextField::ED_Log:
        return false;
    default:
        return true;
    }
}

// Every text field except subject, body and log counts, so a new TextField is an account field
// unless it is listed here.
bool isAccountField(TextField f)
{
    switch (f) {
    case TextField::ED_Subject:
    case TextField::ED_Body:
    case TextField::ED_Log:
        return false;
    default:
        return true;
    }
}

// Unlike the text fields, a choice field is an account field only when it is listed here.
bool isAccountField(ChoiceField f)
{
    switch (f) {
    case ChoiceField::Popup_SMTPSSL:
    case ChoiceField::Popup_POPSSL:
    case ChoiceField::Popup_Connections:
    case ChoiceField::PopAuth:
    case ChoiceField::Popup_ESMTPAuth:
    case ChoiceField::Pop_BulkNum:
    case ChoiceField::Pop_Interval:
    case ChoiceField::Pop_Precedence:
        return true;
    default:
        return false;
    }
}

bool isAccountField(CheckField f) { return f == CheckField::CheckCustom; }

QStringList entries(ChoiceField f)
{
    switch (f) {
    case ChoiceField::PopupFormat:
        return fromUtf8({"テキスト形式", "テキストとHTML", "HTMLのみ", "ウエブページ",
                         "スタイルしたテキスト"});
    case ChoiceField::PopUp_Encoding:
        return fromUtf8({"Base64", "UUEncode", "MacBinary", "BinHex", "AppleSingle",
                         "AppleDouble"});
    case ChoiceField::Popup_Priority:
        return fromUtf8({"最高", "高", "標準", "低", "最低"});
    case ChoiceField::Popup_SMTPSSL:
        // The last entry came later: files keep the index of the others.
        return fromUtf8({"SSLが無効になりました", kSeparator, "SSL v2", "SSL v2/3", "SSL v3",
                         "TLS v1", "STARTTLS（必須）"});
    case ChoiceField::Popup_POPSSL:
        return fromUtf8({"SSLが無効になりました", kSeparator, "SSL v2", "SSL v2/3", "SSL v3",
                         "TLS v1"});
    case ChoiceField::Popup_Connections:
        return fromUtf8({"1", "2", "3", "5", "10", "15", "20", "25"});
    case ChoiceField::PopAuth:
        return fromUtf8({"なし", "POP", "ESMTP", "APOP"});
    case ChoiceField::Popup_ESMTPAuth:
        return fromUtf8({"Login", "Plain", "MD5 Challenge-Response"});
    case ChoiceField::Pop_BulkNum:
        return texts(kBulkNum);
    case ChoiceField::Pop_Interval:
        return texts(kInterval);
    case ChoiceField::Pop_Precedence:
        return fromUtf8({"なし", "バルク", "迷惑メール", "表"});
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return {};
}

int bulkNumCode(int index) { return codeAt(kBulkNum, index); }
int intervalCode(int index) { return codeAt(kInterval, index); }
int bulkNumIndexForCode(int code) { return indexFor(kBulkNum, code); }
int intervalIndexForCode(int code) { return indexFor(kInterval, code); }

int connectionCount(int index)
{
    static constexpr int counts[] = {1, 2, 3, 5, 10, 15, 20, 25};
    // Mirrors the Popup_Connections entries, so the two lists must change together. An index
    // outside 0 to 7 gives one connection.
    return index >= 0 && index < 8 ? counts[index] : 1;
}

int recipientsPerSession(int index)
{
    // Index 0, the all-at-once entry, gives 0. Otherwise the entry's text is the number, whatever
    // its code: index 17, "500", gives 500, not its code 15.
    if (index <= 0 || index >= int(std::size(kBulkNum)))
        return 0;
    return QString::fromUtf8(kBulkNum[index].text).toInt();
}

int intervalMinutes(int index)
{
    if (index <= 0 || index >= int(std::size(kInterval)))
        return 0;
    const QString t = QString::fromUtf8(kInterval[index].text);
    // The text is split at the colon into hours and minutes: "02:00" at index 13 gives 2*60+0 =
    // 120, and "00:45" gives 45.
    return t.section(QLatin1Char(':'), 0, 0).toInt() * 60 + t.section(QLatin1Char(':'), 1, 1).toInt();
}

QString defaultImportOrder()
{
    QString order;
    // The result ends with a TAB after "24" as well.
    for (int i = 1; i <= 24; ++i)
        order += QString::number(i) + QLatin1Char('\t');
    return order;
}

} // namespace qvl::DocumentFields
