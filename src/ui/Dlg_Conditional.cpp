/*
 * Composes a conditional statement in a dialog. Five menu tool buttons insert statement keywords,
 * field tags, comparison operators with an empty quoted value, and logical connectives at the
 * caret of ED_Message. A highlighter colours the text, and OK copies it into the body field. Every
 * menu action is wrapped by guardedSlot under an event name of "Dlg_Conditional", and each
 * insertion returns focus to the editor.
 */
#include "ui/Dlg_Conditional.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "ui/StatementHighlighter.h"
#include "ui/TextInsertion.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qvl {

namespace {
const char *const kCls = "Dlg_Conditional";
}

// The table's order is the Rule menu's order; each op is inserted followed by a space and an empty
// pair of quotes.
const std::array<Dlg_Conditional::Rule, 10> Dlg_Conditional::kRules = {{
    {"*", "を含む"},
    {"!*", "を含まない"},
    {"=", "と等しい"},
    {"<>", "と異なる"},
    {"#?", "で始まる"},
    {"?#", "で終わる"},
    {">", "より大きい"},
    {"<", "より小さい"},
    {">=", "より大きいか等しい"},
    {"<=", "より小さいか等しい"},
}};

QString Dlg_Conditional::exampleStatement()
{
    return QStringLiteral("<IF [[性別]] = \"男\" <AND> [[姓]] <> \"\">こんにちは[姓]さん！…"
                          "<ELSEIF [[性別]] = \"女\" <AND> [[姓]] <> \"\">…"
                          "<ELSE>春の洋服のカタログをお送りします。</IF>");
}

Dlg_Conditional::Dlg_Conditional(QWidget *body, const std::array<QString, 20> &Tag_Opt, QWidget *parent)
    : QDialog(parent)
    , m_body(body)
{
    setObjectName(QStringLiteral("Dlg_Conditional"));
    setModal(true);

    ED_Message = new QPlainTextEdit(this);
    ED_Message->setObjectName(QStringLiteral("ED_Message"));
    const Preferences &prefs = Main::instance().prefs;
    // The editor uses the font chosen in preferences, at 10 points when the stored size is zero or
    // less.
    QFont font(prefs.Prefs_CharType);
    font.setPointSize(prefs.Prefs_CharSize > 0 ? prefs.Prefs_CharSize : 10);
    ED_Message->setFont(font);
    // The highlighter is given the editor's document as its parent, so it lives as long as that
    // document.
    m_highlighter = new StatementHighlighter(ED_Message->document());

    BB_CSTags = menuButton("BB_CSTags", QStringLiteral("<IF..."));
    for (const char *k : {"<IF", "<ELSEIF", "<ELSE>", "</IF>"}) {
        const QString item = QString::fromLatin1(k);
        connect(BB_CSTags->menu()->addAction(item), &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "BB_CSTags.Action"), [this, item] { insert(item + u' '); }));
    }
    BB_CSTag = menuButton("BB_CSTag", QStringLiteral("[[...]]"));
    // In conditions tags take double brackets, as [[姓]] does in the example; BB_Tag below inserts
    // the single-bracket form used in the text.
    addTagItems(BB_CSTag->menu(), Tag_Opt, QStringLiteral("[["), QStringLiteral("]] "));
    BB_Rule = menuButton("BB_Rule", QStringLiteral("= \"...\""));
    for (const Rule &r : kRules) {
        const QString op = QString::fromLatin1(r.op);
        connect(BB_Rule->menu()->addAction(QString::fromUtf8(r.text)), &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "BB_Rule.Action"),
                            [this, op] { insert(op + QStringLiteral(" \"\""), 1); }));
    }
    BB_Instr = menuButton("BB_Instr", QStringLiteral("<&&>"));
    for (const char *k : {"<AND>", "<OR>"}) {
        const QString item = QString::fromLatin1(k);
        connect(BB_Instr->menu()->addAction(item), &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "BB_Instr.Action"), [this, item] { insert(item + u' '); }));
    }
    BB_Tag = menuButton("BB_Tag", QStringLiteral("[...]"));
    addTagItems(BB_Tag->menu(), Tag_Opt, QStringLiteral("["), QStringLiteral("] "));

    auto *example = new QLabel(exampleStatement(), this);
    example->setObjectName(QStringLiteral("ST_Example"));
    example->setWordWrap(true);
    example->setTextFormat(Qt::PlainText);

    PB_Ok = new QPushButton(QStringLiteral("OK"), this);
    PB_Ok->setObjectName(QStringLiteral("PB_Ok"));
    PB_Ok->setDefault(true);
    PB_Cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    PB_Cancel->setObjectName(QStringLiteral("PB_Cancel"));
    connect(PB_Ok, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Ok.Action"), [this] { PB_Ok_Action(); }));
    connect(PB_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *tools = new QHBoxLayout;
    for (QToolButton *b : {BB_CSTags, BB_CSTag, BB_Rule, BB_Instr, BB_Tag})
        tools->addWidget(b);
    tools->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(PB_Cancel);
    buttons->addWidget(PB_Ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(ED_Message, 1);
    layout->addWidget(example);
    layout->addLayout(buttons);
    resize(560, 320);
    ED_Message->setFocus();
}

QToolButton *Dlg_Conditional::menuButton(const char *name, const QString &caption)
{
    auto *b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setMenu(new QMenu(b));
    b->setPopupMode(QToolButton::InstantPopup);
    // NoFocus keeps the caret and selection in ED_Message when a button is clicked, so insertions
    // land where the user was typing.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void Dlg_Conditional::addTagItems(QMenu *menu, const std::array<QString, 20> &Tag_Opt, const QString &before,
                                  const QString &after)
{
    // The full text is built once per item and captured by value, so `before` and `after` are not
    // needed when the action fires.
    auto add = [&](const QString &item) {
        connect(menu->addAction(item), &QAction::triggered, this,
                guardedSlot(eventAt(kCls, "BB_Tag.Action"),
                            [this, text = QString(before + item + after)] { insert(text); }));
    };
    // Five fixed field names come first, then a separator and all 20 optional tag names in order.
    for (const char *t : {"氏名", "姓", "名", "会社", "メールアドレス"})
        add(QString::fromUtf8(t));
    menu->addSeparator();
    for (const QString &name : Tag_Opt)
        add(name);
}

void Dlg_Conditional::insert(const QString &text, int caretBack)
{
    insertIntoTextField(ED_Message, text, caretBack);
    ED_Message->setFocus();
}

void Dlg_Conditional::PB_Ok_Action()
{
    const QString statement = ED_Message->toPlainText();
    // A blank or whitespace-only statement leaves the body untouched, as does a body that has been
    // destroyed; either way the dialog is accepted.
    if (!statement.trimmed().isEmpty() && m_body)
        insertIntoTextField(m_body, statement);
    accept();
}

} // namespace qvl
