/*
 * Builds the selection-rule bar over the recipient list: a disclosure button shows or hides a row
 * of rule controls, and a button applies the rule to the document's recipient table.
 * Push_Selector_Action() reads the controls into a SelectionRule and runs it. followHeld() enables
 * the button only when no rule is running here and no run holds the table. The field list is
 * rebuilt whenever the document's tag names change.
 */
#include "ui/SelectorPane.h"

#include "ui/WidgetNames.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/SelectionRule.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace qvl {

namespace {
const char *const kCls = "Dlg_Mail";
}

SelectorPane::SelectorPane(MailingDocument &doc, QWidget *parent)
    : QWidget(parent)
    , m_doc(doc)
{
    setObjectName(QStringLiteral("SelectorPane"));
    m_triangle = named(new QToolButton(this), "DisclosureTriangle2");
    m_triangle->setCheckable(true);
    m_triangle->setArrowType(Qt::RightArrow);
    m_triangle->setAutoRaise(true);
    m_triangle->setText(QStringLiteral("選択ルール"));
    m_triangle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The controls share one widget, so a single setVisible() hides or shows them all.
    m_controls = new QWidget(this);
    m_type = named(new QComboBox(m_controls), "Popup_SelectorType");
    m_type->addItems(SelectionRule::typeCaptions());
    m_name = named(new QComboBox(m_controls), "Popup_SelectorName");
    m_name->setMinimumContentsLength(8);
    m_condition = named(new QComboBox(m_controls), "Popup_SelectorCondition");
    m_condition->addItems(SelectionRule::conditionCaptions());
    m_rule = named(new QLineEdit(m_controls), "ED_SelectorRule");
    m_apply = named(new QPushButton(QStringLiteral("選択"), m_controls), "Push_Selector");
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_type);
    row->addWidget(m_name);
    row->addWidget(m_condition);
    row->addWidget(m_rule, 1);
    row->addWidget(m_apply);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_triangle);
    layout->addWidget(m_controls, 1);
    fillNames();
    // The pane starts closed. This runs before the connections below, so no slot fires.
    Interface_ShowSelectorPane(false);

    connect(m_triangle, &QToolButton::toggled, this,
            guardedSlot(eventAt(kCls, "DisclosureTriangle2.Action"),
                        [this](bool open) { Interface_ShowSelectorPane(open); }));
    connect(m_apply, &QPushButton::clicked, this, guardedSlot(eventAt(kCls, "Push_Selector.Action"), [this] {
                Push_Selector_Action(QApplication::keyboardModifiers());
            }));
    // Return in the rule field takes the same guarded path as a click.
    connect(m_rule, &QLineEdit::returnPressed, m_apply, &QPushButton::click);
    connect(&m_doc, &MailingDocument::tagNamesChanged, this, [this] { fillNames(); });
    connect(&m_doc.LB_AddrList(), &RecipientTable::heldByRunChanged, this, [this] { followHeld(); });
    followHeld();
}

void SelectorPane::fillNames()
{
    // Surname, given name, company, address, then the tags by their names;
    // the choice (or none) stays where it was.
    const int chosen = m_name->currentIndex();
    m_name->clear();
    m_name->addItems({QStringLiteral("姓"), QStringLiteral("名"), QStringLiteral("会社"),
                      QStringLiteral("メールアドレス")});
    for (const QString &tag : m_doc.tagNames())
        m_name->addItem(tag);
    m_name->setCurrentIndex(chosen);
}

void SelectorPane::followHeld()
{
    m_apply->setEnabled(!m_applying && !m_doc.LB_AddrList().isHeldByRun());
}

void SelectorPane::Interface_ShowSelectorPane(bool show)
{
    m_controls->setVisible(show);
    // Blocking the button's signals keeps setChecked() from re-entering through toggled.
    const QSignalBlocker quiet(m_triangle);
    m_triangle->setChecked(show);
    m_triangle->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
}

bool SelectorPane::isPaneShown() const
{
    return m_triangle->isChecked();
}

void SelectorPane::Push_Selector_Action(Qt::KeyboardModifiers modifiers)
{
    // The walk lets the event loop run: a second press waits for it.
    if (m_applying)
        return;
    SelectionRule rule;
    rule.text = m_rule->text();
    // Index 1 of the type list deselects; any other index selects.
    rule.deselect = m_type->currentIndex() == 1;
    // Entries 0 to 3 are the fixed fields; 4 onward are the tags in tagNames() order.
    rule.nameEntry = m_name->currentIndex();
    // An empty condition list gives -1, which is taken as condition 0.
    rule.condition = SelectionRule::Condition(qMax(0, m_condition->currentIndex()));
    // Any of Ctrl, Meta or Shift keeps the existing checks.
    rule.keepChecks = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Disabling the button before the walk means a press while the event loop runs finds it off.
    m_applying = true;
    followHeld();
    (void)rule.apply(m_doc.LB_AddrList(), progress);
    // The button is enabled again after the walk returns, unless a run now holds the table.
    m_applying = false;
    followHeld();
}

} // namespace qvl
