#pragma once

#include "app/Preferences.h"
#include "merge/MergeContext.h"
#include "merge/RecipientEntry.h"

#include <QDateTime>
#include <QString>

class QTextDocument;

namespace qvl {

// What the text version of the preview shows for one recipient.
struct PreviewInput
{
    int format = 0;               // PopupFormat
    bool personalised = true;     // CheckCustom
    QString subject, body, signature;
    QString senderName, senderAddress, replyTo, defaultToHeader;
    int priorityIndex = 2;
    QString priorityCaption;
    QList<CustomHeaderRow> customHeaders;
    const RecipientEntry *entry = nullptr;
    MergeContext merge;
    QDateTime now = QDateTime::currentDateTime();
};

// The text version of a message as a mail reader shows it: the header block
// with its labels, the body and the signature, quote levels and one web
// address per line highlighted.
namespace PreviewRenderer {

void render(const PreviewInput &in, QTextDocument &out);
// The body of step 3 and the text shown below the header block.
[[nodiscard]] QString bodyText(const PreviewInput &in);
// The web address a line shows underlined: start and length, or length 0.
[[nodiscard]] QPair<int, int> lineAddress(const QString &line);
// The quote level a line is drawn in: 0 none, 1 blue, 2 green, 3 red.
[[nodiscard]] int quoteLevel(const QString &line);
// Preview_GetURL: the word at `position`, start and length, delimited as
// addresses are; and whether it is an address to open.
[[nodiscard]] QPair<int, int> wordAt(const QString &text, int position);
[[nodiscard]] bool isValidURL(const QString &word);

} // namespace PreviewRenderer

} // namespace qvl
