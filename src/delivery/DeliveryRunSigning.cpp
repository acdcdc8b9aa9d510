// The checks of a run's start that belong to the list headers and DKIM
// signing: both are off unless the document sets them.
#include "delivery/DeliveryRun.h"

#include "app/ErrorLog.h"
#include "document/MailingDocument.h"
#include "mime/ComposeRun.h"
#include "mime/Dkim.h"
#include "mime/ListHeaders.h"

namespace qvl {

namespace {
const char *const kCls = "Dlg_Mail";
// The button that opens the settings of both.
const QString kSettingsButton = QStringLiteral("PB_DeliveryExtras");
constexpr int kSettingsPage = 2;
} // namespace

bool DeliveryRun::Mail_CheckListHeaders()
{
    // Passes when unsubscribe headers are off or no compose run exists. ListHeaders::problem
    // returns an empty string for acceptable addresses; anything else is the message shown by
    // failCheck.
    return guarded(methodAt(kCls, "Mail_CheckListHeaders"), [&]() -> bool {
        const ListHeaderSettings &s = m_doc.listHeaders();
        if (!s.unsubscribeOn() || !m_compose)
            return true;
        const ComposeRun &run = *m_compose;
        const auto check = [&](const RecipientEntry *entry) -> bool {
            const auto tags = [&](const QString &t) {
                // Without a recipient or a processTags function the text passes unchanged.
                return entry && run.processTags ? run.processTags(t, *entry) : t;
            };
            const QString problem = ListHeaders::problem(ListHeaders::addresses(s, tags));
            if (problem.isEmpty())
                return true;
            failCheck(entry ? problem + QStringLiteral("（%1）").arg(entry->address()) : problem, kSettingsPage,
                      kSettingsButton, {});
            return false;
        };
        // Without tags every recipient gets the same addresses.
        const bool personal = s.unsubscribeMailto.contains(u'[') || s.unsubscribeWeb.contains(u'[');
        if (!personal)
            return check(nullptr);
        for (const RecipientEntries &slot : std::as_const(SMTP_Rcpt))
            for (const RecipientEntry &e : slot)
                if (!check(&e))
                    return false;
        return true;
    });
}

bool DeliveryRun::Mail_PrepareSigning()
{
    return guarded(methodAt(kCls, "Mail_PrepareSigning"), [&]() -> bool {
        if (!m_compose)
            return true;
        // Clears the signer of an earlier run first, so a document with DKIM turned off never
        // signs with an old key.
        m_compose->dkim.reset();
        const DkimSettings &s = m_doc.dkim();
        if (!s.on)
            return true;
        DkimSigner::Loaded loaded = DkimSigner::load(s);
        // A failed load shows loaded.error and stops the start; the signer is moved into the
        // compose run only after it loaded.
        if (!loaded.signer) {
            failCheck(loaded.error, kSettingsPage, kSettingsButton, {});
            return false;
        }
        const char *algorithm =
            loaded.signer->algorithm() == DkimSigner::Algorithm::Ed25519Sha256 ? "ed25519-sha256" : "rsa-sha256";
        Log_Connection(QStringLiteral(" ~ Status: DKIM signing as d=%1 s=%2 (%3)\n")
                           .arg(s.domain.trimmed(), s.selector.trimmed(), QLatin1String(algorithm)),
                       0);
        m_compose->dkim = std::move(loaded.signer);
        return true;
    });
}

} // namespace qvl
