#pragma once

#include "lists/ImportMapping.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace qvl {

class ImportPresetMenu;
struct Preferences;

// The field mapping of a delimited import: browse the file's records, line
// fields up with destinations, choose delimiter and encoding, keep presets.
// "インポート" leaves ImportationOrder, Delimiter and Importation_Encoding
// here; "キャンセル" empties ImportationOrder.
class Dlg_Import final : public QDialog
{
    Q_OBJECT

public:
    Dlg_Import(const QString &file, const std::array<QString, 20> &tagNames, Preferences &prefs,
               QWidget *parent = nullptr);

    // The answers.
    [[nodiscard]] QString ImportationOrder() const { return m_order; }
    [[nodiscard]] QString Delimiter() const;
    // Empty for "なし" (the file's encoding is detected at import).
    [[nodiscard]] QByteArray Importation_Encoding() const;
    // The first record names the columns: it is not imported.
    [[nodiscard]] bool firstRowIsHeader() const;

    QComboBox *Popup_ImportPresets = nullptr;
    QPushButton *PB_Update = nullptr;
    QComboBox *Popup_FieldDelimiter = nullptr;
    // "1 行目は見出し": guessed from the file, and when on, the mapping
    // follows the column names.
    QCheckBox *CK_FirstRowHeader = nullptr;
    QComboBox *Popup_Encoding = nullptr;
    QLabel *ST_EncodingUsed = nullptr;
    QPushButton *backButton = nullptr;
    QPushButton *forwardButton = nullptr;
    QLabel *CurrentStep = nullptr;
    QTableWidget *LB_Import = nullptr;

    [[nodiscard]] const ImportMapping &mapping() const { return m_mapping; }
    [[nodiscard]] int currentRecord() const { return m_record + 1; }
    [[nodiscard]] QStringList currentFields() const;

    // Drag of one mapping row onto another: their destinations exchange.
    void exchangeRows(int from, int to);
    void moveUp();
    void moveDown();
    void goForward();
    void goBack();
    void restoreDefaults();
    void importClicked();
    void cancelClicked();
    // Presets: choosing entry `index` of the preset menu.
    void choosePreset(int index);
    // Stores the current settings as a new preset named `name`.
    bool savePreset(const QString &name);
    void updatePreset();
    bool removePreset();

    // Questions, replaceable in tests: the preset name (empty: cancelled),
    // the delete confirmation and the close question.
    static inline QString (*askPresetName)(QWidget *) = nullptr;
    static inline bool (*confirmDeletePreset)(QWidget *) = nullptr;
    static inline bool (*confirmUpdateOnClose)(QWidget *) = nullptr;

    // How much of the file the dialog reads for browsing.
    static constexpr qsizetype kPreviewBytes = 4 << 20;

protected:
    void done(int result) override;

private:
    void loadPreview();
    void showRecord();
    void settingsChanged();
    void loadPreset(int index);
    [[nodiscard]] int chosenPreset() const; // index into ImportPreset, -1 none

    QString m_file;
    QByteArray m_bytes;
    // The file's lines, and the records the preview steps through: read
    // with the delimiter chosen, as the import reads them.
    QStringList m_lines;
    QStringList m_records;
    int m_record = 0;
    void readRecords();
    [[nodiscard]] QStringList fieldsOfRecord(qsizetype record) const;
    [[nodiscard]] int firstDataRecord() const;
    // Delimiter and header row as the file suggests them.
    void guessFromFile();
    void guessHeader();
    void headerToggled();
    ImportMapping m_mapping;
    Preferences &m_prefs;
    QString m_order;
    bool m_filling = false;
    ImportPresetMenu *m_presetMenu = nullptr;
};

} // namespace qvl
