/*
 * Shared parts of the import dialogs. ImportMappingTable takes over its own internal drag so that
 * a drop swaps two rows through the caller's exchange callback. ImportPresetMenu runs a preset
 * combo box and an update button over a Store of callbacks: fill rebuilds the list, and choose
 * sends the picked entry to load, save or remove. Every path that changes stored presets saves the
 * preferences and disables the update button. askImportPresetName and askYesNo are the dialogs
 * used when a Questions slot holds no function.
 */
#include "ui/ImportDialogParts.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "lists/ImportPresets.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace qvl {

ImportMappingTable::ImportMappingTable(const char *cls, std::function<void(int, int)> exchange, QWidget *parent)
    : QTableWidget(0, 4, parent)
    , m_cls(cls)
    , m_exchange(std::move(exchange))
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ImportMappingTable::dropEvent(QDropEvent *event)
{
    const int from = currentRow();
    const int to = rowAt(event->position().toPoint().y());
    // Marking the drop as ignored but accepted keeps QTableWidget from moving the dragged items
    // itself, so only the exchange callback rearranges rows.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    guarded(eventAt(m_cls, "LB_Import.DragReorderRows"), [&] {
        // A drop below the last row makes rowAt return -1, and with no current row from is -1; in
        // either case nothing is exchanged.
        if (from >= 0 && to >= 0)
            m_exchange(from, to);
    });
}

namespace {

// The data of the pop-up's two commands.
constexpr int kSaveEntry = -2;
// Both are negative, so they cannot clash with preset indices, which are 0 or more. The separator
// has no data, and choose reads that as -1.
constexpr int kRemoveEntry = -3;

} // namespace

ImportPresetMenu::ImportPresetMenu(QWidget *dialog, QComboBox *menu, QPushButton *update, Store store,
                                   Questions questions)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_menu(menu)
    , m_update(update)
    , m_store(std::move(store))
    , m_questions(questions)
{
}

void ImportPresetMenu::fill(int select)
{
    // Blocking signals keeps clear and the refill from emitting index changes to the dialog while
    // the list is rebuilt.
    const QSignalBlocker block(m_menu);
    m_menu->clear();
    for (int i : m_store.live())
        m_menu->addItem(m_store.name(i), i);
    m_menu->insertSeparator(m_menu->count());
    m_menu->addItem(QStringLiteral("現在のプリセットを保存..."), kSaveEntry);
    m_menu->addItem(QStringLiteral("現在のプリセットを取り除く"), kRemoveEntry);
    // Any negative select becomes -1. findData finds the item whose data is that preset index
    // wherever it sits, for example fill(3) shows the entry holding 3. An index not in the list
    // shows nothing.
    m_shown = select >= 0 ? select : -1;
    m_menu->setCurrentIndex(m_shown >= 0 ? m_menu->findData(m_shown) : -1);
}

void ImportPresetMenu::choose(int index)
{
    const QVariant item = m_menu->itemData(index);
    const int data = item.isValid() ? item.toInt() : -1; // invalid: the separator
    if (data == kSaveEntry) {
        // The Questions slot is read at the moment of asking, so the function it points to can be
        // swapped after construction. A null function falls back to the real dialog.
        const QString name =
            *m_questions.askName ? (*m_questions.askName)(m_dialog) : askImportPresetName(m_dialog);
        // When the name is refused, the Save entry would stay selected, so the list is refilled to
        // show the previous preset again.
        if (!save(name))
            fill(m_shown);
        return;
    }
    if (data == kRemoveEntry) {
        remove();
        return;
    }
    // The separator restores the previous selection.
    if (data < 0) {
        fill(m_shown);
        return;
    }
    // The list is refilled before loading, so m_shown already names the new preset. The update
    // button goes off because the dialog now matches that preset.
    fill(data);
    m_store.load(data);
    m_update->setEnabled(false);
}

bool ImportPresetMenu::save(const QString &name)
{
    if (!ImportPresets::nameProblem(name).isEmpty())
        return false;
    const int index = m_store.add(name);
    // The store change is written to the preferences at once.
    Main::instance().Prefs_Save();
    fill(index);
    m_update->setEnabled(false);
    return true;
}

void ImportPresetMenu::update()
{
    if (m_shown < 0)
        return;
    m_store.update(m_shown);
    Main::instance().Prefs_Save();
    m_update->setEnabled(false);
}

bool ImportPresetMenu::remove()
{
    const int index = m_shown;
    if (index < 0) {
        // Remove with no preset shown beeps and resets the list so the Remove command does not
        // stay selected.
        QApplication::beep();
        fill(-1);
        return false;
    }
    const bool ok = *m_questions.confirmDelete
                        ? (*m_questions.confirmDelete)(m_dialog)
                        : askYesNo(m_dialog, QStringLiteral("選択したプリセットを削除しますか？"),
                                   QStringLiteral("OK"), QStringLiteral("キャンセル"));
    // On cancel the preset is kept and the list shows it again in place of the Remove command.
    if (!ok) {
        fill(index);
        return false;
    }
    m_store.remove(index);
    Main::instance().Prefs_Save();
    fill(-1);
    m_update->setEnabled(false);
    return true;
}

void ImportPresetMenu::offerUpdateOnClose()
{
    // The update button being enabled is what marks changes not yet written to the shown preset.
    if (!m_update->isEnabled())
        return;
    const bool yes =
        *m_questions.confirmUpdateOnClose
            ? (*m_questions.confirmUpdateOnClose)(m_dialog)
            : askYesNo(m_dialog, QStringLiteral("終了する前に選択したプリセットの変更内容を更新しますか？"),
                       QStringLiteral("はい"), QStringLiteral("いいえ"));
    if (yes)
        update();
    // The button is disabled whatever the answer, so the question is not asked a second time.
    m_update->setEnabled(false);
}

QString askImportPresetName(QWidget *parent)
{
    QDialog dlg(parent);
    auto *layout = new QVBoxLayout(&dlg);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("氏名 :"), &dlg));
    auto *ED_PresetName = new QLineEdit(&dlg);
    ED_PresetName->setObjectName(QStringLiteral("ED_PresetName"));
    // "|", "&", "/" and "\" would break the stored preset line.
    ED_PresetName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^|&/\\\\]*")), ED_PresetName));
    row->addWidget(ED_PresetName);
    layout->addLayout(row);
    auto *box = new QDialogButtonBox(&dlg);
    box->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    box->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole)->setDefault(true);
    layout->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Cancel gives an empty string. An accepted name is trimmed before it is returned.
    return dlg.exec() == QDialog::Accepted ? ED_PresetName->text().trimmed() : QString();
}

bool askYesNo(QWidget *parent, const QString &text, const QString &yes, const QString &no)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::NoButton, parent);
    QPushButton *y = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    box.exec();
    // Any way of closing other than the yes button counts as no.
    return box.clickedButton() == y;
}

} // namespace qvl
