#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace qvl {

// The mapping list LB_Import of the import dialog without widgets: one row
// per field of a record, each with a destination (name and number 1 to 24)
// and an import check. The user lines fields up with destinations by
// exchanging the destinations of two rows.
class ImportMapping
{
public:
    struct Row
    {
        QString destination; // "姓", "名", "会社", "メールアドレス" or a tag name
        int number = 0;      // 1 to 24; beyond: an extra field, not imported
        bool checked = false;
        bool extra = false;  // added for a record longer than the rows (bold)
    };

    explicit ImportMapping(const std::array<QString, 20> &tagNames = {});

    // Back to the 24 destinations in order, the first four checked.
    void reset();
    // Adds rows until there are `fields` of them.
    void ensureRows(int fields);
    // Removes the rows holding an added destination (wherever an exchange
    // took it): the remote import's column count starts over from the 24.
    void removeExtraRows();
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    [[nodiscard]] int size() const { return int(m_rows.size()); }
    [[nodiscard]] const std::array<QString, 20> &tagNames() const { return m_tagNames; }
    void setChecked(int row, bool checked);
    // Exchanges the destinations (name and number) of two rows; the checks
    // stay with the rows.
    void exchange(int a, int b);
    // Move-up and move-down: exchange with the neighbour. Returns the row
    // the selection moves to.
    int moveUp(int row);
    int moveDown(int row);

    // ImportationOrder: per row the destination number when checked, else
    // "0", each followed by a tab.
    [[nodiscard]] QString importationOrder() const;
    // Applies a stored order: for each position with a number d, the row
    // holding d exchanges its destination with that row, which is checked;
    // a 0 unchecks the row.
    void applyOrder(const QString &order);
    // Lines the fields up with the destinations their column names stand
    // for (ImportGuess::destinationsFor): a named field is imported into its
    // destination, an unnamed one is not. Nothing changes when no name was
    // recognised.
    void applyDestinations(const QList<int> &destinations);

    // The delimiter menu: entries and the delimiter each stands for.
    [[nodiscard]] static QStringList delimiterMenu();
    [[nodiscard]] static QString delimiterFor(int index);
    // The encoding menu: "なし" then the character sets.
    [[nodiscard]] static QStringList encodingMenu();
    // The converter name of an entry ("" for "なし" or an unknown set).
    [[nodiscard]] static QByteArray encodingFor(int index);
    // The entry of an encoding name (0 when none fits).
    [[nodiscard]] static int encodingIndexOf(const QByteArray &name);

private:
    std::array<QString, 20> m_tagNames;
    QList<Row> m_rows;
};

} // namespace qvl
