#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <memory>

class QTextDocument;

namespace qvl {

class SpellingHighlighter;

// English spelling through hunspell, when the program was built with it and
// a dictionary is installed. Only words of Latin letters are looked at:
// Japanese text has no dictionary here and is never flagged.
class SpellChecker : public QObject
{
    Q_OBJECT

public:
    // `folders` are searched for en_US.aff and en_US.dic; empty: the
    // system's dictionary folders.
    explicit SpellChecker(const QStringList &folders = {}, QObject *parent = nullptr);
    ~SpellChecker() override;

    [[nodiscard]] bool isAvailable() const;
    [[nodiscard]] bool isMisspelled(const QString &word) const;
    [[nodiscard]] QStringList suggestions(const QString &word) const;
    // Start and length of every misspelled word of `text`.
    [[nodiscard]] QList<QPair<int, int>> misspellings(const QString &text) const;
    // The word at `position` of `text` (start and length), or length 0.
    [[nodiscard]] static QPair<int, int> wordAt(const QString &text, int position);

    // Check-as-you-type on the given text documents: misspelled words are
    // underlined in red while `on`.
    void watch(QTextDocument *document);
    void setCheckAsYouType(bool on);
    [[nodiscard]] bool checkAsYouType() const { return m_asYouType; }

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
    QList<QPointer<SpellingHighlighter>> m_highlighters;
    bool m_asYouType = false;
};

} // namespace qvl
