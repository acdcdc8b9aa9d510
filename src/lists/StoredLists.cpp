#include "lists/StoredLists.h"

#include "document/MailingDocument.h"
#include "document/RecipientTable.h"
#include "lists/DelimitedText.h"
#include "lists/ImportText.h"
#include "lists/ListExporter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

namespace qvl::StoredLists {

namespace C = RecipientColumn;
using DelimitedText::field;

QList<Entry> entries(const QString &folder)
{
    QList<Entry> out;
    if (folder.isEmpty())
        return out;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : files)
        out.append({fi.fileName(), fi.absoluteFilePath()});
    return out;
}

QString listNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("リスト名を入力してください。");
    if (name.contains(u'/') || name.contains(u':') || name.contains(QChar(0)))
        return QStringLiteral("リスト名に「/」や「:」は使えません。");
    if (name.startsWith(u'.'))
        return QStringLiteral("リスト名を「.」で始めることはできません。");
    return {};
}

QString listPath(const QString &folder, const QString &name)
{
    if (!listNameProblem(name).isEmpty() || folder.isEmpty())
        return {};
    return QDir(folder).filePath(name);
}

Entry findList(const QString &folder, const QString &name)
{
    for (const Entry &e : entries(folder))
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

int List_Load(MailingDocument &document, const QString &file, bool checkDuplicates,
              const QByteArray &encoding, ListActivity *activity, bool *cancelled)
{
    ListActivity silent;
    ListActivity &a = activity ? *activity : silent;
    if (cancelled)
        *cancelled = false;
    RecipientTable &table = document.LB_AddrList();
    const ImportText::Lines read = ImportText::readFile(file, encoding);
    const QString name = QFileInfo(file).fileName();
    if (!read.ok) {
        a.showStatus(QStringLiteral("ファイルを読み込めません：\"%1\" %2").arg(name, read.error), -1);
        table.setPush_UpdateAddrList(false);
        return 0;
    }
    const qsizetype count = read.lines.size();
    if (count > 25)
        a.showProgress(100);
    a.cutTitleAt(QStringLiteral(" ["));
    a.showStatus(ListTexts::importing(name), 0);

    const qsizetype fifth = count < 5 ? 1 : count / 5;
    QList<RecipientRecord> pending;
    pending.reserve(std::min<qsizetype>(fifth + 1, 1 << 17));
    QSet<QString> pendingKeys;
    int added = 0;
    const auto flush = [&] {
        table.appendRecipients(pending);
        pending.clear();
        pendingKeys.clear();
    };
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    for (qsizetype i = 0; i < count; ++i) {
        const QStringList f = read.lines.at(i).split(u'\t');
        QString address = field(f, 4);
        if (!RecipientTable::Recipient_isValid(address))
            address = field(f, 3);
        if (!RecipientTable::Recipient_isValid(address))
            address = field(f, 2);
        if (RecipientTable::Recipient_isValid(address)) {
            const QString key = address.toLower();
            const bool duplicate = table.Recipient_isDuplicate(address) || pendingKeys.contains(key);
            if (!(duplicate && checkDuplicates)) {
                RecipientRecord rec;
                rec.cells[C::Surname] = field(f, 1);
                rec.cells[C::GivenName] = field(f, 2);
                rec.cells[C::Address] = address;
                if (f.size() > 4)
                    for (int c = 4; c <= 13; ++c)
                        rec.cells[std::size_t(c)] = field(f, c + 1);
                if (f.size() > 14)
                    for (int c = 14; c <= 23; ++c)
                        rec.cells[std::size_t(c)] = field(f, c + 1);
                rec.cells[C::Company] = field(f, 3);
                rec.checked = field(f, 25) != QLatin1String("X");
                pendingKeys.insert(key);
                pending.append(std::move(rec));
                ++added;
            }
        }
        if ((i + 1) % fifth == 0) {
            // Rows reach the table at the fifths, with the bar.
            flush();
            a.setProgress(int((i + 1) * 100 / count));
        }
        if ((i & 63) == 0 && clock.elapsed() >= 15) {
            clock.restart();
            if (!a.giveTurn()) {
                stopped = true;
                break;
            }
        }
    }
    flush();
    if (added > 0)
        document.setDocHasChanged(true);
    a.showStatus(stopped ? ListTexts::cancelled() : ListTexts::idle(), stopped ? 2 : 0);
    a.setProgress(100);
    a.hideProgress();
    table.setPush_UpdateAddrList(false);
    if (cancelled)
        *cancelled = stopped;
    return added;
}

bool writeList(const MailingDocument &document, const QString &file, int which, QString *error)
{
    return ListExporter::List_ExportAddressList(file, document.LB_AddrList(), document.tagNames(),
                                                "UTF-8", which, error);
}

} // namespace qvl::StoredLists
