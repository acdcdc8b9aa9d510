#pragma once

#include "lists/ListActivity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvl {

class MailingDocument;
struct Preferences;
namespace ImportText {
class LineReader;
}

// The text importers of a mailing window: delimited files (import, deletion
// and keep by file) and free text. They fill the window's recipient table
// and return the error list: one line per refused address, the address, a
// tab and "複写" (duplicate) or "悪い" (invalid).
//
// Work is done in slices of a few milliseconds; between slices the activity
// gets a turn (repaint, progress, cancel keys). Rows added before a cancel
// stay.
class ListImporter
{
public:
    enum class Mode { Import, Deletion, Keep };

    // Reads Prefs_Recipients_Titlecase, Prefs_ExtractRecipientName and
    // Prefs_Recipients_DupCheck (the free-text and plain-text imports) from
    // `prefs`; the window passes the application's.
    ListImporter(MailingDocument &document, const Preferences &prefs, ListActivity *activity = nullptr);
    // The same with the preferences a fresh installation starts from.
    explicit ListImporter(MailingDocument &document, ListActivity *activity = nullptr);

    // The field delimiter of the next delimited import: a tab, ",", ":" or
    // ";". Every import sets it back to a tab.
    QString Delimiter = QStringLiteral("\t");
    // The next delimited import leaves out the file's first record (a row
    // of column names). Every import sets it back to false.
    bool SkipFirstRecord = false;

    // Reads a delimited file. `encoding` empty: "なし", the file's encoding
    // is detected. `order` is the field order (numbers each followed by a
    // tab); `automatic` uses the automatic shapes instead.
    QString List_ImportAddressList(const QString &file, bool checkDuplicates, const QString &order,
                                   bool automatic, const QByteArray &encoding = {});
    // Imports the addresses found in free text (clipboard, drops).
    QString List_ImportAddressFromText(const QString &text);

    // The plain-text window's import: every address found around an "@"
    // of the text becomes a row with only its address; refused addresses are
    // not reported. `atCount` is called at every 25th "@" with its number.
    // Returns the number of rows added.
    int importPlainText(const QString &text, const std::function<void(int)> &atCount = {});

    // What the last import did.
    struct Report
    {
        int added = 0;
        int removed = 0;
        int duplicates = 0; // rows refused as "複写"
        int invalid = 0;    // rows refused as "悪い"
        bool cancelled = false;
        bool unreadable = false;
        bool held = false;   // a delivery run holds the table: nothing (more) was added
        QByteArray encoding; // the encoding the file was read in
    };
    [[nodiscard]] const Report &lastReport() const { return m_report; }

    // Deletion for names containing "削除", "DELETE" or "Connection log ";
    // keep for names beginning with "保持" or "KEEP"; import otherwise.
    [[nodiscard]] static Mode modeForFile(const QString &fileName);

    // The display name found next to an address in free text: `before` and
    // `after` are the pieces of the line on either side of its "@".
    [[nodiscard]] static QString freeTextName(const QString &before, const QString &after);

    // How much of a file is read at a time (tests make it tiny).
    qsizetype ReadSliceBytes = qsizetype(1) << 20;

    // How often the loops give the event loop a turn.
    static constexpr int kSliceMs = 15;

private:
    template<typename Body>
    auto guardedImport(const char *name, Body &&body) -> decltype(body());
    QString importAddressList(const QString &file, bool checkDuplicates, const QString &order, bool automatic,
                              const QByteArray &encoding);
    QString importAddressFromText(const QString &text);
    int importPlainTextNow(const QString &text, const std::function<void(int)> &atCount);
    using LineSource = std::function<bool(QString &)>;
    // `expected`: about how many records the file holds (0 when it is empty).
    void importLines(const LineSource &source, const ImportText::LineReader &reader, qint64 expected,
                     bool checkDuplicates, const QString &order, bool automatic, QString &errors);
    void deleteByLines(const QStringList &lines);
    void keepByLines(const QStringList &lines);
    void commonEnd(const QString &file);
    // True, with the reason in the status line, when a run holds the table.
    [[nodiscard]] bool refusedWhileHeld();

    MailingDocument &m_doc;
    bool m_titleCase;
    bool m_extractName;
    bool m_duplicateCheck;
    ListActivity m_silent;
    ListActivity *m_activity;
    Report m_report;
};

} // namespace qvl
