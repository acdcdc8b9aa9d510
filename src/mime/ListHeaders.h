#pragma once

#include "document/DeliveryExtras.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qvl::ListHeaders {

// Longest unsubscribe address written, after merging: a header line may
// not pass 998 characters and an address cannot be folded.
inline constexpr qsizetype kMaxAddressLength = 900;

// The unsubscribe addresses of one recipient: the templates with their
// tags merged (`tags`; the identity when unset), a bare mail address made a
// mailto address, and what may not stand in an address (blanks, characters
// beyond ASCII, quotes and angle brackets) percent-encoded. Empty where the
// template is.
struct Addresses
{
    QString mailto;
    QString web;
    // What the merge gave, before encoding: the checks look at these.
    QString mergedMailto;
    QString mergedWeb;
};
[[nodiscard]] Addresses addresses(const ListHeaderSettings &settings,
                                  const std::function<QString(const QString &)> &tags);

// Why the addresses cannot go into the message (scheme, line breaks from a
// merge value, length), as the status line shows it; empty when they can.
[[nodiscard]] QString problem(const Addresses &addresses);

// Whether the web address asks for a one-click unsubscribe (https only).
[[nodiscard]] bool oneClick(const Addresses &addresses);

// The List-Id's "label.domain": the list name's ASCII letters and digits
// (others joined by "-", lower case), or "list-" and a digest of the name
// when it has none, then the domain of `fromAddress` ("localhost" without
// one).
[[nodiscard]] QByteArray listId(const QString &listName, const QString &fromAddress);

} // namespace qvl::ListHeaders
