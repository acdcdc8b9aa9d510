/*
 * Builds the tag submenu and keeps it in step with the window. Each item stores the text it
 * inserts in a dynamic property, and triggering it inserts that text into whatever widget has
 * focus at that moment. The twenty optional items start blank and get their captions and tags from
 * updateOptionalNames. updateEnabling runs each time the submenu is about to show. tagFor reads an
 * item's tag back by its object name. Every handler runs through guardedSlot under a named event
 * place.
 */
#include "ui/TagMenu.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "ui/TextInsertion.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace qvl {

namespace {

// The tag is kept apart from the caption so the optional items can change both later.
constexpr const char *kTagProperty = "qvlTag";

QAction *tagItem(QMenu *menu, QMainWindow *window, const char *name, const QString &caption, const QString &tag)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty(kTagProperty, tag);
    QObject::connect(a, &QAction::triggered, window,
                     guardedSlot(eventAt("Dlg_Mail", "EditMenuTags"), [window, a] {
                         insertIntoTextField(window->focusWidget(), a->property(kTagProperty).toString());
                     }));
    return a;
}

QAction *plainTag(QMenu *menu, QMainWindow *window, const char *name, const char *word)
{
    const QString w = QString::fromUtf8(word);
    // Example: word "会社" gives caption "会社" and tag "[会社]".
    return tagItem(menu, window, name, w, u'[' + w + u']');
}

} // namespace

QMenu *TagMenu::install(QMenu *edit, QMainWindow *window)
{
    auto *tags = new QMenu(QStringLiteral("タグ挿入"), edit);
    tags->setObjectName(QStringLiteral("EditMenuTags"));
    // The menu and its action share the name; updateEnabling finds the menu by it through
    // findChild.
    tags->menuAction()->setObjectName(QStringLiteral("EditMenuTags"));
    edit->addMenu(tags);

    plainTag(tags, window, "TagsFirstName", "姓");
    plainTag(tags, window, "TagsSurname", "名");
    plainTag(tags, window, "TagsCompany", "会社");
    plainTag(tags, window, "TagsEmailAddress", "メールアドレス");
    tags->addSeparator();
    plainTag(tags, window, "TagsFullName", "氏名");

    // "日付" inserts the date tag itself and opens the date and time formats.
    auto *date = new QMenu(QStringLiteral("日付"), tags);
    date->setObjectName(QStringLiteral("TagsDateMenu"));
    tags->addMenu(date);
    // The bare date item uses tagItem so its object name is "TagsDate", the one name
    // updateEnabling treats differently inside the date menu.
    tagItem(date, window, "TagsDate", QStringLiteral("日付"), QStringLiteral("[日付]"));
    date->addSeparator();
    plainTag(date, window, "TagsDateLongDate", "年.月.日.曜日");
    plainTag(date, window, "TagsDateShortDate", "年.月.日");
    plainTag(date, window, "TagsDateAbbreviatedDate", "年.月.日.(曜日)");
    date->addSeparator();
    plainTag(date, window, "TagsDateLongTime", "時:分:秒 AM/PM");
    plainTag(date, window, "TagsDateShortTime", "時:分 AM/PM");
    date->addSeparator();
    plainTag(date, window, "TagsDateDayofWeek", "曜日");
    plainTag(date, window, "TagsDateDay", "日");
    plainTag(date, window, "TagsDateMonth", "月");
    plainTag(date, window, "TagsDateYear", "年");
    plainTag(date, window, "TagsDateWeekofYear", "通週");
    plainTag(date, window, "TagsDateDayofyear", "通日");
    date->addSeparator();
    plainTag(date, window, "TagsDateHours", "時");
    plainTag(date, window, "TagsDateMinutes", "分");
    plainTag(date, window, "TagsDateSeconds", "秒");
    tags->addSeparator();

    for (int i = 1; i <= 20; ++i) {
        const QByteArray name = "TagsOpt" + QByteArray::number(i);
        // Caption and tag stay empty until updateOptionalNames fills them.
        tagItem(tags, window, name.constData(), QString(), QString());
    }
    tags->addSeparator();
    plainTag(tags, window, "TagsDeliveryNumber", "配信番号");
    plainTag(tags, window, "TagsCurrentRecipientNumber", "受信者番号");
    plainTag(tags, window, "TagsTotalRecipients", "全受信者数");

    // At install the optional items take the preference defaults; other names need a later call.
    updateOptionalNames(window, Main::instance().prefs.Default_Tag_Opt);
    QObject::connect(
        tags, &QMenu::aboutToShow, window,
        guardedSlot(eventAt("Dlg_Mail", "EnableMenuItems"), [window] { updateEnabling(window); }));
    return tags;
}

void TagMenu::updateOptionalNames(QMainWindow *window, const std::array<QString, 20> &Tag_Opt)
{
    for (int i = 1; i <= 20; ++i) {
        // findChild searches the whole window, so this has effect only after install; missing
        // items are skipped.
        QAction *a = window->findChild<QAction *>(QStringLiteral("TagsOpt%1").arg(i));
        if (!a)
            continue;
        // TagsOpt1 reads Tag_Opt[0] and TagsOpt20 reads Tag_Opt[19]. An empty name gives an empty
        // caption and the tag "[]".
        const QString &name = Tag_Opt[size_t(i - 1)];
        a->setText(name);
        a->setProperty(kTagProperty, QString(u'[' + name + u']'));
    }
}

void TagMenu::updateEnabling(QMainWindow *window)
{
    // Tags belong in the message's own texts only.
    const QWidget *focus = window->focusWidget();
    const QString field = focus ? focus->objectName() : QString();
    // A field must be editable and also carry one of these three object names; any other editable
    // field disables the tags.
    const bool text = isEditableTextField(focus) &&
                      (field == QLatin1String("ED_Body") || field == QLatin1String("ED_Subject") ||
                       field == QLatin1String("ED_Signature"));
    auto *tags = window->findChild<QMenu *>(QStringLiteral("EditMenuTags"));
    auto *date = window->findChild<QMenu *>(QStringLiteral("TagsDateMenu"));
    // Before install there is nothing to enable.
    if (!tags)
        return;
    tags->menuAction()->setEnabled(text);
    // Actions that open submenus are skipped, so the date submenu's own action keeps whatever
    // enabled state it has.
    for (QAction *a : tags->actions())
        if (!a->isSeparator() && a->menu() == nullptr)
            a->setEnabled(text);
    if (date)
        for (QAction *a : date->actions())
            if (!a->isSeparator())
                a->setEnabled(a->objectName() != QLatin1String("TagsDate") || text);
}

QString TagMenu::tagFor(QMainWindow *window, const QString &command)
{
    QAction *a = window->findChild<QAction *>(command);
    // An unknown command gives an empty string.
    return a ? a->property(kTagProperty).toString() : QString();
}

} // namespace qvl
