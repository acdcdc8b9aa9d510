/*
 * Sets up and runs an import of rows from a MySQL or PostgreSQL query into the document: server
 * fields, the query, a column count, the column-to-field mapping and presets. m_mapping holds the
 * mapping, and showMapping redraws LB_Import from it. m_filling is raised while code fills the
 * widgets, so their change signals neither rebuild the mapping nor enable PB_Update. Presets go
 * through ImportPresetMenu with callbacks onto RemotePresets. Remote_Import runs RemoteImport
 * synchronously behind an application-wide event filter, and while it runs, m_importing turns
 * closing into a cancel and blocks a second import.
 */
#include "ui/Dlg_Import_Remote.h"

#include "app/ErrorLog.h"
#include "app/Main.h"
#include "app/Preferences.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/ImportPresets.h"
#include "lists/RemoteImport.h"
#include "ui/CancelKey.h"
#include "ui/Dlg_FileProgress.h"
#include "ui/ImportDialogParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qvl {

namespace {

const char *const kCls = "Dlg_Import_Remote";

// Buttons as wide as their caption plus 40 pixels.
void fitToCaption(QPushButton *b)
{
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 40);
}

} // namespace

QString Dlg_Import_Remote::defaultQuery()
{
    return QStringLiteral("SELECT myField1, myField2\nFROM myTable\nWHERE myCondition");
}

QString Dlg_Import_Remote::defaultPort(int serverType)
{
    // Index 1 of Popup_ServerType is postgreSQL; any other index gets the MySQL port.
    return serverType == 1 ? QStringLiteral("5432") : QStringLiteral("3306");
}

Dlg_Import_Remote::Dlg_Import_Remote(MailingDocument &document, Preferences &prefs, PasswordVault &vault,
                                     ListActivity *activity, QWidget *parent)
    : QDialog(parent)
    , m_doc(document)
    , m_prefs(prefs)
    , m_vault(vault)
    , m_activity(activity)
    , m_mapping(document.tagNames())
{
    setObjectName(QStringLiteral("Dlg_Import_Remote"));
    setWindowTitle(QStringLiteral("リモートデータベースをインポート"));
    auto *layout = new QVBoxLayout(this);

    auto *presets = new QHBoxLayout;
    Popup_ImportPresets = new QComboBox(this);
    Popup_ImportPresets->setObjectName(QStringLiteral("Popup_ImportPresets"));
    PB_Update = new QPushButton(QStringLiteral("更新"), this);
    PB_Update->setObjectName(QStringLiteral("PB_Update"));
    fitToCaption(PB_Update);
    // The add and update callbacks call GetImportationOrder first, so the preset stores the
    // mapping as it is shown and not an older m_order.
    m_presetMenu = new ImportPresetMenu(
        this, Popup_ImportPresets, PB_Update,
        {[this] { return RemotePresets(m_prefs, m_vault).live(); },
         [this](int i) { return RemotePresets(m_prefs, m_vault).name(i); },
         [this](const QString &name) {
             GetImportationOrder();
             return RemotePresets(m_prefs, m_vault).add(name, m_order, settings());
         },
         [this](int i) {
             GetImportationOrder();
             RemotePresets(m_prefs, m_vault).update(i, m_order, settings());
         },
         [this](int i) { RemotePresets(m_prefs, m_vault).remove(i); }, [this](int i) { Preset_Populate(i); }},
        {&askPresetName, &confirmDeletePreset, &confirmUpdateOnClose});
    presets->addWidget(new QLabel(QStringLiteral("プリセットをインポート："), this));
    presets->addWidget(Popup_ImportPresets, 1);
    presets->addWidget(PB_Update);
    layout->addLayout(presets);

    auto *server = new QGroupBox(QStringLiteral("サーバー"), this);
    auto *grid = new QGridLayout(server);
    // Accepts only digits, empty text included; an empty port or column count reads as 0 through
    // toInt.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    Popup_ServerType = new QComboBox(server);
    Popup_ServerType->setObjectName(QStringLiteral("Popup_ServerType"));
    Popup_ServerType->addItems({QStringLiteral("mySQL"), QStringLiteral("postgreSQL")});
    ED_Host = new QLineEdit(server);
    ED_Host->setObjectName(QStringLiteral("ED_Host"));
    ED_Port = new QLineEdit(QStringLiteral("3306"), server);
    ED_Port->setObjectName(QStringLiteral("ED_Port"));
    ED_Port->setValidator(new QRegularExpressionValidator(digits, ED_Port));
    ED_AccountID = new QLineEdit(server);
    ED_AccountID->setObjectName(QStringLiteral("ED_AccountID"));
    ED_Password = new QLineEdit(server);
    ED_Password->setObjectName(QStringLiteral("ED_Password"));
    ED_Password->setEchoMode(QLineEdit::Password);
    ED_Table = new QLineEdit(server);
    ED_Table->setObjectName(QStringLiteral("ED_Table"));
    grid->addWidget(new QLabel(QStringLiteral("種類："), server), 0, 0);
    grid->addWidget(Popup_ServerType, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("ホスト："), server), 1, 0);
    grid->addWidget(ED_Host, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("ポート："), server), 1, 2);
    grid->addWidget(ED_Port, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("アカウントID :"), server), 2, 0);
    grid->addWidget(ED_AccountID, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("パスワード :"), server), 2, 2);
    grid->addWidget(ED_Password, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("データベース："), server), 3, 0);
    grid->addWidget(ED_Table, 3, 1);
    layout->addWidget(server);

    auto *sql = new QGroupBox(QStringLiteral("SQLクエリー"), this);
    auto *sqlLayout = new QGridLayout(sql);
    ED_Query = new QPlainTextEdit(defaultQuery(), sql);
    ED_Query->setObjectName(QStringLiteral("ED_Query"));
    QFont mono(QStringLiteral("Monaco"));
    mono.setStyleHint(QFont::Monospace);
    // Falls back to the system fixed-pitch font when Monaco is not installed.
    if (!QFontDatabase::hasFamily(mono.family()))
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ED_Query->setFont(mono);
    // Tall enough for five lines of the chosen font plus 12 pixels of frame.
    ED_Query->setFixedHeight(ED_Query->fontMetrics().lineSpacing() * 5 + 12);
    ED_Columns = new QLineEdit(QStringLiteral("2"), sql);
    ED_Columns->setObjectName(QStringLiteral("ED_Columns"));
    ED_Columns->setValidator(new QRegularExpressionValidator(digits, ED_Columns));
    ED_Columns->setMaximumWidth(60);
    LittleArrowsUp = new QToolButton(sql);
    LittleArrowsUp->setObjectName(QStringLiteral("LittleArrows1Up"));
    LittleArrowsUp->setArrowType(Qt::UpArrow);
    LittleArrowsDown = new QToolButton(sql);
    LittleArrowsDown->setObjectName(QStringLiteral("LittleArrows1Down"));
    LittleArrowsDown->setArrowType(Qt::DownArrow);
    LB_Import = new ImportMappingTable(
        kCls, [this](int from, int to) { exchangeRows(from, to); }, sql);
    LB_Import->setObjectName(QStringLiteral("LB_Import"));
    LB_Import->setHorizontalHeaderLabels({QStringLiteral("選択したファイルから記録"),
                                          QStringLiteral("インポート"), QStringLiteral("目的フィールド"),
                                          QString()});
    LB_Import->setColumnWidth(0, 187);
    LB_Import->setColumnWidth(1, 46);
    LB_Import->setColumnWidth(2, 187);
    // Column 3 holds each row's number and stays hidden.
    LB_Import->setColumnHidden(3, true);
    auto *up = new QPushButton(QStringLiteral("▲"), sql);
    up->setObjectName(QStringLiteral("PB_Up"));
    auto *down = new QPushButton(QStringLiteral("▼"), sql);
    down->setObjectName(QStringLiteral("PB_Down"));
    Popup_Encoding = new QComboBox(sql);
    Popup_Encoding->setObjectName(QStringLiteral("Popup_Encoding"));
    CK_CheckForDuplicates = new QCheckBox(QStringLiteral("複写のチェック"), sql);
    CK_CheckForDuplicates->setObjectName(QStringLiteral("CK_CheckForDuplicates"));
    sqlLayout->addWidget(new QLabel(QStringLiteral("質問："), sql), 0, 0, Qt::AlignTop);
    sqlLayout->addWidget(ED_Query, 0, 1, 1, 4);
    sqlLayout->addWidget(new QLabel(QStringLiteral("欄："), sql), 1, 0);
    auto *columns = new QHBoxLayout;
    columns->addWidget(ED_Columns);
    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(LittleArrowsUp);
    arrows->addWidget(LittleArrowsDown);
    columns->addLayout(arrows);
    columns->addStretch();
    sqlLayout->addLayout(columns, 1, 1, 1, 4);
    sqlLayout->addWidget(new QLabel(QStringLiteral("フィールド："), sql), 2, 0, Qt::AlignTop);
    sqlLayout->addWidget(LB_Import, 2, 1, 1, 3);
    auto *moves = new QVBoxLayout;
    moves->addWidget(up);
    moves->addWidget(down);
    moves->addStretch();
    sqlLayout->addLayout(moves, 2, 4);
    sqlLayout->addWidget(new QLabel(QStringLiteral("テキストエンコーディング："), sql), 3, 0, 1, 2);
    sqlLayout->addWidget(Popup_Encoding, 3, 2, 1, 2);
    sqlLayout->addWidget(CK_CheckForDuplicates, 4, 1, 1, 3);
    layout->addWidget(sql, 1);

    auto *buttons = new QHBoxLayout;
    PushButton1 = new QPushButton(QStringLiteral("デファルト設定に戻す"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    fitToCaption(PushButton1);
    PB_Cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    PB_Cancel->setObjectName(QStringLiteral("PB_Cancel"));
    PB_Import = new QPushButton(QStringLiteral("インポート"), this);
    PB_Import->setObjectName(QStringLiteral("PB_Import"));
    PB_Import->setDefault(true);
    buttons->addWidget(PushButton1);
    buttons->addStretch();
    buttons->addWidget(PB_Cancel);
    buttons->addWidget(PB_Import);
    layout->addLayout(buttons);

    const auto handler = [](const char *name, auto body) {
        return guardedSlot(eventAt(kCls, name), std::move(body));
    };
    // Every user edit marks the settings as changed, except while m_filling shows that code is
    // filling the widgets.
    const auto changed = [this] {
        if (!m_filling)
            Preset_UnableUpdateBtn(true);
    };
    connect(up, &QPushButton::clicked, this, handler("PB_Up.Action", [this] { moveUp(); }));
    connect(down, &QPushButton::clicked, this, handler("PB_Down.Action", [this] { moveDown(); }));
    connect(PushButton1, &QPushButton::clicked, this, handler("PushButton1.Action", [this] {
                Interface_Init();
                // Interface_Init leaves the server kind and the host alone, so the port is reset
                // here to the default for the current kind.
                ED_Port->setText(defaultPort(Popup_ServerType->currentIndex()));
            }));
    connect(PB_Cancel, &QPushButton::clicked, this, handler("PB_Cancel.Action", [this] {
                // An empty m_order is the cancelled answer; done also clears it for any result
                // other than acceptance.
                m_order.clear();
                reject();
            }));
    connect(PB_Import, &QPushButton::clicked, this, handler("PB_Import.Action", [this] { Remote_Import(); }));
    connect(PB_Update, &QPushButton::clicked, this, handler("PB_Update.Action", [this] { Preset_Update(); }));
    connect(Popup_ImportPresets, &QComboBox::activated, this,
            handler("Popup_ImportPresets.Change", [this](int index) { choosePreset(index); }));
    connect(Popup_ServerType, &QComboBox::currentIndexChanged, this,
            handler("Popup_ServerType.Change", [this, changed](int index) {
                // Choosing a kind overwrites the port with that kind's default.
                ED_Port->setText(defaultPort(index));
                changed();
            }));
    connect(Popup_Encoding, &QComboBox::currentIndexChanged, this,
            handler("Popup_Encoding.Change", [this, changed] {
                // Index 0 is "なし"; any other entry must have a converter name from encodingFor.
                if (Popup_Encoding->currentIndex() > 0 &&
                    ImportMapping::encodingFor(Popup_Encoding->currentIndex()).isEmpty()) {
                    // A set without a converter here: back to "なし".
                    QApplication::beep();
                    // Setting index 0 runs this handler again, which passes the check and marks
                    // the change.
                    Popup_Encoding->setCurrentIndex(0);
                }
                changed();
            }));
    connect(CK_CheckForDuplicates, &QCheckBox::toggled, this,
            handler("CK_CheckForDuplicates.Action", changed));
    for (QLineEdit *e : {ED_Host, ED_Port, ED_AccountID, ED_Password, ED_Table})
        connect(e, &QLineEdit::textChanged, this, handler("TextChange", changed));
    connect(ED_Query, &QPlainTextEdit::textChanged, this, handler("ED_Query.TextChange", changed));
    connect(ED_Columns, &QLineEdit::textChanged, this, handler("ED_Columns.TextChange", [this, changed] {
                // While filling, the caller rebuilds the mapping itself, so the row count is not
                // reset from a half-applied text.
                if (m_filling)
                    return;
                SetColumns(ED_Columns->text().toInt());
                changed();
            }));
    connect(LittleArrowsUp, &QToolButton::clicked, this,
            handler("LittleArrows1.Up", [this] { stepColumns(1); }));
    connect(LittleArrowsDown, &QToolButton::clicked, this,
            handler("LittleArrows1.Down", [this] { stepColumns(-1); }));
    connect(LB_Import, &QTableWidget::itemChanged, this,
            handler("LB_Import.CellAction", [this, changed](QTableWidgetItem *item) {
                // Only the check column writes to the mapping; the setItem calls made by
                // showMapping are skipped through m_filling.
                if (m_filling || item->column() != 1)
                    return;
                m_mapping.setChecked(item->row(), item->checkState() == Qt::Checked);
                changed();
            }));
    connect(LB_Import, &QTableWidget::itemSelectionChanged, this, handler("LB_Import.Change", changed));

    Interface_Init();
    resize(600, 720);
}

Dlg_Import_Remote::~Dlg_Import_Remote()
{
    // An object destroyed in the middle of an import must not stay installed as the application's
    // event filter.
    if (m_importing)
        qApp->removeEventFilter(this);
}

void Dlg_Import_Remote::Interface_Init()
{
    // m_filling covers the whole reset, so none of the widget changes below marks the settings
    // changed.
    m_filling = true;
    m_presetMenu->fill(-1);
    PB_Update->setEnabled(false);
    {
        // Blocked so that refilling the menu does not run the encoding handler, with its beep and
        // its change mark.
        const QSignalBlocker block(Popup_Encoding);
        Popup_Encoding->clear();
        Popup_Encoding->addItems(ImportMapping::encodingMenu());
        Popup_Encoding->setCurrentIndex(0);
    }
    // Resets the mapping to its starting rows and redraws it.
    Interface_LoadFieldList();
    m_order.clear();
    // The column count keeps whatever ED_Columns already holds; only the mapping is rebuilt to
    // match it.
    SetColumns(ED_Columns->text().toInt());
    CK_CheckForDuplicates->setChecked(m_prefs.Prefs_Recipients_DupCheck == 1);
    m_filling = false;
}

void Dlg_Import_Remote::Interface_LoadFieldList()
{
    m_mapping.reset();
    showMapping();
}

void Dlg_Import_Remote::showMapping()
{
    // Saves and restores m_filling, so callers that already set it, such as Preset_Populate, still
    // have it set afterwards.
    const bool was = m_filling;
    m_filling = true;
    const int columns = ED_Columns->text().toInt();
    LB_Import->setRowCount(m_mapping.size());
    for (int r = 0; r < m_mapping.size(); ++r) {
        const ImportMapping::Row &row = m_mapping.rows().at(r);
        auto *label =
            new QTableWidgetItem(r < columns ? QStringLiteral("フィールド #%1").arg(r + 1) : QString());
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                        Qt::ItemIsDropEnabled);
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
        check->setTextAlignment(Qt::AlignCenter);
        // The mapping names the address "メールアドレス" elsewhere; this
        // list calls it "Email". Added rows carry no name.
        const QString name = row.extra         ? QString()
                             : row.number == 4 ? QStringLiteral("Email")
                                               : row.destination;
        auto *dest = new QTableWidgetItem(name);
        // The destination cell copies the label's flags, so it too can be dragged and dropped but
        // not edited.
        dest->setFlags(label->flags());
        QFont font = dest->font();
        font.setBold(true);
        dest->setFont(font);
        auto *number = new QTableWidgetItem(QString::number(row.number));
        LB_Import->setItem(r, 0, label);
        LB_Import->setItem(r, 1, check);
        LB_Import->setItem(r, 2, dest);
        LB_Import->setItem(r, 3, number);
    }
    m_filling = was;
}

void Dlg_Import_Remote::SetColumns(int count)
{
    // Rebuilds the rows for the new count before redrawing, so the table follows every accepted
    // ED_Columns edit.
    m_mapping.removeExtraRows();
    m_mapping.ensureRows(count);
    showMapping();
}

void Dlg_Import_Remote::stepColumns(int delta)
{
    const int n = ED_Columns->text().toInt();
    // Up adds one, and down never goes below 1. Empty text reads as 0, so both arrows then give
    // "1". The new text reaches SetColumns through ED_Columns' textChanged handler.
    ED_Columns->setText(QString::number(delta > 0 ? n + 1 : std::max(1, n - 1)));
    ED_Columns->selectAll();
    ED_Columns->setFocus();
}

void Dlg_Import_Remote::GetImportationOrder()
{
    m_order = m_mapping.importationOrder();
}

void Dlg_Import_Remote::SetImportationOrder(const QString &order)
{
    // Positions beyond the last row are left alone.
    const int rows = m_mapping.size();
    // Worked case with 3 rows: "3\t1\t4\t2\t" splits into five parts, the empty last part left by
    // the final tab is dropped, the list is cut to "3", "1", "4", and "3\t1\t4\t" is applied.
    QStringList numbers = order.split(u'\t');
    if (!numbers.isEmpty() && numbers.last().isEmpty())
        numbers.removeLast();
    while (numbers.size() > rows)
        numbers.removeLast();
    QString kept;
    for (const QString &n : numbers)
        kept += n + u'\t';
    m_mapping.applyOrder(kept);
    // ensureRows runs after applyOrder, so the column count is applied to the reordered mapping.
    m_mapping.ensureRows(ED_Columns->text().toInt());
    showMapping();
}

void Dlg_Import_Remote::exchangeRows(int from, int to)
{
    m_mapping.exchange(from, to);
    showMapping();
    // Redrawing resets the selection, so the moved row is selected again at its new place; as a
    // user edit, the move also enables PB_Update.
    LB_Import->selectRow(to);
    Preset_UnableUpdateBtn(true);
}

void Dlg_Import_Remote::moveUp()
{
    const int row = LB_Import->currentRow();
    // moveUp gives back the row's new index, which is used to reselect the row after the redraw.
    const int to = m_mapping.moveUp(row);
    showMapping();
    LB_Import->selectRow(to);
    Preset_UnableUpdateBtn(true);
}

void Dlg_Import_Remote::moveDown()
{
    const int row = LB_Import->currentRow();
    // Mirrors moveUp, reselecting the index that moveDown returns.
    const int to = m_mapping.moveDown(row);
    showMapping();
    LB_Import->selectRow(to);
    Preset_UnableUpdateBtn(true);
}

RemotePresets::Settings Dlg_Import_Remote::settings() const
{
    RemotePresets::Settings s;
    s.host = ED_Host->text();
    s.port = ED_Port->text();
    s.account = ED_AccountID->text();
    s.password = ED_Password->text();
    s.database = ED_Table->text();
    s.columns = ED_Columns->text();
    s.query = ED_Query->toPlainText();
    // The preset keeps the encoding as a menu index, while request turns it into a converter name.
    s.encoding = Popup_Encoding->currentIndex();
    s.duplicateCheck = CK_CheckForDuplicates->isChecked();
    s.serverType = Popup_ServerType->currentIndex();
    return s;
}

RemoteQuery::Request Dlg_Import_Remote::request() const
{
    RemoteQuery::Request r;
    // Index 1 selects PostgreSQL and anything else MySQL, the same split that defaultPort uses.
    r.server =
        Popup_ServerType->currentIndex() == 1 ? RemoteQuery::Server::PostgreSQL : RemoteQuery::Server::MySQL;
    r.host = ED_Host->text();
    // An empty port becomes 0.
    r.port = ED_Port->text().toInt();
    r.user = ED_AccountID->text();
    r.password = ED_Password->text();
    r.database = ED_Table->text();
    r.query = ED_Query->toPlainText();
    r.encoding = ImportMapping::encodingFor(Popup_Encoding->currentIndex());
    return r;
}

bool Dlg_Import_Remote::Remote_Import()
{
    // A click that gets through during a run must not start a second import.
    if (m_importing)
        return false;
    auto *progress = new Dlg_FileProgress(this);
    m_progress = progress;
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->begin(RemoteImport::importingText(), QStringLiteral("IconDocText"), 0);
    // The status label is looked up by object name and may be absent; the progress callback checks
    // for that before each update.
    auto *progressText = progress->findChild<QLabel *>(QStringLiteral("ST_Status"));
    // Refreshes m_order from the mapping as it is shown, before the run reads it.
    GetImportationOrder();

    m_import = std::make_unique<RemoteImport>(m_doc, m_activity);
    // Called with the running count of accepted rows, shown after the importing text in
    // parentheses.
    m_import->progress = [progressText](int accepted) {
        if (progressText)
            progressText->setText(RemoteImport::importingText() + QStringLiteral(" (") +
                                  RecipientTable::formatCount(accepted) + u')');
    };
    // A rejected progress window, for example through its own cancel button, stops the run through
    // cancelImport.
    connect(progress, &QDialog::rejected, this, [this] { cancelImport(); });
    // While the rows come in, the cancel keys stop them and other input
    // waits: a second import, or closing the dialog, would pull the table
    // out from under this one.
    m_importing = true;
    qApp->installEventFilter(this);
    // run returns only when the import ends, so the filter and m_importing cover its whole length.
    const RemoteImport::Result result = m_import->run(request(), m_order, CK_CheckForDuplicates->isChecked());
    qApp->removeEventFilter(this);
    m_importing = false;
    if (m_progress)
        m_progress->close();
    // The importer is dropped before any message box, so cancelImport finds nothing to cancel from
    // then on.
    m_import.reset();

    if (!result.ran()) {
        // A held result ends quietly, with no beep and no message.
        if (result.held)
            return false;
        QApplication::beep();
        // A failed query has its message wrapped by queryErrorText; other failures show the
        // message as it is.
        const QString text = result.outcome == RemoteQuery::Outcome::QueryFailed
                                 ? RemoteImport::queryErrorText(result.message)
                                 : result.message;
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("RemoteImportError"));
        box.exec();
        return false;
    }
    // Success closes the dialog as accepted, so done keeps m_order for the caller.
    accept();
    return true;
}

void Dlg_Import_Remote::cancelImport()
{
    if (m_import)
        m_import->cancel();
}

bool Dlg_Import_Remote::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_importing)
        return QDialog::eventFilter(watched, event);
    // A close aimed at this dialog or at the progress window becomes a cancel and is ignored, so
    // both stay open until run returns; close events for other windows pass.
    if (event->type() == QEvent::Close) {
        if (watched == this || watched == m_progress) {
            cancelImport();
            event->ignore();
            return true;
        }
        return false;
    }
    // The progress window's own cancel button stays live.
    const auto isProgressClick = [&] {
        auto *w = qobject_cast<QWidget *>(watched);
        return w && m_progress && (w == m_progress || m_progress->isAncestorOf(w));
    };
    // Every other event goes to holdInput, which is told to cancel on the cancel keys and to let
    // clicks inside the progress window through.
    return holdInput(event, [this] { cancelImport(); }, isProgressClick);
}

// ---- Presets -----------------------------------------------------------------

void Dlg_Import_Remote::Preset_UnableUpdateBtn(bool mayEnable)
{
    // Needs both a change and a preset on show: with no preset chosen there is nothing to update.
    PB_Update->setEnabled(mayEnable && CurrentListRow() >= 0);
}

void Dlg_Import_Remote::applySettings(const RemotePresets::Settings &s)
{
    ED_Host->setText(s.host);
    ED_AccountID->setText(s.account);
    ED_Password->setText(s.password);
    ED_Table->setText(s.database);
    ED_Columns->setText(s.columns);
    ED_Query->setPlainText(s.query);
    // Stored menu indexes are clamped to the menus as they are now: encoding 9 with five entries
    // selects entry 4.
    Popup_Encoding->setCurrentIndex(std::clamp(s.encoding, 0, Popup_Encoding->count() - 1));
    CK_CheckForDuplicates->setChecked(s.duplicateCheck);
    Popup_ServerType->setCurrentIndex(std::clamp(s.serverType, 0, Popup_ServerType->count() - 1));
    // Last: choosing the server kind sets its default port.
    ED_Port->setText(s.port);
}

void Dlg_Import_Remote::Preset_Populate(int index)
{
    const RemotePresets presets(m_prefs, m_vault);
    const RemotePresets::Settings s = presets.settings(index);
    // m_filling keeps every setText below from rebuilding the mapping or marking the preset as
    // changed.
    m_filling = true;
    applySettings(s);
    m_mapping.reset();
    // The mapping is rebuilt from scratch for the preset's column count before the preset's order
    // is laid over it.
    m_mapping.ensureRows(s.columns.toInt());
    SetImportationOrder(presets.order(index));
    m_filling = false;
    // The fields now match the stored preset, so there is nothing to update.
    PB_Update->setEnabled(false);
}

void Dlg_Import_Remote::choosePreset(int index)
{
    m_presetMenu->choose(index);
}

bool Dlg_Import_Remote::savePreset(const QString &name)
{
    return m_presetMenu->save(name);
}

void Dlg_Import_Remote::Preset_Update()
{
    m_presetMenu->update();
}

bool Dlg_Import_Remote::removePreset()
{
    return m_presetMenu->remove();
}

int Dlg_Import_Remote::CurrentListRow() const
{
    // Preset_UnableUpdateBtn reads any negative value as no preset shown.
    return m_presetMenu->shown();
}

void Dlg_Import_Remote::done(int result)
{
    if (m_importing) {
        // Closing waits for the rows: it stops them first.
        cancelImport();
        return;
    }
    // Before any close, accepted or not, the preset menu gets its chance to offer an update.
    guarded(eventAt(kCls, "CancelClose"), [&] { m_presetMenu->offerUpdateOnClose(); });
    // Any result other than acceptance, including Escape and the window's close button, leaves an
    // empty order.
    if (result != QDialog::Accepted)
        m_order.clear();
    QDialog::done(result);
}

} // namespace qvl
