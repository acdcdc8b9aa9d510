#include "lists/RecordPipe.h"

#include "document/RowTextPool.h"
#include "lists/DelimitedText.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qvl {

namespace {

// A batch is handed over at this many records or units of text, and the
// reader waits while this many batches are not yet taken: memory stays
// bounded whatever the file's size, and each hand-over costs a lock.
constexpr std::size_t kBatchRecords = 512;
constexpr std::size_t kBatchUnits = std::size_t(1) << 16;
constexpr std::size_t kBatchesAhead = 8;
constexpr auto kWait = std::chrono::milliseconds(5);
// Fresh memory kept ready for the rows' texts (some thousands of rows).
constexpr std::size_t kRowMemoryAhead = std::size_t(8) << 20;

} // namespace

struct RecordPipe::Batch
{
    std::u16string text;
    std::vector<std::size_t> ends;   // end of each record in text
    std::vector<qint64> consumed;    // how far into the file, for each record
    // Records that are an unclosed quote's line: index and the line.
    std::vector<std::pair<std::size_t, QString>> unclosed;
    // With a maker, the rows instead of the records.
    MadeRows made;

    void add(const QString &record, qint64 reached, RowMaker *maker,
             const std::vector<qsizetype> *separators = nullptr)
    {
        if (maker) {
            maker->make(record, made, separators);
        } else {
            text.append(reinterpret_cast<const char16_t *>(record.utf16()), std::size_t(record.size()));
            ends.push_back(text.size());
        }
        consumed.push_back(reached);
    }
    [[nodiscard]] std::size_t records() const { return consumed.size(); }
    [[nodiscard]] bool full() const
    {
        return consumed.size() >= kBatchRecords || text.size() + made.textUnits() >= kBatchUnits;
    }
    void clear()
    {
        text.clear();
        ends.clear();
        consumed.clear();
        unclosed.clear();
        made.clear();
    }
};

struct RecordPipe::Shared
{
    std::mutex mutex;
    std::condition_variable taken;  // the reader may go on
    std::condition_variable filled; // a batch (or the end) is there
    std::deque<std::unique_ptr<Batch>> ready;
    // Batches given back, their room kept for the next ones.
    std::vector<std::unique_ptr<Batch>> spare;
    bool stop = false;
    bool done = false;
    std::exception_ptr fault;
    std::thread thread;

    // False when the pipe is stopping. `more`: a full batch, more records
    // are likely to follow.
    bool hand(std::unique_ptr<Batch> &batch, bool more)
    {
        std::unique_lock lock(mutex);
        taken.wait(lock, [&] { return stop || ready.size() < kBatchesAhead; });
        if (stop)
            return false;
        ready.push_back(std::move(batch));
        if (spare.empty()) {
            batch = std::make_unique<Batch>();
        } else {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        filled.notify_one();
        lock.unlock();
        // The rows made of a large file's records need fresh memory for
        // their texts: its first-use cost is taken here, not on the
        // window's thread.
        if (more)
            RowTextPool::reserveAhead(kRowMemoryAhead);
        return true;
    }

    // Reads every record into `batch`, handing it over as it fills; what it
    // holds when a fault stops the reading is still to be handed.
    void read(const LineSource &source, const std::function<qint64()> &consumed, bool csv, RowMaker *maker,
              std::unique_ptr<Batch> &batch)
    {
        QString record;
        if (csv) {
            DelimitedText::CsvRecords records(source);
            while (!records.atEnd()) {
                records.next(record);
                if (records.lastWasUnclosed())
                    batch->unclosed.emplace_back(batch->records(), records.unclosedLine());
                batch->add(record, consumed(), maker, records.separators());
                if (batch->full() && !hand(batch, true))
                    return;
            }
        } else {
            while (source(record)) {
                batch->add(record, consumed(), maker);
                if (batch->full() && !hand(batch, true))
                    return;
            }
        }
        if (batch->records() != 0)
            hand(batch, false);
    }
};

RecordPipe::RecordPipe(LineSource source, std::function<qint64()> consumed, bool csv, RowMaker *maker)
    : m_shared(std::make_unique<Shared>())
    , m_makes(maker != nullptr)
{
    Shared *shared = m_shared.get();
    shared->thread = std::thread([shared, source = std::move(source), consumed = std::move(consumed), csv, maker] {
        auto batch = std::make_unique<Batch>();
        std::exception_ptr fault;
        try {
            shared->read(source, consumed, csv, maker, batch);
        } catch (...) {
            // The records read before the fault come first.
            fault = std::current_exception();
            if (batch->records() != 0)
                shared->hand(batch, false);
        }
        std::lock_guard lock(shared->mutex);
        shared->fault = fault;
        shared->done = true;
        shared->filled.notify_one();
    });
}

RecordPipe::~RecordPipe()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->taken.notify_one();
    }
    m_shared->thread.join();
    RowTextPool::releaseAhead();
}

void RecordPipe::releaseMade()
{
    if (m_held.empty())
        return;
    for (auto &b : m_held)
        b->clear();
    std::lock_guard lock(m_shared->mutex);
    for (auto &b : m_held)
        m_shared->spare.push_back(std::move(b));
    m_held.clear();
}

RecordPipe::Next RecordPipe::next(QStringView &record)
{
    if (!m_batch || m_index >= m_batch->records()) {
        std::unique_lock lock(m_shared->mutex);
        if (m_shared->ready.empty()) {
            m_shared->filled.wait_for(lock, kWait, [&] { return !m_shared->ready.empty() || m_shared->done; });
            if (m_shared->ready.empty()) {
                if (!m_shared->done)
                    return Next::Wait;
                if (m_shared->fault)
                    std::rethrow_exception(std::exchange(m_shared->fault, nullptr));
                return Next::End;
            }
        }
        // Rows made of the batch read out may still be viewed: held until
        // releaseMade(). Records are not: the batch goes back at once.
        if (m_batch && m_makes) {
            m_held.push_back(std::move(m_batch));
        } else if (m_batch) {
            m_batch->clear();
            m_shared->spare.push_back(std::move(m_batch));
        }
        m_batch = std::move(m_shared->ready.front());
        m_shared->ready.pop_front();
        m_shared->taken.notify_one();
        m_index = 0;
        m_unclosedIndex = 0;
    }
    const Batch &b = *m_batch;
    if (m_makes) {
        m_made = &b.made;
        record = {};
    } else {
        const std::size_t from = m_index == 0 ? 0 : b.ends[m_index - 1];
        record = QStringView(b.text.data() + from, qsizetype(b.ends[m_index] - from));
    }
    m_consumed = b.consumed[m_index];
    m_unclosed = m_unclosedIndex < b.unclosed.size() && b.unclosed[m_unclosedIndex].first == m_index;
    if (m_unclosed)
        m_unclosedLine = b.unclosed[m_unclosedIndex++].second;
    ++m_index;
    return Next::Record;
}

} // namespace qvl
