/*
 * Builds a group chooser over a ContactsStore. LoadGroups lists "すべて" and then the store's groups
 * sorted by name, and each item carries an index as its data. The buttons turn the choice into
 * Transfer_Int_Data and Transfer_Bool_Data before closing. The combo's item data also decides
 * whether PB_Ok is enabled, so only items that carry data can be imported.
 */
#include "ui/Dlg_ImportAddressBook.h"

#include "app/ErrorLog.h"
#include "platform/ContactsStore.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qvl {

namespace {
const char *const kCls = "Dlg_ImportAddressBook";
}

Dlg_ImportAddressBook::Dlg_ImportAddressBook(const ContactsStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("Dlg_ImportAddressBook"));
    setWindowTitle(store.description());
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("グループ:"), this));
    PopupMenu1 = new QComboBox(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    row->addWidget(PopupMenu1, 1);
    layout->addLayout(row);
    CK_AllAddresses = new QCheckBox(QStringLiteral("1接続あたり1つのe-mailアドレス"), this);
    CK_AllAddresses->setObjectName(QStringLiteral("CK_AllAddresses"));
    layout->addWidget(CK_AllAddresses);
    auto *buttons = new QHBoxLayout;
    PB_Cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    PB_Cancel->setObjectName(QStringLiteral("PB_Cancel"));
    PB_Ok = new QPushButton(QStringLiteral("インポート"), this);
    PB_Ok->setObjectName(QStringLiteral("PB_Ok"));
    PB_Ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(PB_Cancel);
    buttons->addWidget(PB_Ok);
    layout->addLayout(buttons);

    connect(PopupMenu1, &QComboBox::currentIndexChanged, this,
            guardedSlot(eventAt(kCls, "PopupMenu1.Change"), [this] {
                // Separator items carry no data, so landing on one disables import. "すべて" carries
                // -1, which is valid data, so it keeps import enabled.
                PB_Ok->setEnabled(PopupMenu1->currentIndex() >= 0 && PopupMenu1->currentData().isValid());
            }));
    connect(PB_Ok, &QPushButton::clicked, this, guardedSlot(eventAt(kCls, "PB_Ok.Action"), [this] {
                // The data is -1 for "すべて" and the store index for a group, so a group's store
                // index survives the sort by name.
                Transfer_Int_Data = PopupMenu1->currentData().toInt();
                Transfer_Bool_Data = CK_AllAddresses->isChecked();
                accept();
            }));
    connect(PB_Cancel, &QPushButton::clicked, this, guardedSlot(eventAt(kCls, "PB_Cancel.Action"), [this] {
                Transfer_Int_Data = -2;
                reject();
            }));
    LoadGroups();
}

void Dlg_ImportAddressBook::LoadGroups()
{
    struct Entry
    {
        QString name;
        int index;
    };
    QList<Entry> entries;
    const QList<ContactGroup> &groups = m_store.groups();
    for (int i = 0; i < groups.size(); ++i)
        entries.append({groups.at(i).name, i});
    // Sorted by name, then by store order, as "name TAB index" texts sort.
    QCollator collator;
    // A stable sort keeps equal names in store order: groups "B", "A", "B" at indexes 0, 1, 2 come
    // out as A(1), B(0), B(2).
    std::stable_sort(entries.begin(), entries.end(), [&collator](const Entry &a, const Entry &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    PopupMenu1->clear();
    PopupMenu1->addItem(QStringLiteral("すべて"), -1);
    // With no groups there is no separator, and the list holds only "すべて".
    if (!entries.isEmpty())
        PopupMenu1->insertSeparator(PopupMenu1->count());
    for (const Entry &e : entries)
        PopupMenu1->addItem(e.name, e.index);
    // Index 0 is "すべて", so every fill starts on all contacts.
    PopupMenu1->setCurrentIndex(0);
    PB_Ok->setEnabled(true);
}

} // namespace qvl
