/*
 * Renames the twenty optional tags. The new names are checked, ignoring case, against the built-in
 * tag names and against each other. Then "[old]" is rewritten to "[new]" in the subject, the body,
 * the signature and the custom header values, and the names are stored. rename runs these steps in
 * order and changes nothing when it finds a conflict.
 */
#include "lists/TagRenaming.h"

#include "document/MailingDocument.h"

namespace qvl::TagRenaming {

namespace {
constexpr int kStyledFormat = 4;
}

const QStringList &reservedNames()
{
    // The list is built once, on the first call.
    static const QStringList names = {
        QStringLiteral("氏名"),          QStringLiteral("姓"),
        QStringLiteral("名"),            QStringLiteral("会社"),
        QStringLiteral("メールアドレス"), QStringLiteral("年.月.日.曜日"),
        QStringLiteral("年.月.日"),      QStringLiteral("年.月.日.(曜日)"),
        QStringLiteral("時:分:秒 AM/PM"), QStringLiteral("時:分 AM/PM"),
        QStringLiteral("曜日"),          QStringLiteral("日"),
        QStringLiteral("月"),            QStringLiteral("年"),
        QStringLiteral("通週"),          QStringLiteral("通日"),
        QStringLiteral("時"),            QStringLiteral("分"),
        QStringLiteral("秒"),            QStringLiteral("配信番号"),
        QStringLiteral("受信者番号"),    QStringLiteral("全受信者数"),
    };
    return names;
}

std::optional<QString> conflict(const std::array<QString, 20> &names)
{
    // After the first conflict, names are no longer added to the list. For the names "姓", "X",
    // "X", "姓" conflicts and the second "X" does not, so the result is "姓".
    QStringList taken = reservedNames();
    std::optional<QString> last;
    for (const QString &name : names) {
        if (taken.contains(name, Qt::CaseInsensitive))
            last = name;
        else if (!last)
            taken.append(name); // a name is only kept while no conflict has been found
    }
    return last;
}

QString conflictText(const QString &name)
{
    return QStringLiteral("タグ \"%1\" は既存しています。 他の名前を選んでください。").arg(name);
}

void Interface_RenameTagsInDoc(MailingDocument &doc, const std::array<QString, 20> &oldNames,
                               const std::array<QString, 20> &newNames, QList<CustomHeaderRow> &customHeaders)
{
    QString subject = doc.text(TextField::ED_Subject);
    QString body = doc.text(TextField::ED_Body);
    QString signature = doc.text(TextField::ED_Signature);
    // A styled body keeps its text: its styles are laid over its characters.
    const bool rewriteBody = doc.SMTP_HTML() != kStyledFormat;
    // Tags are handled in order 1 to 20, and each replacement works on the text already rewritten
    // by the earlier ones.
    for (std::size_t i = 0; i < newNames.size(); ++i) {
        if (oldNames[i] == newNames[i])
            continue;
        // Only the bracketed tag form is replaced. Because the match ignores case, "[Old]" is
        // renamed as well as "[old]".
        const QString before = u'[' + oldNames[i] + u']';
        const QString after = u'[' + newNames[i] + u']';
        subject.replace(before, after, Qt::CaseInsensitive);
        if (rewriteBody)
            body.replace(before, after, Qt::CaseInsensitive);
        signature.replace(before, after, Qt::CaseInsensitive);
        for (CustomHeaderRow &h : customHeaders)
            h.value.replace(before, after, Qt::CaseInsensitive);
    }
    // The subject and the signature are written back even when no tag changed. The body is written
    // back only when it is not styled.
    doc.setText(TextField::ED_Subject, subject);
    if (rewriteBody)
        doc.setText(TextField::ED_Body, body);
    doc.setText(TextField::ED_Signature, signature);
}

std::optional<QString> rename(MailingDocument &doc, const std::array<QString, 20> &newNames,
                              QList<CustomHeaderRow> &customHeaders)
{
    // The conflict check comes before any change, so a refused rename leaves the text and the
    // names as they were.
    if (std::optional<QString> c = conflict(newNames))
        return c;
    // The old names are the column headings, which follow the stored names.
    Interface_RenameTagsInDoc(doc, doc.tagNames(), newNames, customHeaders);
    // The names are stored after the rewrite, because doc.tagNames() supplied the old names to it.
    doc.setTagNames(newNames);
    return std::nullopt;
}

} // namespace qvl::TagRenaming
