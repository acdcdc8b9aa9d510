#pragma once

#include "lists/ImportMapping.h"
#include "lists/RemotePresets.h"
#include "lists/RemoteQuery.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace qvl {

class Dlg_FileProgress;
class ImportPresetMenu;
class ListActivity;
class MailingDocument;
class PasswordVault;
class RemoteImport;
struct Preferences;

// The remote database import: server, account, database, the query and its
// column count, the mapping of result columns to recipient fields, the
// character set of the texts, the duplicate check, and presets. "インポート"
// runs the query and fills the window's table; the dialog closes once the
// query ran and stays open, with its settings, when the server refused.
class Dlg_Import_Remote final : public QDialog
{
    Q_OBJECT

public:
    Dlg_Import_Remote(MailingDocument &document, Preferences &prefs, PasswordVault &vault,
                      ListActivity *activity, QWidget *parent = nullptr);
    ~Dlg_Import_Remote() override;

    QComboBox *Popup_ImportPresets = nullptr;
    QPushButton *PB_Update = nullptr;
    QComboBox *Popup_ServerType = nullptr;
    QLineEdit *ED_Host = nullptr;
    QLineEdit *ED_Port = nullptr;
    QLineEdit *ED_AccountID = nullptr;
    QLineEdit *ED_Password = nullptr;
    QLineEdit *ED_Table = nullptr;
    QPlainTextEdit *ED_Query = nullptr;
    QLineEdit *ED_Columns = nullptr;
    QToolButton *LittleArrowsUp = nullptr;
    QToolButton *LittleArrowsDown = nullptr;
    QTableWidget *LB_Import = nullptr;
    QComboBox *Popup_Encoding = nullptr;
    QCheckBox *CK_CheckForDuplicates = nullptr;
    QPushButton *PushButton1 = nullptr;
    QPushButton *PB_Cancel = nullptr;
    QPushButton *PB_Import = nullptr;

    // ImportationOrder after "インポート"; empty after "キャンセル".
    [[nodiscard]] const QString &ImportationOrder() const { return m_order; }
    [[nodiscard]] const ImportMapping &mapping() const { return m_mapping; }

    void Interface_Init();
    void SetColumns(int count);
    void GetImportationOrder();
    void SetImportationOrder(const QString &order);
    // "インポート": true when the query ran (the dialog then closes).
    bool Remote_Import();
    // The cancel keys during an import.
    void cancelImport();
    [[nodiscard]] bool isImporting() const { return m_importing; }
    [[nodiscard]] RemoteImport *currentImport() const { return m_import.get(); }

    // Mapping by hand.
    void exchangeRows(int from, int to);
    void moveUp();
    void moveDown();

    // Presets: choosing entry `index` of the preset menu.
    void choosePreset(int index);
    bool savePreset(const QString &name);
    void Preset_Update();
    bool removePreset();
    [[nodiscard]] int CurrentListRow() const; // index into ImportPreset_mySQL, -1 none

    // The request the controls describe.
    [[nodiscard]] RemoteQuery::Request request() const;
    [[nodiscard]] RemotePresets::Settings settings() const;

    // Questions, replaceable in tests (same shapes as the text import's).
    static inline QString (*askPresetName)(QWidget *) = nullptr;
    static inline bool (*confirmDeletePreset)(QWidget *) = nullptr;
    static inline bool (*confirmUpdateOnClose)(QWidget *) = nullptr;

    [[nodiscard]] static QString defaultQuery();
    [[nodiscard]] static QString defaultPort(int serverType);

protected:
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Interface_LoadFieldList();
    void showMapping();
    void Preset_Populate(int index);
    void Preset_UnableUpdateBtn(bool mayEnable);
    void applySettings(const RemotePresets::Settings &s);
    void stepColumns(int delta);

    MailingDocument &m_doc;
    Preferences &m_prefs;
    PasswordVault &m_vault;
    ListActivity *m_activity;
    ImportMapping m_mapping;
    QString m_order;
    ImportPresetMenu *m_presetMenu = nullptr;
    bool m_filling = false;
    bool m_importing = false;
    std::unique_ptr<RemoteImport> m_import;
    QPointer<Dlg_FileProgress> m_progress;
};

} // namespace qvl
