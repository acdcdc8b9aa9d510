#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace qvl {

class ContactsStore;

// Chooses what to import from an address book: all contacts or one group,
// and whether only the first address of each contact is taken. Answers
// through Transfer_Int_Data (-2 cancelled, -1 all contacts, otherwise the
// group's index in the store) and Transfer_Bool_Data.
class Dlg_ImportAddressBook final : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_ImportAddressBook(const ContactsStore &store, QWidget *parent = nullptr);

    QComboBox *PopupMenu1 = nullptr;
    QCheckBox *CK_AllAddresses = nullptr;
    QPushButton *PB_Cancel = nullptr;
    QPushButton *PB_Ok = nullptr;

    int Transfer_Int_Data = -2;
    bool Transfer_Bool_Data = false;

    // Fills PopupMenu1: "すべて", then (when there are groups) a separator
    // and the group names sorted, each carrying its index in the store.
    void LoadGroups();

private:
    const ContactsStore &m_store;
};

} // namespace qvl
