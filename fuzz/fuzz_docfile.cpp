// fuzz-link: qvl_document
// Feeds arbitrary bytes to the document reader. Besides not crashing, a
// document once read must write itself out stably: saving what was read,
// reading that again and saving it once more gives the same bytes.

#include "document/DocumentFile.h"
#include "document/MailingDocument.h"
#include "document/RecipientTable.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qvl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_docfile";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    MailingDocument doc;
    const DocumentLoadResult r = loadDocumentBytes(doc, bytes, QStringLiteral("fuzz"), {});
    if (r.faulted || !doc.LB_AddrList().checkInvariants().isEmpty())
        std::abort();

    const QByteArray once = serializeDocument(doc, {});
    MailingDocument again;
    const DocumentLoadResult r2 = loadDocumentBytes(again, once, QStringLiteral("fuzz"), {});
    const QByteArray twice = serializeDocument(again, {});
    if (r2.skippedAnything() || twice != once) {
        std::fprintf(stderr, "document does not write itself out stably\n");
        std::abort();
    }
    return 0;
}
