#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace qvl {

class Main;
class Prompter;

// The preferences window: edits the application's preferences on four
// pages and stores them only on OK, after the tag names have been checked.
class Dlg_Prefs final : public QDialog
{
    Q_OBJECT

public:
    explicit Dlg_Prefs(Main &main, QWidget *parent = nullptr);
    ~Dlg_Prefs() override;

    // The refusal of a tag name goes to `prompter` (tests answer it).
    void setPrompter(Prompter *prompter) { m_prompter = prompter; }

    // Entries of the menus, "-" for a separator.
    [[nodiscard]] static QStringList encodingItems();
    [[nodiscard]] static QList<int> encodingCodes(); // one per item, -1 for a separator
    [[nodiscard]] static QStringList headerItems();
    [[nodiscard]] static QStringList reservedTagNames();
    [[nodiscard]] static const QList<int> &fontSizes();

    // PB_Ok: false (and the dialog stays open) when a tag name clashes.
    bool storeAndClose();
    // PushButton1.
    void restoreDefaults();

    QTabWidget *TabPanel1 = nullptr;
    QComboBox *Popup_Fonts = nullptr;
    QComboBox *PopupSize = nullptr;
    QComboBox *Popup_Encoding = nullptr;
    QLineEdit *ED_Sample = nullptr;
    QComboBox *Pop_accounts = nullptr;
    QComboBox *Popup_Mailists = nullptr;
    QCheckBox *CK_NewDocAtStartup = nullptr;
    // The address book's folder (a vdir tree); empty: the default.
    QLineEdit *ED_ContactsFolder = nullptr;
    QTableWidget *LB_Tags = nullptr;
    QCheckBox *CK_TitleCase = nullptr;
    QCheckBox *CK_CheckForDuplicates = nullptr;
    QCheckBox *CK_ExtractRecipientName = nullptr;
    QCheckBox *CK_ImportErrorReporting = nullptr;
    QCheckBox *CK_DeliveryRapport = nullptr;
    QComboBox *Popup_DeliveryReportType = nullptr;
    QRadioButton *RB_DeliveryToSender = nullptr;
    QRadioButton *RB_DeliveryToOther = nullptr;
    QLineEdit *ED_DeliveryToOtherAddress = nullptr;
    QCheckBox *CK_PreviewOnDelivery = nullptr;
    QCheckBox *CK_SmtpPipelining = nullptr;
    QSpinBox *ED_PreflightSizeLimit = nullptr;
    QCheckBox *CK_SaveConnectionLog = nullptr;
    QCheckBox *CK_SaveRecipientList = nullptr;
    QTableWidget *LB_Headers = nullptr;
    QComboBox *Popup_Headers = nullptr;
    QLineEdit *ED_HeaderName = nullptr;
    QLineEdit *ED_HeaderValue = nullptr;
    QComboBox *PopupMenu1 = nullptr;
    QPushButton *Push_add = nullptr;
    QPushButton *Push_Edit = nullptr;
    QPushButton *Push_Remove = nullptr;
    QPushButton *PB_Ok = nullptr;
    QPushButton *PB_Cancel = nullptr;
    QPushButton *PushButton1 = nullptr;

private:
    QWidget *buildDocumentPage();
    QWidget *buildTagsPage();
    QWidget *buildOtherPage();
    QWidget *buildHeadersPage();
    void loadControls();
    void LoadFonts();
    void LoadLists();
    void LoadAccounts();
    void selectEncoding(int code);
    void applySample();
    void deliveryReportChanged();
    void deliveryTargetChanged();
    void pageChanged(int page);
    void editTagName(int row);
    void headerFieldsChanged();
    void headerSelectionChanged();
    void addHeaderRow(const QString &name, const QString &value);
    void addHeader();
    void editHeader();
    void removeHeader();
    [[nodiscard]] int selectedHeaderRow() const;

    Main &m_main;
    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter *m_prompter = nullptr;
};

} // namespace qvl
