#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTableWidget>

#include <functional>

class QComboBox;
class QPushButton;

namespace qvl {

// The mapping list of the import dialogs: four columns, whole rows, and a
// row dragged onto another exchanges the two (`exchange(from, to)`), guarded
// as the dialog `cls`'s event.
class ImportMappingTable final : public QTableWidget
{
public:
    ImportMappingTable(const char *cls, std::function<void(int, int)> exchange, QWidget *parent);

protected:
    void dropEvent(QDropEvent *event) override;

private:
    const char *m_cls;
    std::function<void(int, int)> m_exchange;
};

// The preset pop-up of the import dialogs and their "更新" button. The
// pop-up lists the stored presets by name, each with its index as the item's
// data, a separator, then "save" and "remove"; this keeps the preset it shows
// and walks every choice made in it. The dialog gives the store of its kind
// of presets and its questions, which tests replace.
class ImportPresetMenu final : public QObject
{
public:
    struct Store
    {
        std::function<QList<int>()> live;
        std::function<QString(int)> name;
        // The dialog's settings as a new preset of that name; its index.
        std::function<int(const QString &)> add;
        std::function<void(int)> update;
        std::function<void(int)> remove;
        // The preset's settings into the dialog.
        std::function<void(int)> load;
    };
    // The dialog's replaceable questions, read when asked; a null one is
    // put to the user.
    struct Questions
    {
        QString (*const *askName)(QWidget *);
        bool (*const *confirmDelete)(QWidget *);
        bool (*const *confirmUpdateOnClose)(QWidget *);
    };

    ImportPresetMenu(QWidget *dialog, QComboBox *menu, QPushButton *update, Store store, Questions questions);

    // Lists the presets again and shows `select` (-1: none).
    void fill(int select);
    // The preset the pop-up shows, -1 none.
    [[nodiscard]] int shown() const { return m_shown; }

    // Entry `index` of the pop-up chosen.
    void choose(int index);
    // The current settings as a new preset; false for a name a preset
    // cannot have.
    bool save(const QString &name);
    // "更新": the shown preset takes the current settings.
    void update();
    // The shown preset removed once confirmed; false when it was not.
    bool remove();
    // Closing with changes not yet in the shown preset: asks whether to
    // write them there first.
    void offerUpdateOnClose();

private:
    QWidget *m_dialog;
    QComboBox *m_menu;
    QPushButton *m_update;
    Store m_store;
    Questions m_questions;
    int m_shown = -1;
};

// Asks for the name of a new import preset; empty when cancelled.
QString askImportPresetName(QWidget *parent);

// A question with two answers after a beep; true for `yes`.
bool askYesNo(QWidget *parent, const QString &text, const QString &yes, const QString &no);

} // namespace qvl
