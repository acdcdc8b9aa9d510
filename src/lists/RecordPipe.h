#pragma once

#include "lists/RowMaker.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace qvl {

// The records of a delimited file, read on a thread of their own while the
// window's thread makes rows of the ones already read.
//
// Reading a large file's lines, decoding them and turning comma records
// into tab-separated ones was about a third of an import's work; here it
// runs beside the rest. The records arrive in batches, in the file's order,
// each with how far into the file it ends (for progress) and, for a comma
// record whose quote never closed, the line as it stood.
//
// The line source and the progress function are called on the reading
// thread only, from construction until next() says End or the pipe is
// destroyed (which stops the reading and waits for it): the caller leaves
// what they read alone meanwhile.
class RecordPipe
{
public:
    using LineSource = std::function<bool(QString &)>;
    // `csv`: lines are comma records (DelimitedText::CsvRecords), whose
    // quoted values may span lines; otherwise every line is a record.
    // `consumed`: how far into the file the lines given so far reach.
    // `maker`: the records are made into rows on the reading thread too
    // (see made()); it must outlive the pipe and is used by that thread
    // alone.
    RecordPipe(LineSource source, std::function<qint64()> consumed, bool csv, RowMaker *maker = nullptr);
    ~RecordPipe();
    RecordPipe(const RecordPipe &) = delete;
    RecordPipe &operator=(const RecordPipe &) = delete;

    enum class Next { Record, Wait, End };
    // The next record into `record` (valid until the next call); Wait when
    // none arrived within a few milliseconds (the caller gives the window
    // its turn and asks again); End after the last. A fault of the reading
    // thread is thrown here. With a maker, `record` is left empty and the
    // row made of it is made().at(madeIndex()).
    Next next(QStringView &record);
    // With a maker: the rows made of the records of a batch, and which of
    // them next() gave last. They stay where they are, whatever next()
    // reads meanwhile, until releaseMade() (the caller hands views of them
    // to the table in batches of its own).
    [[nodiscard]] const MadeRows &made() const { return *m_made; }
    [[nodiscard]] std::size_t madeIndex() const { return m_index - 1; }
    // Gives the batches before the current one back to the reader.
    void releaseMade();
    // About the record next() gave last.
    [[nodiscard]] qint64 consumed() const { return m_consumed; }
    [[nodiscard]] bool lastWasUnclosed() const { return m_unclosed; }
    [[nodiscard]] const QString &unclosedLine() const { return m_unclosedLine; }

private:
    struct Shared;
    struct Batch;
    std::unique_ptr<Shared> m_shared;
    bool m_makes;
    std::unique_ptr<Batch> m_batch; // the one being read out
    const MadeRows *m_made = nullptr;
    std::vector<std::unique_ptr<Batch>> m_held; // made rows still viewed
    std::size_t m_index = 0;
    std::size_t m_unclosedIndex = 0;
    qint64 m_consumed = 0;
    bool m_unclosed = false;
    QString m_unclosedLine;
};

} // namespace qvl
