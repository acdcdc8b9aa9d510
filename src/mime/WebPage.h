#pragma once

#include <QByteArray>
#include <QString>

namespace qvl {

// The charset a page declares in its META element ("" when none): the
// first META in the head whose HTTP-EQUIV is "Content-Type" decides.
[[nodiscard]] QString HTML_GetCharsetFromCode(const QString &page);

// The folder part of a page address ("http://h/a/b.html" -> "http://h/a/");
// the address unchanged when its last piece holds no ".".
[[nodiscard]] QString GuessBaseHref(const QString &url);

// The HTTP reason phrase of a status code as the delivery log writes it.
[[nodiscard]] QString httpReason(int code);

// The URL of the web-page format: the first line of the body, or the second
// line after "<-- START -->" when the text holds that marker.
[[nodiscard]] QString webPageUrl(const QString &edBody);
// The base address: the second line of the body (after the marker), or the
// guess from the URL when it is empty.
[[nodiscard]] QString webPageBase(const QString &edBody);

// msgBody of the web-page format from a received page: read in the charset
// of the Content-Type header value (or the META one, or ISO-8859-1), with
// a BASE element in front of the first "</HEAD>" unless it has one.
[[nodiscard]] QString webPageBody(const QString &edBody, const QString &contentTypeHeader,
                                  const QByteArray &page);

} // namespace qvl
