#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace qvl::test {

// Collects header blocks with the values they must decode to, then has
// Python's email package (an independent parser) read them all back.
class EmailHeaderCheck
{
public:
    // The header must hold `name` once with this decoded unstructured text.
    static QJsonObject text(const QString &value);
    // ... an address with this display name and address.
    static QJsonObject mailbox(const QString &displayName, const QString &address);
    // ... an empty group of this name.
    static QJsonObject group(const QString &displayName);
    // ... no such header.
    static QJsonObject absent();

    void add(const QString &id, const QByteArray &header, const QJsonObject &expect);
    [[nodiscard]] qsizetype size() const { return m_cases.size(); }

    // Runs the checker; true when every block parsed to its texts. `report`
    // receives the checker's output.
    bool run(QString *report) const;

private:
    QList<QJsonObject> m_cases;
};

} // namespace qvl::test
