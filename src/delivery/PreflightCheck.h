#pragma once

#include "delivery/RunComposer.h"
#include "document/RecipientTypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace qvl {

class CharsetCheck;
class RecipientTable;
struct ComposeRun;

// One thing the check before a run found.
struct PreflightProblem
{
    enum class Kind {
        UnknownTag,          // a bracketed word no tag of the document has
        BadStatement,        // a conditional statement that does not parse
        MissingFile,         // an attachment (or a reference to one) without its file
        UncarriedCharacters, // characters the document's character set has no code for
        Oversized,           // a message above the size limit
        BadAddress,          // an address RCPT TO would not carry
        HiddenFolder,        // an attached file in a hidden folder, for the user to confirm
        OutsideHome,         // an attached file outside the user's home, likewise
    };
    Kind kind = Kind::UnknownTag;
    // The recipient whose message has it; kNoRecipient when it lies in the
    // document's texts or attachments and so concerns every message.
    RecipientId id = kNoRecipient;
    QString field; // as the window names it: 件名, 本文, メールアドレス, 添付ファイル ...
    QString text;  // what is wrong, in the window's words

    friend bool operator==(const PreflightProblem &, const PreflightProblem &) = default;
};

struct PreflightOptions
{
    static constexpr qint64 kDefaultSizeLimit = 10 * 1024 * 1024;
    // Messages above this many bytes (as written, before dot-stuffing).
    qint64 sizeLimit = kDefaultSizeLimit;
    // Attached files outside this folder are listed; the user's home when
    // empty.
    QString homePath;
    // Work done between two turns of the event loop.
    int sliceMs = 10;
};

// The check of every recipient a normal send would write to, before the run
// (or from the menu). Each message is merged and composed by the run's own
// code (composeRun, the run's merge tags and statements, Send_Message), so
// what is found is what would be sent.
//
// It works on the event loop in slices of a few milliseconds, never in one
// go, so the window stays live and a cancel is seen at once. The recipients
// are taken by their ids when the check starts; each one is read from its
// row when its turn comes, so rows removed, unchecked or sorted meanwhile
// are followed (a removed or unchecked row is skipped).
class PreflightCheck : public QObject
{
    Q_OBJECT

public:
    PreflightCheck(const RecipientTable &table, RunTexts texts, PreflightOptions options = {},
                   QObject *parent = nullptr);
    ~PreflightCheck() override;

    // Begins at the next turn of the event loop; finished() follows.
    void start();
    // Stops after the recipient being checked; finished() follows at once.
    void cancel();
    // The whole check at once, without turns of the event loop.
    void runToEnd();
    // As much of the check as `ms` milliseconds allow, without turns of the
    // event loop: true when it is finished (a small document needs no
    // more); otherwise start() goes on from there.
    bool runFor(int ms);

    [[nodiscard]] bool isFinished() const { return m_finished; }
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    // Recipients to check and checked so far.
    [[nodiscard]] int total() const { return int(m_ids.size()); }
    [[nodiscard]] int done() const { return int(m_next); }
    [[nodiscard]] const QList<PreflightProblem> &problems() const { return m_problems; }

    // The field names used for the address and the whole message.
    static const QString kAddressField;
    static const QString kAttachmentField;
    static const QString kMessageField;

Q_SIGNALS:
    void progress(int done, int total);
    void finished();

private:
    void slice();
    void prepare();
    void finish();
    void checkDocument();
    void checkTags(const QString &field, const QString &text);
    void checkStatements(const QString &field, const QString &text, RecipientId id);
    void checkAttachmentFiles();
    void checkRecipient(RecipientId id);
    // `taggedBody`: the body with the entry's tags merged.
    void checkReferences(const RecipientEntry &entry, const QString &taggedBody);
    void add(PreflightProblem::Kind kind, RecipientId id, const QString &field, const QString &text);
    // Characters of `text` the set cannot carry, each once.
    [[nodiscard]] QString uncarriedCharacters(const QString &text) const;
    // The texts of the document a character-set field name stands for.
    [[nodiscard]] QString templateTextOf(const QString &field) const;
    [[nodiscard]] QString sizeText(qint64 bytes) const;

    QPointer<const RecipientTable> m_table;
    RunTexts m_texts;
    PreflightOptions m_options;
    QTimer m_timer;
    bool m_started = false;
    bool m_prepared = false;
    bool m_finished = false;
    bool m_cancelled = false;

    QList<RecipientId> m_ids;
    qsizetype m_next = 0;
    QList<PreflightProblem> m_problems;

    std::shared_ptr<ComposeRun> m_run;
    std::unique_ptr<CharsetCheck> m_charset;
    QStringList m_templateUncarried;
    QStringList m_tagTexts; // every tag the merge knows, brackets included
    bool m_statementsPerRecipient = false;
    bool m_referencesByTag = false;
    QSet<QString> m_listedNames;  // attachment names with a file (lower case)
    QSet<QString> m_missingNames; // attachment names whose file is gone (lower case)
    QSet<QString> m_plainRefs;    // references by name in the document (lower case)
    bool m_sizePerRecipient = false;
    QString m_messageId;
};

} // namespace qvl
