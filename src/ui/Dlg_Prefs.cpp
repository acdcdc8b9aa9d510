/*
 * The preferences dialog: it builds four tab pages of controls, fills them from `m_main.prefs`
 * when it opens, keeps dependent controls enabled and consistent while the user edits, and on OK
 * checks the optional tag names before it writes every control back into the preferences and saves
 * them. The constructor builds the pages, connects the buttons, and only then calls
 * `loadControls`, which reads widgets the page builders created. Each signal handler is wrapped by
 * `guardedSlot` under an event name labelled with `kCls`. `restoreDefaults` changes only the
 * controls; nothing reaches `m_main.prefs` until `storeAndClose` succeeds.
 */
#include "ui/Dlg_Prefs.h"

#include "app/ErrorLog.h"
#include "app/KeyedLineStore.h"
#include "app/Main.h"
#include "app/Prompter.h"
#include "platform/ContactsStore.h"
#include "ui/WidgetPrompter.h"
#include "ui/cEmailEditField.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qvl {

namespace {

// The class label passed to `eventAt` and `methodAt`, so each guarded handler is named after this
// dialog.
const char *const kCls = "Dlg_Prefs";
// The number of optional tag rows. `loadControls` and `storeAndClose` index `Default_Tag_Opt` from
// 0 to 19, so it must hold at least this many entries.
constexpr int kTagRows = 20;
// The item data role that carries an encoding's numeric code in `Popup_Encoding`. Separators get
// no code, so `findData` never lands on one.
constexpr int kCodeRole = Qt::UserRole + 1;

// The tag list: TAB and Shift-TAB while editing a name move the editing to
// the next or previous row's name, round from the last row to the first.
class TagTable final : public QTableWidget
{
public:
    // Builds the table with the given row and column counts; it adds no behaviour beyond the base
    // table.
    TagTable(int rows, int columns, QWidget *parent)
        : QTableWidget(rows, columns, parent)
    {
    }

    // A name still being typed counts as typed.
    void commitEditing()
    {
        // `indexWidget` of the current cell is the open editor, if one exists. `commitData` copies
        // its text into the item before the editor closes. Without it, `storeAndClose` would read
        // the old name. `NoHint` closes the editor without moving to another cell.
        if (QWidget *editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

protected:
    // Only `MoveNext` and `MovePrevious` (Tab and Shift-Tab) are redirected, and always to column
    // 1, the editable name. With 20 rows, `MoveNext` from row 19 gives (19+1)%20 = 0, and
    // `MovePrevious` from row 0 gives (0+20-1)%20 = 19. `rowCount()` must not be zero, or the
    // modulo divides by zero.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        // With no current cell, the table acts as if it were on row 0, so Tab goes to row 1.
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        if (action == MoveNext)
            return model()->index((row + 1) % rowCount(), 1);
        if (action == MovePrevious)
            return model()->index((row + rowCount() - 1) % rowCount(), 1);
        return QTableWidget::moveCursor(action, modifiers);
    }
};

// Appends each entry in order. A literal "-" becomes a separator, so no real item can carry that
// text.
void addItems(QComboBox *box, const QStringList &items)
{
    for (const QString &item : items) {
        if (item == QLatin1String("-"))
            box->insertSeparator(box->count());
        else
            box->addItem(item);
    }
}

// Relies on `QComboBox::insertSeparator` marking its separators with the accessible description
// "separator". A negative index (no selection) is never a separator.
bool isSeparator(const QComboBox *box, int index)
{
    return index >= 0 && box->itemData(index, Qt::AccessibleDescriptionRole).toString()
                             == QLatin1String("separator");
}

// Header names appear in bold. The item is handed to `setItem`, and the table takes ownership of
// it.
QTableWidgetItem *headerNameItem(const QString &name)
{
    auto *item = new QTableWidgetItem(name);
    QFont f = item->font();
    f.setBold(true);
    item->setFont(f);
    return item;
}

} // namespace

Dlg_Prefs::Dlg_Prefs(Main &main, QWidget *parent)
    : QDialog(parent)
    , m_main(main)
    , m_ownPrompter(std::make_unique<WidgetPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    setObjectName(QStringLiteral("Dlg_Prefs"));
    setWindowTitle(QStringLiteral("環境設定"));
    // The order of the tabs is fixed: `pageChanged` maps indexes 0 to 3 to these pages in this
    // order.
    TabPanel1 = new QTabWidget(this);
    TabPanel1->setObjectName(QStringLiteral("TabPanel1"));
    TabPanel1->addTab(buildDocumentPage(), QStringLiteral("文書"));
    TabPanel1->addTab(buildTagsPage(), QStringLiteral("タグ"));
    TabPanel1->addTab(buildOtherPage(), QStringLiteral("その他"));
    TabPanel1->addTab(buildHeadersPage(), QStringLiteral("ヘッダー"));

    PB_Ok = new QPushButton(QStringLiteral("OK"), this);
    PB_Ok->setObjectName(QStringLiteral("PB_Ok"));
    PB_Ok->setDefault(true);
    PB_Cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    PB_Cancel->setObjectName(QStringLiteral("PB_Cancel"));
    PushButton1 = new QPushButton(QStringLiteral("デフォルト設定"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    // The width is the text's advance plus 40 pixels, so the label fits in the current font.
    PushButton1->setFixedWidth(QFontMetrics(PushButton1->font()).horizontalAdvance(PushButton1->text()) + 40);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(PushButton1);
    buttons->addStretch();
    buttons->addWidget(PB_Cancel);
    buttons->addWidget(PB_Ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TabPanel1);
    layout->addLayout(buttons);

    // OK goes through `storeAndClose`. On a tag name clash it returns without `accept()`, so the
    // dialog stays open.
    connect(PB_Ok, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Ok.Action"), [this] { storeAndClose(); }));
    connect(PB_Cancel, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PB_Cancel.Action"), [this] { reject(); }));
    connect(PushButton1, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "PushButton1.Action"), [this] { restoreDefaults(); }));
    connect(TabPanel1, &QTabWidget::currentChanged, this,
            guardedSlot(eventAt(kCls, "TabPanel1.Change"), [this](int page) { pageChanged(page); }));

    // This runs last, after every page exists and every connection is made. As a result, setting
    // current indexes while loading already fires handlers such as `applySample`, except where the
    // `Load*` helpers block signals.
    guarded(eventAt(kCls, "Open"), [this] { loadControls(); });
}

Dlg_Prefs::~Dlg_Prefs() = default;

// ---- Menus and names ----------------------------------------------------

QStringList Dlg_Prefs::encodingItems()
{
    return {QStringLiteral("ISO-8859-1 Europe/America/Africa"),
            QStringLiteral("ISO-8859-2 Eastern Europe"),
            QStringLiteral("ISO-8859-3 SE Europe/miscellaneous"),
            QStringLiteral("ISO-8859-4 Scandinavia/Baltic"),
            QStringLiteral("ISO-8859-5 Cyrillic"),
            QStringLiteral("ISO-8859-6 Arabic"),
            QStringLiteral("ISO-8859-7 Greek"),
            QStringLiteral("ISO-8859-8 Hebrew"),
            QStringLiteral("ISO-8859-9 Turkish"),
            QStringLiteral("ISO-8859-10 Lappish/Nordic/Eskimo"),
            QStringLiteral("ISO-8859-13 Baltic"),
            QStringLiteral("ISO-8859-14 Celtic"),
            QStringLiteral("ISO-8859-15 Europe (€)"),
            QStringLiteral("ISO-2022-JP Japanese"),
            QStringLiteral("ISO-2022-CN Chinese Simplified"),
            QStringLiteral("ISO-2022-KR Korean"),
            QStringLiteral("-"),
            QStringLiteral("EUC-CN Chinese GB2312"),
            QStringLiteral("HZ-GB-2312 HZ Chinese"),
            QStringLiteral("X-EUC-TW Chinese Taiwan"),
            QStringLiteral("Big5 Chinese Traditional"),
            QStringLiteral("-"),
            QStringLiteral("Shift-JIS Japanese"),
            QStringLiteral("EUC-JP Japanese"),
            QStringLiteral("-"),
            QStringLiteral("US-ASCII Standard 7 bits ASCII"),
            QStringLiteral("UTF-8 Universal Alphabet (Unicode UTF8)"),
            QStringLiteral("UTF-16 Universal Alphabet (Unicode UTF16)"),
            QStringLiteral("-"),
            QStringLiteral("Windows-1252 Windows Latin1"),
            QStringLiteral("Windows-1250 Windows Latin2"),
            QStringLiteral("Windows-1256 Windows Arabic"),
            QStringLiteral("Windows-1257 Windows Baltic"),
            QStringLiteral("Windows-1251 Windows Cyrillic"),
            QStringLiteral("Windows-1253 Windows Greek"),
            QStringLiteral("Windows-1255 Windows Hebrew"),
            QStringLiteral("Windows-1254 Windows Latin5"),
            QStringLiteral("Windows-1258 Windows Vietnamese"),
            QStringLiteral("Windows-874 DOS/Windows Thai")};
}

// This list runs parallel to `encodingItems`: both have 39 entries, matched by position. -1 marks
// a separator. The codes do not follow the index: entry 12 ("ISO-8859-15") carries code 50, and
// entry 23 ("EUC-JP") carries code 60. The codes, not the positions, are what `selectEncoding`
// searches and what `storeAndClose` saves.
QList<int> Dlg_Prefs::encodingCodes()
{
    return {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 50, 12, 13, 14, -1, 16, 17, 18,
            19, -1, 21, 60, -1, 23, 24, 25, -1, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
}

// These names are offered by the header-name menu; each "-" becomes a separator through
// `addItems`.
QStringList Dlg_Prefs::headerItems()
{
    return {QStringLiteral("Cc"),           QStringLiteral("Comments"),        QStringLiteral("Organization"),
            QStringLiteral("-"),            QStringLiteral("Errors-To"),       QStringLiteral("Return-Path"),
            QStringLiteral("User-Agent"),   QStringLiteral("-"),               QStringLiteral("X-Mailer"),
            QStringLiteral("X-Confirm-Reading-To"), QStringLiteral("X-Legal"), QStringLiteral("-"),
            QStringLiteral("List-Unsubscribe"), QStringLiteral("List-Subscribe"), QStringLiteral("List-Owner"),
            QStringLiteral("List-Help"),    QStringLiteral("X-List-Host"),     QStringLiteral("List-Software")};
}

// There are 22 built-in merge tag names. `loadControls` slices them by index: entries 0–4 (0 to
// 4), 5–18 (14 entries) and 19–21. `storeAndClose` rejects any optional tag name that matches one
// of them, case-insensitively.
QStringList Dlg_Prefs::reservedTagNames()
{
    return {QStringLiteral("氏名"),   QStringLiteral("姓"),   QStringLiteral("名"),
            QStringLiteral("会社"),   QStringLiteral("メールアドレス"), QStringLiteral("年.月.日.曜日"),
            QStringLiteral("年.月.日"), QStringLiteral("年.月.日.(曜日)"), QStringLiteral("時:分:秒 AM/PM"),
            QStringLiteral("時:分 AM/PM"), QStringLiteral("曜日"), QStringLiteral("日"),
            QStringLiteral("月"),     QStringLiteral("年"),   QStringLiteral("通週"),
            QStringLiteral("通日"),   QStringLiteral("時"),   QStringLiteral("分"),
            QStringLiteral("秒"),     QStringLiteral("配信番号"), QStringLiteral("受信者番号"),
            QStringLiteral("全受信者数")};
}

// The sizes run parallel to the entries of `PopupSize`: entry index i shows and means `sizes[i]`.
// For example, index 3 is 10, the size `restoreDefaults` picks.
const QList<int> &Dlg_Prefs::fontSizes()
{
    static const QList<int> sizes = {7, 8, 9, 10, 12, 14, 18, 24, 36, 48, 72};
    return sizes;
}

// ---- Pages --------------------------------------------------------------

QWidget *Dlg_Prefs::buildDocumentPage()
{
    auto *page = new QWidget(this);
    auto *encodingGroup = new QGroupBox(QStringLiteral("エンコーディング"), page);
    auto *encodingForm = new QFormLayout(encodingGroup);
    Popup_Fonts = new QComboBox(encodingGroup);
    Popup_Fonts->setObjectName(QStringLiteral("Popup_Fonts"));
    PopupSize = new QComboBox(encodingGroup);
    PopupSize->setObjectName(QStringLiteral("PopupSize"));
    for (int size : fontSizes())
        PopupSize->addItem(QString::number(size));
    Popup_Encoding = new QComboBox(encodingGroup);
    Popup_Encoding->setObjectName(QStringLiteral("Popup_Encoding"));
    const QStringList items = encodingItems();
    const QList<int> codes = encodingCodes();
    // The loop walks both lists by one index, so `codes` must be at least as long as `items`. The
    // code decides what becomes a separator; the "-" text in `items` is never shown.
    for (int i = 0; i < items.size(); ++i) {
        if (codes.at(i) < 0) {
            Popup_Encoding->insertSeparator(Popup_Encoding->count());
        } else {
            Popup_Encoding->addItem(items.at(i));
            // The new entry is the last one (`count()-1`). Its code is stored under `kCodeRole`.
            Popup_Encoding->setItemData(Popup_Encoding->count() - 1, codes.at(i), kCodeRole);
        }
    }
    ED_Sample = new QLineEdit(encodingGroup);
    ED_Sample->setObjectName(QStringLiteral("ED_Sample"));
    encodingForm->addRow(QStringLiteral("フォント："), Popup_Fonts);
    encodingForm->addRow(QStringLiteral("サイズ："), PopupSize);
    encodingForm->addRow(QStringLiteral("テキストエンコーディング："), Popup_Encoding);
    encodingForm->addRow(QStringLiteral("プレビュー："), ED_Sample);

    auto *settingsGroup = new QGroupBox(QStringLiteral("設定"), page);
    auto *settingsForm = new QFormLayout(settingsGroup);
    Pop_accounts = new QComboBox(settingsGroup);
    Pop_accounts->setObjectName(QStringLiteral("Pop_accounts"));
    Popup_Mailists = new QComboBox(settingsGroup);
    Popup_Mailists->setObjectName(QStringLiteral("Popup_Mailists"));
    CK_NewDocAtStartup = new QCheckBox(QStringLiteral("起動時に新規文書を作成"), settingsGroup);
    CK_NewDocAtStartup->setObjectName(QStringLiteral("CK_NewDocAtStartup"));
    settingsForm->addRow(QStringLiteral("アカウント"), Pop_accounts);
    settingsForm->addRow(QStringLiteral("リスト："), Popup_Mailists);
    settingsForm->addRow(CK_NewDocAtStartup);
    ED_ContactsFolder = new QLineEdit(settingsGroup);
    ED_ContactsFolder->setObjectName(QStringLiteral("ED_ContactsFolder"));
    // The placeholder shows the default folder while the field is empty. `storeAndClose` saves the
    // trimmed text, so an empty field is stored as empty.
    ED_ContactsFolder->setPlaceholderText(VdirContactsStore::defaultFolder());
    settingsForm->addRow(QStringLiteral("アドレスブックのフォルダ："), ED_ContactsFolder);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(encodingGroup);
    layout->addWidget(settingsGroup);
    layout->addStretch();

    // Changing the font or the size re-renders the preview field through `applySample`.
    connect(Popup_Fonts, &QComboBox::currentIndexChanged, this,
            guardedSlot(eventAt(kCls, "Popup_Fonts.Change"), [this] { applySample(); }));
    connect(PopupSize, &QComboBox::currentIndexChanged, this,
            guardedSlot(eventAt(kCls, "PopupSize.Change"), [this] { applySample(); }));
    // When a separator or nothing becomes current, the popup snaps back to the stored preference's
    // encoding, not to the previous choice. `setCurrentIndex` fires this handler again with a real
    // entry, which ends the loop.
    connect(Popup_Encoding, &QComboBox::currentIndexChanged, this,
            guardedSlot(eventAt(kCls, "Popup_Encoding.Change"), [this](int i) {
                if (i < 0 || isSeparator(Popup_Encoding, i))
                    selectEncoding(m_main.prefs.Prefs_DefaultCharEncoding);
            }));
    // For the account and list popups, a separator or no selection jumps back to entry 0 ("なし").
    // The box pointer is captured by value, so one lambda serves each popup.
    for (QComboBox *box : {Pop_accounts, Popup_Mailists})
        connect(box, &QComboBox::currentIndexChanged, this,
                guardedSlot(eventAt(kCls, "Popup.Change"), [box](int i) {
                    if (i < 0 || isSeparator(box, i))
                        box->setCurrentIndex(0);
                }));
    return page;
}

QWidget *Dlg_Prefs::buildTagsPage()
{
    auto *page = new QWidget(this);
    // `LB_Tags` is built as a `TagTable`, which is what makes the `static_cast` in `storeAndClose`
    // valid.
    LB_Tags = new TagTable(kTagRows, 2, page);
    LB_Tags->setObjectName(QStringLiteral("LB_Tags"));
    LB_Tags->setHorizontalHeaderLabels({QStringLiteral("タグ"), QStringLiteral("内容")});
    LB_Tags->setColumnWidth(0, 100);
    LB_Tags->horizontalHeader()->setStretchLastSection(true);
    LB_Tags->horizontalHeader()->setSectionsClickable(false);
    LB_Tags->verticalHeader()->hide();
    // Sorting stays off, so row j always belongs to Opt(j+1). `loadControls`, `restoreDefaults`
    // and `storeAndClose` all address the rows by position.
    LB_Tags->setSortingEnabled(false);
    LB_Tags->setSelectionBehavior(QAbstractItemView::SelectRows);
    LB_Tags->setSelectionMode(QAbstractItemView::SingleSelection);
    LB_Tags->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::SelectedClicked);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(LB_Tags);
    return page;
}

QWidget *Dlg_Prefs::buildOtherPage()
{
    auto *page = new QWidget(this);
    auto *importGroup = new QGroupBox(QStringLiteral("受信者インポート"), page);
    auto *importLayout = new QVBoxLayout(importGroup);
    // Creates a check box from UTF-8 text and gives it an object name, so each control can be
    // found by name.
    auto check = [](const char *name, const char *text, QWidget *parent) {
        auto *box = new QCheckBox(QString::fromUtf8(text), parent);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    CK_TitleCase = check("CK_TitleCase", "受信者の氏名", importGroup);
    CK_CheckForDuplicates = check("CK_CheckForDuplicates", "複写のチェック", importGroup);
    CK_ExtractRecipientName = check("CK_ExtractRecipientName", "メールアドレスから受信者の名前を抽出", importGroup);
    CK_ImportErrorReporting = check("CK_ImportErrorReporting", "エラーリポートを作成", importGroup);
    for (QCheckBox *box : {CK_TitleCase, CK_CheckForDuplicates, CK_ExtractRecipientName, CK_ImportErrorReporting})
        importLayout->addWidget(box);

    auto *reportGroup = new QGroupBox(QStringLiteral("送信リポート"), page);
    auto *reportLayout = new QVBoxLayout(reportGroup);
    CK_DeliveryRapport = check("CK_DeliveryRapport", "配信レポートをメールで送信する", reportGroup);
    Popup_DeliveryReportType = new QComboBox(reportGroup);
    Popup_DeliveryReportType->setObjectName(QStringLiteral("Popup_DeliveryReportType"));
    Popup_DeliveryReportType->addItems({QStringLiteral("要約"), QStringLiteral("詳細")});
    RB_DeliveryToSender = new QRadioButton(QStringLiteral("送信者"), reportGroup);
    RB_DeliveryToSender->setObjectName(QStringLiteral("RB_DeliveryToSender"));
    RB_DeliveryToOther = new QRadioButton(reportGroup);
    RB_DeliveryToOther->setObjectName(QStringLiteral("RB_DeliveryToOther"));
    // The button group makes the two radios exclusive. `RB_DeliveryToOther` has no text; the
    // address field beside it serves as its label.
    auto *group = new QButtonGroup(reportGroup);
    group->addButton(RB_DeliveryToSender);
    group->addButton(RB_DeliveryToOther);
    ED_DeliveryToOtherAddress = new cEmailEditField(reportGroup);
    ED_DeliveryToOtherAddress->setObjectName(QStringLiteral("ED_DeliveryToOtherAddress"));
    auto *reportRow = new QHBoxLayout;
    reportRow->addWidget(CK_DeliveryRapport);
    reportRow->addWidget(Popup_DeliveryReportType);
    reportRow->addStretch();
    auto *otherRow = new QHBoxLayout;
    otherRow->addWidget(RB_DeliveryToOther);
    otherRow->addWidget(ED_DeliveryToOtherAddress, 1);
    reportLayout->addLayout(reportRow);
    reportLayout->addWidget(RB_DeliveryToSender);
    reportLayout->addLayout(otherRow);

    auto *deliveryGroup = new QGroupBox(QStringLiteral("配信"), page);
    auto *deliveryLayout = new QVBoxLayout(deliveryGroup);
    CK_PreviewOnDelivery = check("CK_PreviewOnDelivery", "配達中にメッセージをプレビューする", deliveryGroup);
    deliveryLayout->addWidget(CK_PreviewOnDelivery);
    // Ours: servers that mishandle PIPELINING get one command at a time.
    CK_SmtpPipelining = check("CK_SmtpPipelining", "サーバーが対応していればコマンドをまとめて送る（PIPELINING）",
                              deliveryGroup);
    deliveryLayout->addWidget(CK_SmtpPipelining);
    // Ours: what the check before a send counts as too large a message.
    ED_PreflightSizeLimit = new QSpinBox(deliveryGroup);
    ED_PreflightSizeLimit->setObjectName(QStringLiteral("ED_PreflightSizeLimit"));
    // A value of 0 cannot be entered. A stored value outside 1–2048 is clamped by the spin box
    // when loaded, and the clamped value is what OK saves.
    ED_PreflightSizeLimit->setRange(1, 2048);
    ED_PreflightSizeLimit->setSuffix(QStringLiteral(" MB"));
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("送信前チェックでのメッセージサイズの上限"), deliveryGroup));
    sizeRow->addWidget(ED_PreflightSizeLimit);
    sizeRow->addStretch();
    deliveryLayout->addLayout(sizeRow);

    auto *savingGroup = new QGroupBox(QStringLiteral("文書を保存中"), page);
    auto *savingLayout = new QVBoxLayout(savingGroup);
    CK_SaveConnectionLog = check("CK_SaveConnectionLog", "接続ログを保存", savingGroup);
    CK_SaveRecipientList = check("CK_SaveRecipientList", "受信者リストを保存", savingGroup);
    savingLayout->addWidget(CK_SaveConnectionLog);
    savingLayout->addWidget(CK_SaveRecipientList);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(importGroup);
    layout->addWidget(reportGroup);
    layout->addWidget(deliveryGroup);
    layout->addWidget(savingGroup);
    layout->addStretch();

    // `toggled` also fires on programmatic `setChecked` calls, but only when the state actually
    // changes.
    connect(CK_DeliveryRapport, &QCheckBox::toggled, this,
            guardedSlot(eventAt(kCls, "CK_DeliveryRapport.Action"), [this] { deliveryReportChanged(); }));
    // `clicked` fires only on user clicks, not on `setChecked`. This is why `loadControls` and
    // `restoreDefaults` set the address field's state themselves.
    connect(RB_DeliveryToSender, &QRadioButton::clicked, this,
            guardedSlot(eventAt(kCls, "RB_DeliveryToSender.Action"), [this] { deliveryTargetChanged(); }));
    connect(RB_DeliveryToOther, &QRadioButton::clicked, this,
            guardedSlot(eventAt(kCls, "RB_DeliveryToOther.Action"), [this] { deliveryTargetChanged(); }));
    connect(ED_DeliveryToOtherAddress, &QLineEdit::textChanged, this,
            guardedSlot(eventAt(kCls, "ED_DeliveryToOtherAddress.TextChange"), [this](const QString &text) {
                QString t = text;
                for (QChar stop : {QChar(u'\r'), QChar(u'\n'), QChar(u'\t')}) {
                    const qsizetype at = t.indexOf(stop);
                    if (at >= 0)
                        t.truncate(at);
                }
                // The text is set only when it changed. `setText` fires this handler again, which
                // then finds nothing to cut and stops.
                if (t != text)
                    ED_DeliveryToOtherAddress->setText(t);
            }));
    return page;
}

QWidget *Dlg_Prefs::buildHeadersPage()
{
    auto *page = new QWidget(this);
    // The table starts empty. Rows come only from `addHeaderRow`, either from the stored headers
    // or from the buttons.
    LB_Headers = new QTableWidget(0, 2, page);
    LB_Headers->setObjectName(QStringLiteral("LB_Headers"));
    LB_Headers->setHorizontalHeaderLabels({QStringLiteral("ヘッダー名"), QStringLiteral("内容")});
    LB_Headers->horizontalHeader()->setStretchLastSection(true);
    LB_Headers->verticalHeader()->hide();
    LB_Headers->setSelectionBehavior(QAbstractItemView::SelectRows);
    LB_Headers->setSelectionMode(QAbstractItemView::SingleSelection);
    LB_Headers->setAlternatingRowColors(true);
    LB_Headers->setStyleSheet(QStringLiteral("QTableWidget { selection-color: white; }"));
    LB_Headers->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    Popup_Headers = new QComboBox(page);
    Popup_Headers->setObjectName(QStringLiteral("Popup_Headers"));
    addItems(Popup_Headers, headerItems());
    // No entry is shown, so the popup works as a menu. `activated` fires even when the same entry
    // is picked again.
    Popup_Headers->setCurrentIndex(-1);
    ED_HeaderName = new QLineEdit(page);
    ED_HeaderName->setObjectName(QStringLiteral("ED_HeaderName"));
    ED_HeaderValue = new QLineEdit(page);
    ED_HeaderValue->setObjectName(QStringLiteral("ED_HeaderValue"));
    PopupMenu1 = new QComboBox(page);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Push_add = new QPushButton(QStringLiteral("追加"), page);
    Push_add->setObjectName(QStringLiteral("Push_add"));
    Push_Edit = new QPushButton(QStringLiteral("変更"), page);
    Push_Edit->setObjectName(QStringLiteral("Push_Edit"));
    Push_Remove = new QPushButton(QStringLiteral("削除"), page);
    Push_Remove->setObjectName(QStringLiteral("Push_Remove"));
    // All three buttons start disabled; `headerFieldsChanged` and `headerSelectionChanged` enable
    // them.
    for (QPushButton *b : {Push_add, Push_Edit, Push_Remove})
        b->setEnabled(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("ヘッダー名"), page), 0, 0);
    grid->addWidget(ED_HeaderName, 0, 1);
    grid->addWidget(Popup_Headers, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("内容"), page), 1, 0);
    grid->addWidget(ED_HeaderValue, 1, 1);
    grid->addWidget(PopupMenu1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Push_Remove);
    buttons->addWidget(Push_Edit);
    buttons->addWidget(Push_add);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(LB_Headers);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // `activated` fires only on a user choice. A separator clears the popup again; a real name
    // replaces the name field and is selected, ready to overwrite.
    connect(Popup_Headers, &QComboBox::activated, this,
            guardedSlot(eventAt(kCls, "Popup_Headers.Change"), [this](int i) {
                if (i < 0 || isSeparator(Popup_Headers, i)) {
                    Popup_Headers->setCurrentIndex(-1);
                    return;
                }
                ED_HeaderName->setText(Popup_Headers->itemText(i));
                ED_HeaderName->setFocus();
                ED_HeaderName->selectAll();
            }));
    connect(PopupMenu1, &QComboBox::activated, this,
            guardedSlot(eventAt(kCls, "PopupMenu1.Change"), [this](int i) {
                if (i < 0 || isSeparator(PopupMenu1, i)) {
                    PopupMenu1->setCurrentIndex(-1);
                    return;
                }
                // The chosen tag is inserted in brackets at the cursor, replacing any selected
                // text. Picking 会社 inserts "[会社]".
                ED_HeaderValue->insert(u'[' + PopupMenu1->itemText(i) + u']');
                ED_HeaderValue->setFocus();
                ED_HeaderValue->selectAll();
            }));
    connect(ED_HeaderName, &QLineEdit::textChanged, this,
            guardedSlot(eventAt(kCls, "ED_HeaderName.TextChange"), [this] { headerFieldsChanged(); }));
    connect(ED_HeaderValue, &QLineEdit::textChanged, this,
            guardedSlot(eventAt(kCls, "ED_HeaderValue.TextChange"), [this] { headerFieldsChanged(); }));
    connect(LB_Headers, &QTableWidget::itemSelectionChanged, this,
            guardedSlot(eventAt(kCls, "LB_Headers.Change"), [this] { headerSelectionChanged(); }));
    connect(Push_add, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "Push_add.Action"), [this] { addHeader(); }));
    connect(Push_Edit, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "Push_Edit.Action"), [this] { editHeader(); }));
    connect(Push_Remove, &QPushButton::clicked, this,
            guardedSlot(eventAt(kCls, "Push_Remove.Action"), [this] { removeHeader(); }));
    return page;
}

// ---- Opening ------------------------------------------------------------

void Dlg_Prefs::loadControls()
{
    const Preferences &p = m_main.prefs;
    // The popups are filled first, so the `findText` and `setCurrentIndex` calls below can find
    // the loaded entries. Each fill is guarded on its own.
    guarded(methodAt(kCls, "LoadFonts"), [this] { LoadFonts(); });
    guarded(methodAt(kCls, "LoadLists"), [this] { LoadLists(); });
    guarded(methodAt(kCls, "LoadAccounts"), [this] { LoadAccounts(); });

    // If the stored font is not installed, `findText` gives -1 and no font is selected.
    Popup_Fonts->setCurrentIndex(Popup_Fonts->findText(p.Prefs_CharType));
    selectEncoding(p.Prefs_DefaultCharEncoding);
    ED_Sample->setText(p.Prefs_SampleText);
    // `end(false)` moves the cursor to the end without selecting anything.
    ED_Sample->end(false);
    CK_NewDocAtStartup->setChecked(p.Prefs_NewDocAtStartup == 1);
    // Column 0 is the read-only label "Opt1" to "Opt20". Column 1 holds the editable name from
    // `Default_Tag_Opt`; `at()` needs at least 20 entries.
    for (int i = 0; i < kTagRows; ++i) {
        auto *tag = new QTableWidgetItem(QStringLiteral("Opt") + QString::number(i + 1));
        tag->setFlags(tag->flags() & ~Qt::ItemIsEditable);
        LB_Tags->setItem(i, 0, tag);
        LB_Tags->setItem(i, 1, new QTableWidgetItem(p.Default_Tag_Opt.at(std::size_t(i))));
    }
    // Opens the editor on row 0's name, so typing on the tag page starts there.
    editTagName(0);
    // A stored size missing from `fontSizes()` gives -1, meaning no selection. `applySample` and
    // `storeAndClose` then leave the size alone.
    PopupSize->setCurrentIndex(int(fontSizes().indexOf(p.Prefs_CharSize)));
    // Brings the preview into line with the final font and size, whichever signals fired along the
    // way.
    applySample();

    CK_TitleCase->setChecked(p.Prefs_Recipients_Titlecase == 1);
    CK_CheckForDuplicates->setChecked(p.Prefs_Recipients_DupCheck == 1);
    CK_ExtractRecipientName->setChecked(p.Prefs_ExtractRecipientName == 1);
    CK_ImportErrorReporting->setChecked(p.Prefs_CreateErrorReport == 1);
    CK_PreviewOnDelivery->setChecked(p.Prefs_PreviewOnDelivery == 1);
    // For pipelining, any non-zero value counts as on. The other flags count as on only when they
    // equal exactly 1.
    CK_SmtpPipelining->setChecked(p.Prefs_SmtpPipelining != 0);
    ED_PreflightSizeLimit->setValue(p.Prefs_PreflightSizeLimitMB);
    ED_ContactsFolder->setText(p.Prefs_ContactsFolder);
    CK_SaveConnectionLog->setChecked(p.Prefs_SaveConnectionLog == 1);
    CK_SaveRecipientList->setChecked(p.Prefs_SaveAddressList == 1);
    CK_DeliveryRapport->setChecked(p.Prefs_DeliveryReport == 1);
    // A report type outside 0–1 leaves the popup on its first entry, which a combo box selects
    // when its first item is added.
    if (p.Prefs_DeliveryReportType >= 0 && p.Prefs_DeliveryReportType <= 1)
        Popup_DeliveryReportType->setCurrentIndex(p.Prefs_DeliveryReportType);
    (p.Prefs_DeliveryReportToSender == 1 ? RB_DeliveryToSender : RB_DeliveryToOther)->setChecked(true);
    ED_DeliveryToOtherAddress->setText(p.Prefs_DeliveryReportToOther);
    // The enabling is set directly here. `toggled` fires only when the state changes, and
    // `clicked` never fires from `setChecked`, so the handlers may not have run.
    const bool report = CK_DeliveryRapport->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(RB_DeliveryToSender), static_cast<QWidget *>(RB_DeliveryToOther),
                       static_cast<QWidget *>(Popup_DeliveryReportType)})
        w->setEnabled(report);
    ED_DeliveryToOtherAddress->setEnabled(report && RB_DeliveryToOther->isChecked());

    // Stored headers are appended in their saved order.
    for (const CustomHeaderRow &row : p.CustomHeader)
        addHeaderRow(row.name, row.value);

    // The merge tags offered for a header's value, with the optional names
    // as they stand now.
    QStringList tags = reservedTagNames().mid(0, 5);
    // With 20 optional names, the menu has 5 + 14 + 20 + 3 = 42 tags and 3 separators. The
    // optional names are the stored ones, not names edited in this session.
    tags << QStringLiteral("-");
    tags << reservedTagNames().mid(5, 14);
    tags << QStringLiteral("-");
    for (const QString &name : p.Default_Tag_Opt)
        tags << name;
    tags << QStringLiteral("-");
    tags << reservedTagNames().mid(19);
    addItems(PopupMenu1, tags);
    PopupMenu1->setCurrentIndex(-1);
}

void Dlg_Prefs::LoadFonts()
{
    // Blocking signals stops the first added family from firing `applySample` before
    // `loadControls` picks the stored font.
    const QSignalBlocker block(Popup_Fonts);
    Popup_Fonts->addItems(QFontDatabase::families());
}

void Dlg_Prefs::LoadLists()
{
    const QSignalBlocker block(Popup_Mailists);
    // Entry 0 is "なし" and entry 1 is a separator, so real lists start at index 2.
    addItems(Popup_Mailists, {QStringLiteral("なし"), QStringLiteral("-")});
    if (!m_main.Folder_Lists.isEmpty()) {
        const QDir dir(m_main.Folder_Lists);
        // The list names are the file names in `Folder_Lists`, sorted by name.
        Popup_Mailists->addItems(dir.entryList(QDir::Files, QDir::Name));
    }
    const int at = Popup_Mailists->findText(m_main.prefs.Prefs_DefaultList, Qt::MatchFixedString);
    // `MatchFixedString` matches the whole name, ignoring case. An index below 2 covers "not
    // found" (-1) and a match on "なし" or the separator; these select entry 0. `storeAndClose`
    // mirrors this rule by saving only indexes of 2 and above.
    Popup_Mailists->setCurrentIndex(m_main.prefs.Prefs_DefaultList.isEmpty() || at < 2 ? 0 : at);
}

void Dlg_Prefs::LoadAccounts()
{
    const QSignalBlocker block(Pop_accounts);
    addItems(Pop_accounts, {QStringLiteral("なし"), QStringLiteral("-")});
    KeyedLineStore store;
    // With no accounts file path, the store is not loaded, and only "なし" and the separator are
    // offered before its names.
    if (!m_main.accountsFilePath().isEmpty())
        store.load(m_main.accountsFilePath());
    Pop_accounts->addItems(store.names());
    const int at = Pop_accounts->findText(m_main.prefs.Prefs_DefaultAccount, Qt::MatchFixedString);
    Pop_accounts->setCurrentIndex(m_main.prefs.Prefs_DefaultAccount.isEmpty() || at < 2 ? 0 : at);
}

void Dlg_Prefs::selectEncoding(int code)
{
    // An unknown code selects entry 0. For example, code 21 finds entry 22, "Shift-JIS Japanese".
    const int at = Popup_Encoding->findData(code, kCodeRole);
    Popup_Encoding->setCurrentIndex(at >= 0 ? at : 0);
}

// ---- Reacting to the controls -------------------------------------------

void Dlg_Prefs::applySample()
{
    // The preview's font family and size change only when the matching popup has a selection. The
    // size comes from `fontSizes()` at the same index.
    QFont f = ED_Sample->font();
    if (Popup_Fonts->currentIndex() >= 0)
        f.setFamily(Popup_Fonts->currentText());
    if (PopupSize->currentIndex() >= 0)
        f.setPointSize(fontSizes().at(PopupSize->currentIndex()));
    ED_Sample->setFont(f);
}

void Dlg_Prefs::deliveryReportChanged()
{
    const bool on = CK_DeliveryRapport->isChecked();
    RB_DeliveryToSender->setEnabled(on);
    RB_DeliveryToOther->setEnabled(on);
    Popup_DeliveryReportType->setEnabled(on);
    // When reports are off, the address field is disabled as well. When they are on, it is
    // re-enabled only if the "other" radio is checked, through `deliveryTargetChanged`, which also
    // focuses it.
    if (!on) {
        ED_DeliveryToOtherAddress->setEnabled(false);
        return;
    }
    if (RB_DeliveryToOther->isChecked())
        deliveryTargetChanged();
}

void Dlg_Prefs::deliveryTargetChanged()
{
    if (RB_DeliveryToSender->isChecked()) {
        ED_DeliveryToOtherAddress->setEnabled(false);
        return;
    }
    ED_DeliveryToOtherAddress->setEnabled(true);
    // Focusing and selecting the address lets the user type a new one at once.
    ED_DeliveryToOtherAddress->setFocus();
    ED_DeliveryToOtherAddress->selectAll();
}

void Dlg_Prefs::pageChanged(int page)
{
    // The indexes follow the `addTab` order in the constructor. The tag page reopens the name
    // editor on its current row, or on row 0.
    switch (page) {
    case 0:
        Popup_Fonts->setFocus();
        break;
    case 1:
        LB_Tags->setFocus();
        editTagName(LB_Tags->currentRow() >= 0 ? LB_Tags->currentRow() : 0);
        break;
    case 2:
        CK_TitleCase->setFocus();
        break;
    case 3:
        ED_HeaderName->setFocus();
        break;
    default:
        break;
    }
}

void Dlg_Prefs::editTagName(int row)
{
    // A row outside the table has no item, and nothing happens.
    QTableWidgetItem *item = LB_Tags->item(row, 1);
    if (!item)
        return;
    LB_Tags->setCurrentItem(item);
    LB_Tags->editItem(item);
    // The editor is a `QLineEdit` only for the default text delegate; otherwise `qobject_cast`
    // gives null and the select-all is skipped.
    if (auto *editor = qobject_cast<QLineEdit *>(LB_Tags->indexWidget(LB_Tags->currentIndex())))
        editor->selectAll();
}

int Dlg_Prefs::selectedHeaderRow() const
{
    // With single selection, the first range's top row is the selected row; -1 means nothing is
    // selected.
    const QList<QTableWidgetSelectionRange> ranges = LB_Headers->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.constFirst().topRow();
}

void Dlg_Prefs::headerFieldsChanged()
{
    // Add needs a name and a value that are both non-empty after trimming. Change also needs a
    // selected row.
    const bool both = !ED_HeaderName->text().trimmed().isEmpty() && !ED_HeaderValue->text().trimmed().isEmpty();
    Push_add->setEnabled(both);
    Push_Edit->setEnabled(both && selectedHeaderRow() >= 0);
}

void Dlg_Prefs::headerSelectionChanged()
{
    const int row = selectedHeaderRow();
    // The buttons are set before the fields. The `setText` and `clear` calls below fire
    // `headerFieldsChanged`, which then re-decides Add and Change from the field contents.
    Push_Remove->setEnabled(row >= 0);
    Push_Edit->setEnabled(row >= 0);
    if (row < 0) {
        // Clearing both fields also disables Add through `headerFieldsChanged`.
        ED_HeaderName->clear();
        ED_HeaderValue->clear();
        return;
    }
    const QTableWidgetItem *name = LB_Headers->item(row, 0);
    const QTableWidgetItem *value = LB_Headers->item(row, 1);
    ED_HeaderName->setText(name ? name->text() : QString());
    ED_HeaderValue->setText(value ? value->text() : QString());
}

void Dlg_Prefs::addHeaderRow(const QString &name, const QString &value)
{
    // The new row always goes at the end of the table.
    const int row = LB_Headers->rowCount();
    LB_Headers->insertRow(row);
    LB_Headers->setItem(row, 0, headerNameItem(name));
    LB_Headers->setItem(row, 1, new QTableWidgetItem(value));
}

void Dlg_Prefs::addHeader()
{
    // Both fields are trimmed. No check for an existing name is made, so the same header can be
    // added twice.
    addHeaderRow(ED_HeaderName->text().trimmed(), ED_HeaderValue->text().trimmed());
}

void Dlg_Prefs::editHeader()
{
    const int row = selectedHeaderRow();
    if (row < 0)
        return;
    // The selected row is replaced with the fields as typed, without trimming.
    LB_Headers->setItem(row, 0, headerNameItem(ED_HeaderName->text()));
    LB_Headers->setItem(row, 1, new QTableWidgetItem(ED_HeaderValue->text()));
    // Clearing the selection runs `headerSelectionChanged`, which empties the fields and disables
    // Change and Remove.
    LB_Headers->clearSelection();
}

void Dlg_Prefs::removeHeader()
{
    const int row = selectedHeaderRow();
    if (row < 0)
        return;
    // Later rows move up by one. The cleared selection then resets the fields and buttons.
    LB_Headers->removeRow(row);
    LB_Headers->clearSelection();
}

// ---- Defaults, OK -------------------------------------------------------

void Dlg_Prefs::restoreDefaults()
{
    // The font is set only if "Osaka" is installed; otherwise the current font stays.
    const int osaka = Popup_Fonts->findText(QStringLiteral("Osaka"));
    if (osaka >= 0)
        Popup_Fonts->setCurrentIndex(osaka);
    // Index 3 in `fontSizes()` is 10.
    PopupSize->setCurrentIndex(3);
    // Code 21 is the `kCodeRole` of the Shift-JIS entry.
    selectEncoding(21);
    // A default-constructed `Preferences` supplies the default sample text and, below, the default
    // size limit.
    ED_Sample->setText(Preferences().Prefs_SampleText);
    Pop_accounts->setCurrentIndex(0);
    Popup_Mailists->setCurrentIndex(0);
    CK_NewDocAtStartup->setChecked(true);
    for (int i = 0; i < kTagRows; ++i)
        LB_Tags->item(i, 1)->setText(QStringLiteral("Opt") + QString::number(i + 1));
    // These seven boxes are turned on. Checking `CK_DeliveryRapport` runs `deliveryReportChanged`
    // if its state changes.
    for (QCheckBox *box : {CK_TitleCase, CK_CheckForDuplicates, CK_ExtractRecipientName, CK_ImportErrorReporting,
                           CK_DeliveryRapport, CK_SaveConnectionLog, CK_SaveRecipientList})
        box->setChecked(true);
    Popup_DeliveryReportType->setCurrentIndex(0);
    RB_DeliveryToSender->setChecked(true);
    // `setChecked` does not emit `clicked`, so the address field is disabled here by calling the
    // handler directly.
    deliveryTargetChanged();
    CK_PreviewOnDelivery->setChecked(false);
    CK_SmtpPipelining->setChecked(true);
    ED_PreflightSizeLimit->setValue(Preferences().Prefs_PreflightSizeLimitMB);
    // Every header row is removed, and the only row left is X-Mailer with the mailer version.
    LB_Headers->setRowCount(0);
    addHeaderRow(QStringLiteral("X-Mailer"), m_main.Prefs_MailerVersion);
}

bool Dlg_Prefs::storeAndClose()
{
    // The cast is valid because `buildTagsPage` creates `LB_Tags` as a `TagTable`. A name still in
    // its editor is committed first, so it is both checked and stored.
    static_cast<TagTable *>(LB_Tags)->commitEditing();
    QStringList names = reservedTagNames();
    QString clash;
    // Each optional name is checked, ignoring case, against the reserved names and the earlier
    // optional names. After the first clash, names are no longer appended but are still checked,
    // so `clash` ends as the last clashing name. Example: Opt3 is "会社" and Opt7 repeats Opt1; the
    // message names Opt7's name.
    for (int j = 0; j < kTagRows; ++j) {
        const QString name = LB_Tags->item(j, 1)->text();
        if (names.contains(name, Qt::CaseInsensitive))
            clash = name;
        else if (clash.isEmpty())
            names.append(name);
    }
    if (!clash.isEmpty()) {
        QApplication::beep();
        Prompt p;
        p.id = QStringLiteral("Dlg_AlertSmall");
        // The single "%" in the message is replaced by the clashing name.
        p.message = QStringLiteral("タグ \"%\" は既存しています。 他の名前を選んでください。").replace(u'%', clash);
        p.buttons = {QStringLiteral("OK")};
        p.type = 2;
        m_prompter->ask(p);
        // Nothing is written to the preferences, and the dialog stays open for another try.
        return false;
    }

    Preferences &p = m_main.prefs;
    // The names are stored by row, so row i goes to `Default_Tag_Opt[i]`.
    for (int i = 0; i < kTagRows; ++i)
        p.Default_Tag_Opt[std::size_t(i)] = LB_Tags->item(i, 1)->text();
    // No entry chosen (the font is not installed here): the preference stays.
    if (Popup_Fonts->currentIndex() >= 0)
        p.Prefs_CharType = Popup_Fonts->currentText();
    // The code stored on the selected entry is saved, not its position; with no selection, 0 is
    // saved.
    p.Prefs_DefaultCharEncoding =
        Popup_Encoding->currentIndex() >= 0 ? Popup_Encoding->currentData(kCodeRole).toInt() : 0;
    p.Prefs_SampleText = ED_Sample->text();
    // Index 0 ("なし") and index 1 (the separator) are saved as an empty string. Both lists follow
    // this rule.
    p.Prefs_DefaultAccount = Pop_accounts->currentIndex() >= 2 ? Pop_accounts->currentText() : QString();
    p.Prefs_DefaultList = Popup_Mailists->currentIndex() >= 2 ? Popup_Mailists->currentText() : QString();
    p.Prefs_NewDocAtStartup = CK_NewDocAtStartup->isChecked() ? 1 : 0;
    if (PopupSize->currentIndex() >= 0)
        p.Prefs_CharSize = fontSizes().at(PopupSize->currentIndex());
    const auto flag = [](const QCheckBox *box) { return box->isChecked() ? 1 : 0; };
    p.Prefs_Recipients_Titlecase = flag(CK_TitleCase);
    p.Prefs_Recipients_DupCheck = flag(CK_CheckForDuplicates);
    p.Prefs_ExtractRecipientName = flag(CK_ExtractRecipientName);
    p.Prefs_CreateErrorReport = flag(CK_ImportErrorReporting);
    p.Prefs_DeliveryReport = flag(CK_DeliveryRapport);
    p.Prefs_PreviewOnDelivery = flag(CK_PreviewOnDelivery);
    p.Prefs_SmtpPipelining = flag(CK_SmtpPipelining);
    p.Prefs_PreflightSizeLimitMB = ED_PreflightSizeLimit->value();
    p.Prefs_ContactsFolder = ED_ContactsFolder->text().trimmed();
    p.Prefs_SaveConnectionLog = flag(CK_SaveConnectionLog);
    p.Prefs_SaveAddressList = flag(CK_SaveRecipientList);
    // The index of the report type, 0 or 1, is saved as is.
    p.Prefs_DeliveryReportType = Popup_DeliveryReportType->currentIndex();
    p.Prefs_DeliveryReportToSender = RB_DeliveryToSender->isChecked() ? 1 : 0;
    p.Prefs_DeliveryReportToOther = ED_DeliveryToOtherAddress->text();
    // The stored headers are replaced wholesale, in table order. A missing cell is saved as an
    // empty string.
    p.CustomHeader.clear();
    for (int r = 0; r < LB_Headers->rowCount(); ++r) {
        const QTableWidgetItem *name = LB_Headers->item(r, 0);
        const QTableWidgetItem *value = LB_Headers->item(r, 1);
        p.CustomHeader.append({name ? name->text() : QString(), value ? value->text() : QString()});
    }

    // The flag is set and the preferences are saved before `accept()` closes the dialog.
    m_main.RefreshWindow = true;
    m_main.Prefs_Save();
    accept();
    return true;
}

} // namespace qvl
