#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace qvl {

// The connection log of a mailing window (ED_Log) and its daily file. The
// window shows the text; the run appends to it through Log_Connection.
class ConnectionLog
{
public:
    // "[07] 12/5 09:07:02 " + text for a connection number, the text alone
    // for -1.
    [[nodiscard]] static QString formatLine(const QDateTime &when, const QString &text, int connection);
    // "Connection log " + the day. The short date holds "/", which no file
    // name may hold here, so the day is written yyyy-MM-dd: one file per day
    // that sorts by date.
    [[nodiscard]] static QString fileName(const QDate &day);

    // The lines kept on screen before the field is emptied.
    static constexpr int kMaxLines = 500;

    struct Appended
    {
        // What was appended, as it stands in text(): valid until the log
        // changes again; empty when the field was emptied.
        QStringView line;
        bool cleared = false; // the field was emptied afterwards
        QString note;        // what the emptied field starts with again
    };

    // Appends one line (`text` ends with its line end). With `toFile` the
    // line also goes to the day's file in `folder` when that folder exists.
    Appended append(const QString &text, int connection, bool toFile, const QString &folder);

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] int lineCount() const { return m_lines; }
    void clear();

private:
    QString m_text;
    int m_lines = 0;
    // The day's file already known to be owner-only.
    QString m_ownerOnlyPath;
};

} // namespace qvl
