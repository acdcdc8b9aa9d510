#pragma once

#include "mime/StyledText.h"

#include <QByteArray>

class QTextDocument;

// The rich-text editor of the styled format keeps its text in a
// QTextDocument; these map its character formats and paragraph alignments
// to the runs of a StyledText and back.
namespace qvl::StyledTextDocument {

[[nodiscard]] StyledText fromDocument(const QTextDocument &doc);
// Replaces the document's content by the styled text.
void toDocument(const StyledText &styled, QTextDocument &doc);

// The editor's style data in the stored form, and the editor filled from
// stored text, "/style" bytes and "/alignment" pairs.
[[nodiscard]] QByteArray styleData(const QTextDocument &doc);
void load(QTextDocument &doc, const QString &text, const QByteArray &scrap,
          const QList<QPair<int, int>> &alignmentPairs);

} // namespace qvl::StyledTextDocument
