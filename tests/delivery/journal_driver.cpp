// A headless send of a saved document, for tests that kill it half-way:
//   journal_driver <document> <journal folder> <log folder>
// Loads the document, sends to every unsent recipient without asking
// anything, and exits when the run is over.
#include "delivery/DeliveryRun.h"
#include "delivery/RunSettings.h"
#include "document/DocumentFile.h"
#include "document/MailingDocument.h"

#include <QCoreApplication>

#include <cstdio>

using namespace qvl;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: journal_driver <document> <journal folder> <log folder>\n");
        return 2;
    }
    MailingDocument doc;
    doc.Mailfile = args.at(1);
    if (!Document_Load(doc, DocumentLoadOptions()).opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args.at(1)));
        return 1;
    }
    RunSettings s;
    s.hostName = QStringLiteral("client.test");
    s.prefs.Prefs_DeliveryReport = 0;
    s.prefs.Prefs_ReconnectOnConnectionDrop = 0;
    s.journalFolder = args.at(2);
    s.connectionLogFolder = args.at(3);
    s.scriptDriven = true;
    DeliveryRun run(doc, s);
    QObject::connect(&run, &DeliveryRun::runFinished, &app, &QCoreApplication::quit);
    run.Mail_Send(DeliveryRun::ModeSend, false);
    std::printf("STARTED %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    return run.isRunning() ? app.exec() : 1;
}
