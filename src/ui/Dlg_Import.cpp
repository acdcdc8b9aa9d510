/*
 * Sets up the import of a delimited text file. The dialog previews one record at a time and lets
 * the user map each field to a destination, tick the fields to import, and pick the delimiter, the
 * encoding or a saved preset. Only the first kPreviewBytes of the file are read. loadPreview()
 * decodes those bytes into lines, readRecords() turns the lines into records, and showRecord()
 * rebuilds the table from the current record and the ImportMapping. ImportGuess supplies the
 * delimiter and header guesses, and ImportPresetMenu handles presets through callbacks onto
 * Preferences. Import stores the importation order and accepts; any other close clears that order.
 */
#include "ui/Dlg_Import.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Preferences.h"
#include "lists/DelimitedText.h"
#include "lists/ImportGuess.h"
#include "lists/ImportPresets.h"
#include "lists/ImportText.h"
#include "ui/ImportDialogParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qvl {

namespace {

// Used as the class part of every event label given to guardedSlot.
const char *const kCls = "Dlg_Import";
// Custom role on the hidden fourth column's items, holding the mapping row's number.
constexpr int kNumberRole = Qt::UserRole + 1;

} // namespace

Dlg_Import::Dlg_Import(const QString &file, const std::array<QString, 20> &tagNames, Preferences &prefs,
                       QWidget *parent)
    : QDialog(parent), m_file(file), m_mapping(tagNames), m_prefs(prefs)
{
    setWindowTitle(QFileInfo(file).fileName());
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    Popup_ImportPresets = new QComboBox(this);
    PB_Update = new QPushButton(QStringLiteral("更新"), this);
    PB_Update->setEnabled(false);
    // Snapshot of the current settings for saving or updating a preset. It reads combo boxes that
    // are created further down, so it may only be called after the constructor has finished.
    const auto current = [this]() -> ImportPresets::Value {
        return {m_mapping.importationOrder(), Popup_Encoding->currentIndex(),
                Popup_FieldDelimiter->currentIndex()};
    };
    // Each callback builds an ImportPresets over m_prefs when it is called, and loadPreset is the
    // callback that applies a choice. The last group holds the prompts for a preset name, for
    // deletion and for updating on close.
    m_presetMenu = new ImportPresetMenu(
        this, Popup_ImportPresets, PB_Update,
        {[this] { return ImportPresets(m_prefs).live(); },
         [this](int i) { return ImportPresets(m_prefs).name(i); },
         [this, current](const QString &name) { return ImportPresets(m_prefs).add(name, current()); },
         [this, current](int i) { ImportPresets(m_prefs).update(i, current()); },
         [this](int i) { ImportPresets(m_prefs).remove(i); }, [this](int i) { loadPreset(i); }},
        {&askPresetName, &confirmDeletePreset, &confirmUpdateOnClose});
    Popup_FieldDelimiter = new QComboBox(this);
    Popup_FieldDelimiter->addItems(ImportMapping::delimiterMenu());
    Popup_Encoding = new QComboBox(this);
    Popup_Encoding->addItems(ImportMapping::encodingMenu());
    ST_EncodingUsed = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("プリセットをインポート："), this), 0, 0);
    grid->addWidget(Popup_ImportPresets, 0, 1);
    grid->addWidget(PB_Update, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("フィールド区切り文字："), this), 1, 0);
    grid->addWidget(Popup_FieldDelimiter, 1, 1);
    CK_FirstRowHeader = new QCheckBox(QStringLiteral("1 行目は見出し"), this);
    CK_FirstRowHeader->setToolTip(QStringLiteral("1 行目に列の名前（姓・名・メールアドレスなど）が書かれているときはオンにします。"
                                                 "その行は取り込まれず、名前の合う項目へ自動的に割り当てられます。"));
    grid->addWidget(CK_FirstRowHeader, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("テキストエンコーディング："), this), 2, 0);
    grid->addWidget(Popup_Encoding, 2, 1);
    grid->addWidget(ST_EncodingUsed, 2, 2);
    layout->addLayout(grid);

    auto *browse = new QHBoxLayout;
    backButton = new QPushButton(QStringLiteral("◀"), this);
    forwardButton = new QPushButton(QStringLiteral("▶"), this);
    CurrentStep = new QLabel(this);
    browse->addWidget(backButton);
    browse->addWidget(CurrentStep);
    browse->addWidget(forwardButton);
    browse->addStretch();
    layout->addLayout(browse);

    LB_Import = new ImportMappingTable(
        kCls, [this](int from, int to) { exchangeRows(from, to); }, this);
    LB_Import->setHorizontalHeaderLabels({QStringLiteral("選択したファイルから記録"), QStringLiteral("インポート"),
                                          QStringLiteral("目的フィールド"), QString()});
    LB_Import->setColumnWidth(0, 200);
    LB_Import->setColumnWidth(1, 50);
    LB_Import->setColumnWidth(2, 200);
    // The hidden column holds each mapping row's number, both as text and under kNumberRole.
    LB_Import->setColumnHidden(3, true);
    layout->addWidget(LB_Import);

    auto *buttons = new QHBoxLayout;
    auto *up = new QPushButton(QStringLiteral("▲"), this);
    auto *down = new QPushButton(QStringLiteral("▼"), this);
    auto *defaults = new QPushButton(QStringLiteral("デファルト設定に戻す"), this);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    auto *import = new QPushButton(QStringLiteral("インポート"), this);
    import->setDefault(true);
    for (QPushButton *b : {up, down, defaults})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(import);
    layout->addLayout(buttons);

    const auto handler = [](const char *name, auto body) {
        return guardedSlot(eventAt(kCls, name), std::move(body));
    };
    connect(up, &QPushButton::clicked, this, handler("PB_Up.Action", [this] { moveUp(); }));
    connect(down, &QPushButton::clicked, this, handler("PB_Down.Action", [this] { moveDown(); }));
    connect(defaults, &QPushButton::clicked, this,
            handler("PB_Defaults.Action", [this] { restoreDefaults(); }));
    connect(cancel, &QPushButton::clicked, this, handler("PB_Cancel.Action", [this] { cancelClicked(); }));
    connect(import, &QPushButton::clicked, this, handler("PB_Import.Action", [this] { importClicked(); }));
    connect(backButton, &QPushButton::clicked, this, handler("backButton.Action", [this] { goBack(); }));
    connect(forwardButton, &QPushButton::clicked, this,
            handler("forwardButton.Action", [this] { goForward(); }));
    connect(PB_Update, &QPushButton::clicked, this, handler("PB_Update.Action", [this] { updatePreset(); }));
    // A new delimiter changes the records, so the records and the header guess are redone before
    // the table is refilled.
    connect(Popup_FieldDelimiter, &QComboBox::currentIndexChanged, this,
            handler("Popup_FieldDelimiter.Change", [this] {
                readRecords();
                // Other fields: the column names are read again.
                guessHeader();
                showRecord();
                settingsChanged();
            }));
    connect(CK_FirstRowHeader, &QCheckBox::toggled, this,
            handler("CK_FirstRowHeader.Action", [this] { headerToggled(); }));
    connect(Popup_Encoding, &QComboBox::currentIndexChanged, this, handler("Popup_Encoding.Change", [this] {
                loadPreview();
                settingsChanged();
            }));
    connect(Popup_ImportPresets, &QComboBox::activated, this,
            handler("Popup_ImportPresets.Change", [this](int index) { choosePreset(index); }));
    connect(LB_Import, &QTableWidget::itemChanged, this,
            handler("LB_Import.CellAction", [this](QTableWidgetItem *item) {
                // m_filling ignores the itemChanged signals fired while showRecord() builds the
                // items. Only the import column (column 1) changes the mapping.
                if (m_filling || item->column() != 1)
                    return;
                m_mapping.setChecked(item->row(), item->checkState() == Qt::Checked);
                settingsChanged();
            }));

    // A file that cannot be opened leaves m_bytes empty, so the preview is blank.
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        m_bytes = f.read(kPreviewBytes);
    // -1 shows no preset at first, so settingsChanged() keeps Update disabled.
    m_presetMenu->fill(-1);
    // loadPreview() runs first so that m_lines exists for the delimiter guess in guessFromFile().
    loadPreview();
    guessFromFile();
    resize(560, 560);
}

bool Dlg_Import::firstRowIsHeader() const
{
    return CK_FirstRowHeader->isChecked();
}

QStringList Dlg_Import::fieldsOfRecord(qsizetype record) const
{
    if (record < 0 || record >= m_records.size())
        return {};
    const QString delimiter = Delimiter();
    // In comma mode a record is split on tabs, the same way currentFields() splits it; any other
    // delimiter splits on itself.
    return m_records.at(record).split(delimiter == QLatin1String(",") ? QStringLiteral("\t") : delimiter);
}

int Dlg_Import::firstDataRecord() const
{
    // Record 1 is used only when the box is ticked and a second record exists. For example, a
    // one-line file with the box ticked still previews record 0.
    return firstRowIsHeader() && m_records.size() > 1 ? 1 : 0;
}

void Dlg_Import::guessFromFile()
{
    {
        const QSignalBlocker block(Popup_FieldDelimiter);
        // Blocked so the guess does not fire the delimiter slot; the steps that slot would run
        // follow here.
        Popup_FieldDelimiter->setCurrentIndex(ImportGuess::delimiterIndex(m_file, m_lines));
    }
    readRecords();
    guessHeader();
    showRecord();
}

void Dlg_Import::guessHeader()
{
    // The guess compares the first two records with the tag names.
    const bool header = ImportGuess::looksLikeHeader(fieldsOfRecord(0), fieldsOfRecord(1), m_mapping.tagNames());
    {
        const QSignalBlocker block(CK_FirstRowHeader);
        CK_FirstRowHeader->setChecked(header);
    }
    // Only a detected header assigns destinations by name. When no header is found, the existing
    // mapping is kept.
    if (header)
        m_mapping.applyDestinations(ImportGuess::destinationsFor(fieldsOfRecord(0), m_mapping.tagNames()));
    // Moves the preview past the header row, but never moves it back.
    m_record = std::max(m_record, firstDataRecord());
}

void Dlg_Import::headerToggled()
{
    // Turning the box off keeps the destinations and the current record; showRecord() then lets
    // Back reach record 0 again.
    if (firstRowIsHeader()) {
        m_mapping.applyDestinations(ImportGuess::destinationsFor(fieldsOfRecord(0), m_mapping.tagNames()));
        m_record = std::max(m_record, firstDataRecord());
        settingsChanged();
    }
    showRecord();
}

QString Dlg_Import::Delimiter() const
{
    return ImportMapping::delimiterFor(Popup_FieldDelimiter->currentIndex());
}

QByteArray Dlg_Import::Importation_Encoding() const
{
    return ImportMapping::encodingFor(Popup_Encoding->currentIndex());
}

void Dlg_Import::loadPreview()
{
    QByteArray enc = Importation_Encoding();
    // A nonzero choice with an empty encoding name means no converter is available, so the choice
    // is reset to the first entry without firing its slot.
    if (Popup_Encoding->currentIndex() > 0 && enc.isEmpty()) {
        // A set without a converter here: back to "なし".
        QApplication::beep();
        const QSignalBlocker block(Popup_Encoding);
        Popup_Encoding->setCurrentIndex(0);
    }
    const ImportText::Lines read = ImportText::decode(m_bytes, enc);
    m_lines = read.lines;
    readRecords();
    // With the first entry selected, the encoding the decoder actually used is shown in
    // parentheses.
    ST_EncodingUsed->setText(Popup_Encoding->currentIndex() == 0
                                 ? QStringLiteral("(%1)").arg(QString::fromLatin1(read.encoding))
                                 : QString());
    // For example, with 10 records and m_record at 12 the preview moves to 9; with no records it
    // moves to 0.
    m_record = std::clamp(m_record, 0, std::max(0, int(m_records.size()) - 1));
    showRecord();
}

void Dlg_Import::readRecords()
{
    if (Delimiter() == QLatin1String(",")) {
        // Comma records may span lines (quoted line breaks): the same reader
        // as the import, so the preview shows the records it will add.
        m_records.clear();
        // The reader is given all the lines and returns one record per call until the lines run
        // out.
        DelimitedText::CsvRecords records(m_lines);
        while (!records.atEnd())
            m_records << records.next();
    } else {
        m_records = m_lines;
    }
    m_record = std::clamp(m_record, 0, std::max(0, int(m_records.size()) - 1));
}

QStringList Dlg_Import::currentFields() const
{
    // With no records, or a position past the end, the result is empty, and the table shows blank
    // values.
    if (m_records.isEmpty() || m_record >= m_records.size())
        return {};
    const QString &record = m_records.at(m_record);
    const QString delimiter = Delimiter();
    if (delimiter == QLatin1String(","))
        return record.split(u'\t');
    return record.split(delimiter);
}

void Dlg_Import::showRecord()
{
    const QStringList fields = currentFields();
    // The mapping grows to at least as many rows as the record has fields. fields.value(r) gives
    // an empty string for mapping rows beyond the end of the record.
    m_mapping.ensureRows(int(fields.size()));
    // Set while the items are replaced, so that the itemChanged handler ignores them.
    m_filling = true;
    LB_Import->setRowCount(m_mapping.size());
    for (int r = 0; r < m_mapping.size(); ++r) {
        const ImportMapping::Row &row = m_mapping.rows().at(r);
        auto *value = new QTableWidgetItem(fields.value(r));
        // Value and destination cells are read-only but can be dragged and dropped.
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
        check->setTextAlignment(Qt::AlignCenter);
        auto *dest = new QTableWidgetItem(row.destination);
        dest->setFlags(value->flags());
        QFont font = dest->font();
        // Rows marked extra show their destination in bold.
        font.setBold(row.extra);
        dest->setFont(font);
        auto *number = new QTableWidgetItem(QString::number(row.number));
        number->setData(kNumberRole, row.number);
        LB_Import->setItem(r, 0, value);
        LB_Import->setItem(r, 1, check);
        LB_Import->setItem(r, 2, dest);
        LB_Import->setItem(r, 3, number);
    }
    m_filling = false;
    CurrentStep->setText(QString::number(m_record + 1));
    // Back stops at the first data record, so a header row is never previewed as data.
    backButton->setEnabled(m_record > firstDataRecord());
    // Forward is disabled on the last record; with no records it is disabled too.
    forwardButton->setEnabled(m_record + 1 < m_records.size());
}

void Dlg_Import::exchangeRows(int from, int to)
{
    m_mapping.exchange(from, to);
    showRecord();
    // The moved row stays selected at its new place after the table is rebuilt.
    LB_Import->selectRow(to);
    settingsChanged();
}

void Dlg_Import::moveUp()
{
    const int row = LB_Import->currentRow();
    // The new row is returned. When it equals the old row nothing moved, and Update keeps its
    // state.
    const int to = m_mapping.moveUp(row);
    showRecord();
    LB_Import->selectRow(to);
    if (to != row)
        settingsChanged();
}

void Dlg_Import::moveDown()
{
    const int row = LB_Import->currentRow();
    const int to = m_mapping.moveDown(row);
    showRecord();
    LB_Import->selectRow(to);
    if (to != row)
        settingsChanged();
}

void Dlg_Import::goForward()
{
    if (m_record + 1 < m_records.size())
        ++m_record;
    showRecord();
}

void Dlg_Import::goBack()
{
    if (m_record > firstDataRecord())
        --m_record;
    showRecord();
}

void Dlg_Import::restoreDefaults()
{
    m_mapping.reset();
    // Back to the first record, because the mapping and the guesses start over.
    m_record = 0;
    {
        // Blocked so these resets do not run their slots; the reload below does that work once.
        const QSignalBlocker a(Popup_FieldDelimiter), b(Popup_Encoding);
        Popup_FieldDelimiter->setCurrentIndex(0);
        Popup_Encoding->setCurrentIndex(0);
    }
    m_presetMenu->fill(-1);
    PB_Update->setEnabled(false);
    // The file is decoded again with the default encoding, then the delimiter and header are
    // guessed anew.
    loadPreview();
    guessFromFile();
}

void Dlg_Import::importClicked()
{
    // The order is taken at the moment Import is pressed, for the caller to read after the dialog
    // closes.
    m_order = m_mapping.importationOrder();
    accept();
}

void Dlg_Import::cancelClicked()
{
    m_order.clear();
    reject();
}

void Dlg_Import::done(int result)
{
    // OK, Cancel, Escape and the close box all end here, so the preset menu can offer to save a
    // changed preset before the dialog goes.
    guarded(eventAt(kCls, "CancelClose"), [&] { m_presetMenu->offerUpdateOnClose(); });
    // The order is also cleared for a close that bypasses cancelClicked(), such as Escape.
    if (result != QDialog::Accepted)
        m_order.clear();
    QDialog::done(result);
}

int Dlg_Import::chosenPreset() const
{
    return m_presetMenu->shown();
}

void Dlg_Import::settingsChanged()
{
    // Update is enabled only while a preset is shown and a setting has changed since then.
    PB_Update->setEnabled(chosenPreset() >= 0);
}

void Dlg_Import::loadPreset(int index)
{
    const ImportPresets::Value v = ImportPresets(m_prefs).value(index);
    {
        const QSignalBlocker a(Popup_FieldDelimiter), b(Popup_Encoding);
        // Clamped so a stored index outside the menu picks the nearest entry instead of none.
        Popup_FieldDelimiter->setCurrentIndex(std::clamp(v.delimiter, 0, Popup_FieldDelimiter->count() - 1));
        Popup_Encoding->setCurrentIndex(std::clamp(v.encoding, 0, Popup_Encoding->count() - 1));
    }
    m_mapping.applyOrder(v.order);
    // This decodes with the preset's encoding, rereads the records with its delimiter and
    // refreshes the table. The header guess is not run again.
    loadPreview();
}

void Dlg_Import::choosePreset(int index)
{
    m_presetMenu->choose(index);
}

bool Dlg_Import::savePreset(const QString &name)
{
    return m_presetMenu->save(name);
}

void Dlg_Import::updatePreset()
{
    m_presetMenu->update();
}

bool Dlg_Import::removePreset()
{
    return m_presetMenu->remove();
}

} // namespace qvl
