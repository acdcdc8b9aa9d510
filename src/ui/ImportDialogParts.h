#pragma once

#include <QString>
#include <QTableWidget>

#include <functional>

namespace qvl {

// The mapping list of the import dialogs: four columns, whole rows, and a
// row dragged onto another exchanges the two (`exchange(from, to)`), guarded
// as the dialog `cls`'s event.
class ImportMappingTable final : public QTableWidget
{
public:
    ImportMappingTable(const char *cls, std::function<void(int, int)> exchange, QWidget *parent);

protected:
    void dropEvent(QDropEvent *event) override;

private:
    const char *m_cls;
    std::function<void(int, int)> m_exchange;
};

// Asks for the name of a new import preset; empty when cancelled.
QString askImportPresetName(QWidget *parent);

// A question with two answers after a beep; true for `yes`.
bool askYesNo(QWidget *parent, const QString &text, const QString &yes, const QString &no);

} // namespace qvl
