#pragma once

#include "merge/MergeTemplate.h"

#include <QByteArray>
#include <QStringView>

#include <mutex>
#include <vector>

namespace qvl {

// The UTF-8 quoted-printable encoding of a run's personalised text, made of
// the template's shared stretches and the recipient's values: a stretch is
// encoded once for each column its line is at when it starts (and for what
// follows it), and copied in the messages after that.
// The result is what appendUtf8QuotedPrintable writes for the whole text.
class StretchQuotedPrintable
{
public:
    explicit StretchQuotedPrintable(int stretchCount);

    // Appends the encoding of `text`, made of `pieces` (covering it in
    // order), to `out`. Safe to call from several threads.
    void append(QStringView text, const MergeTemplate::Pieces &pieces, QByteArray &out);

    // Encodings held, in bytes (each run holds them until it ends).
    [[nodiscard]] qsizetype heldBytes() const { return m_held; }

private:
    struct Variant
    {
        qint8 column = 0;    // where the line stood when the stretch began
        quint8 follows = 0;  // what follows it: 0 no line end, 1 CR or the end, 2 LF
        qint8 took = 0;      // units after it taken with it (an LF after a last CR)
        qint8 endColumn = 0; // where the line stands after it
        QByteArray bytes;
    };
    std::vector<std::vector<Variant>> m_variants; // by stretch
    qsizetype m_held = 0;
    std::mutex m_lock;
};

} // namespace qvl
