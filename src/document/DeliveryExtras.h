#pragma once

#include <QString>

namespace qvl {

// The list headers of a mailing: where a recipient unsubscribes (a mailto
// address and a web address, each a template with merge tags) and the name
// the List-Id is made from. All empty: no list header is written, and the
// messages are exactly those of a document that never had them.
struct ListHeaderSettings
{
    QString unsubscribeMailto; // "unsubscribe@example.com" or "mailto:...?subject=[E-mail]"
    QString unsubscribeWeb;    // "https://example.com/u?m=[E-mail]"
    QString listName;          // the List-Id's phrase, and its label when it is ASCII

    [[nodiscard]] bool unsubscribeOn() const
    {
        return !unsubscribeMailto.trimmed().isEmpty() || !unsubscribeWeb.trimmed().isEmpty();
    }
    [[nodiscard]] bool isEmpty() const { return !unsubscribeOn() && listName.trimmed().isEmpty(); }
    friend bool operator==(const ListHeaderSettings &, const ListHeaderSettings &) = default;
};

// DKIM signing of a mailing's messages: the signing domain (d=), the
// selector (s=) whose DNS record holds the public key, and the private
// key's file, read when a run starts. Off unless `on` is set.
struct DkimSettings
{
    bool on = false;
    QString domain;
    QString selector;
    QString keyFile;

    [[nodiscard]] bool isEmpty() const
    {
        return !on && domain.isEmpty() && selector.isEmpty() && keyFile.isEmpty();
    }
    friend bool operator==(const DkimSettings &, const DkimSettings &) = default;
};

} // namespace qvl
