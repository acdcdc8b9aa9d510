/*
 * Finds English misspellings with hunspell, loaded at construction from the first folder that
 * holds a readable en_US.aff and en_US.dic pair. Without the library or a dictionary, no word
 * counts as misspelled and watch attaches nothing. misspellings runs one word pattern over a text
 * and passes each standalone word to isMisspelled. SpellingHighlighter calls misspellings for each
 * text block and underlines the results while check-as-you-type is on. setCheckAsYouType re-runs
 * the highlighters that watch attached.
 */
#include "ui/SpellChecker.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#ifdef QVL_HAVE_HUNSPELL
#include <hunspell/hunspell.hxx>
#endif

namespace qvl {

namespace {

// Words of Latin letters, with inner apostrophes ("don't").
const QRegularExpression &wordPattern()
{
    // Built once and shared by every call. It matches ASCII letters only, so accented or Japanese
    // letters end a match: "don't" matches whole, while "'tis" matches only "tis".
    static const QRegularExpression re(QStringLiteral("[A-Za-z]+(?:'[A-Za-z]+)*"));
    return re;
}

} // namespace

struct SpellChecker::Engine
{
#ifdef QVL_HAVE_HUNSPELL
    std::unique_ptr<Hunspell> hunspell;
#endif
};

class SpellingHighlighter : public QSyntaxHighlighter
{
public:
    SpellingHighlighter(const SpellChecker *checker, QTextDocument *document)
        : QSyntaxHighlighter(document)
        , m_checker(checker)
    {
    }

protected:
    void highlightBlock(const QString &text) override
    {
        // Returning without setFormat leaves the block unmarked, so turning the flag off and
        // calling rehighlight removes old underlines.
        if (!m_checker->checkAsYouType())
            return;
        QTextCharFormat mark;
        mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        mark.setUnderlineColor(Qt::red);
        for (const auto &[start, length] : m_checker->misspellings(text))
            setFormat(start, length, mark);
    }

private:
    const SpellChecker *m_checker;
};

SpellChecker::SpellChecker(const QStringList &folders, QObject *parent)
    : QObject(parent)
    , m_engine(std::make_unique<Engine>())
{
#ifdef QVL_HAVE_HUNSPELL
    // Folders given by the caller replace the default list entirely. The folders are tried in
    // order.
    const QStringList search = folders.isEmpty()
                                   ? QStringList{QStringLiteral("/usr/share/hunspell"),
                                                 QStringLiteral("/usr/share/myspell/dicts"),
                                                 QStringLiteral("/usr/local/share/hunspell")}
                                   : folders;
    for (const QString &folder : search) {
        const QString aff = QDir(folder).filePath(QStringLiteral("en_US.aff"));
        const QString dic = QDir(folder).filePath(QStringLiteral("en_US.dic"));
        // Both files must be readable; a folder holding only one of them is passed over.
        if (QFileInfo(aff).isReadable() && QFileInfo(dic).isReadable()) {
            // QFile::encodeName gives the local 8-bit path form that the hunspell constructor
            // takes.
            m_engine->hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                            QFile::encodeName(dic).constData());
            break;
        }
    }
#else
    Q_UNUSED(folders);
#endif
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::isAvailable() const
{
#ifdef QVL_HAVE_HUNSPELL
    return m_engine->hunspell != nullptr;
#else
    return false;
#endif
}

bool SpellChecker::isMisspelled(const QString &word) const
{
#ifdef QVL_HAVE_HUNSPELL
    // The pattern is not anchored, so this only rejects words with no Latin letter run at all
    // (digits, punctuation, Japanese). Those are reported as correct without asking hunspell.
    if (!m_engine->hunspell || !wordPattern().match(word).hasMatch())
        return false;
    return !m_engine->hunspell->spell(word.toStdString());
#else
    Q_UNUSED(word);
    return false;
#endif
}

QStringList SpellChecker::suggestions(const QString &word) const
{
    QStringList out;
#ifdef QVL_HAVE_HUNSPELL
    if (!m_engine->hunspell)
        return out;
    for (const std::string &s : m_engine->hunspell->suggest(word.toStdString()))
        out << QString::fromStdString(s);
#else
    Q_UNUSED(word);
#endif
    return out;
}

QList<QPair<int, int>> SpellChecker::misspellings(const QString &text) const
{
    QList<QPair<int, int>> out;
    // When unavailable, no words are flagged and the list is empty.
    if (!isAvailable())
        return out;
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int start = int(m.capturedStart());
        const int end = int(m.capturedEnd());
        // A Latin word glued to other letters (a tag name in Japanese, a
        // mixed identifier) is not an English word.
        if ((start > 0 && text.at(start - 1).isLetterOrNumber())
            || (end < text.size() && text.at(end).isLetterOrNumber()))
            continue;
        if (isMisspelled(m.captured()))
            out.append({start, end - start});
    }
    return out;
}

QPair<int, int> SpellChecker::wordAt(const QString &text, int position)
{
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The end is inclusive, so a caret right after a word still finds it: position 3 in "cat
        // dog" gives {0, 3}. A position between words gives {position, 0}.
        if (position >= m.capturedStart() && position <= m.capturedEnd())
            return {int(m.capturedStart()), int(m.capturedLength())};
    }
    return {position, 0};
}

void SpellChecker::watch(QTextDocument *document)
{
    if (!document || !isAvailable())
        return;
    // The highlighter's parent is the document, and the QPointer goes null when the document
    // deletes it. setCheckAsYouType skips those entries.
    m_highlighters.append(new SpellingHighlighter(this, document));
}

void SpellChecker::setCheckAsYouType(bool on)
{
    // Setting the same value again triggers no rehighlight.
    if (m_asYouType == on)
        return;
    m_asYouType = on;
    for (const QPointer<SpellingHighlighter> &h : std::as_const(m_highlighters))
        if (h)
            h->rehighlight();
}

} // namespace qvl
