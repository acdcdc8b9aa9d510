#pragma once

#include "platform/Fault.h"

#include <QDateTime>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace qvl {

// The daily error log. One line per caught fault, appended to
// "<Folder_ErrorLogs>/Error Log <date>" and the file closed again at once.
class ErrorLog
{
public:
    // Sets the folder; an empty folder disables logging.
    static void setFolder(const QString &folder);
    [[nodiscard]] static QString folder();

    // "M/D hh:mm:ss <where> - <what>"
    [[nodiscard]] static QString formatLine(const QDateTime &when, const QString &where,
                                            const QString &what);
    // "Error Log " followed by the day's date. The classic short date holds
    // "/", which cannot appear in a file name here, so the date is written
    // as yyyy-MM-dd: still one file per day, and the files sort by date.
    [[nodiscard]] static QString fileName(const QDate &day);

    // Where a logging failure is reported (a message box in the application,
    // a qWarning by default). Receives "[Log_Exception]\n<kind text>."
    static void setFailureReporter(std::function<void(const QString &)> reporter);

    // Appends the line for now. Returns false when nothing was written.
    static bool write(const QString &where, const QString &what);
};

// Log_Exception of the application object.
void Log_Exception(const QString &where, const QString &what);

// Debug trace hook; deliberately writes nothing.
inline void Log_DebugInfo(int /*level*/, const QString & /*where*/, const QString & /*text*/) {}

// Maps a thrown exception onto the five fault kinds; false for other kinds.
[[nodiscard]] bool classifyException(std::exception_ptr ep, FaultKind &kind);

namespace detail {
// The guard itself: `placeText` is only called when a fault is logged.
template<typename Place, typename Fn>
auto guardedAt(const Place &placeText, Fn &&body) -> decltype(body())
{
    using R = decltype(body());
    try {
        return std::forward<Fn>(body)();
    } catch (...) {
        FaultKind kind;
        if (!classifyException(std::current_exception(), kind))
            throw;
        Log_Exception(placeText(), faultText(kind));
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
}
} // namespace detail

// Runs a handler body; when it throws one of the five fault kinds the rest is
// skipped, the fault is logged under `where` and the neutral result returned.
// Other exceptions go on to the caller, as the guards do not know them.
template<typename Fn>
auto guarded(const QString &where, Fn &&body) -> decltype(body())
{
    return detail::guardedAt([&where] { return where; }, std::forward<Fn>(body));
}

// The place text of a handler: "[Class] Name (event)" or "(method)".
[[nodiscard]] inline QString eventPlace(const char *cls, const char *name)
{
    return QStringLiteral("[%1] %2 (event)").arg(QLatin1String(cls), QLatin1String(name));
}
[[nodiscard]] inline QString methodPlace(const char *cls, const char *name)
{
    return QStringLiteral("[%1] %2 (method)").arg(QLatin1String(cls), QLatin1String(name));
}

// A handler's place kept as its two names: the text is only built when a
// fault is logged, so guarding a handler that runs thousands of times a
// second costs nothing while nothing goes wrong.
struct HandlerPlace
{
    const char *cls;
    const char *name;
    bool event = false;
    [[nodiscard]] QString text() const { return event ? eventPlace(cls, name) : methodPlace(cls, name); }
};

[[nodiscard]] constexpr HandlerPlace eventAt(const char *cls, const char *name)
{
    return {cls, name, true};
}

[[nodiscard]] constexpr HandlerPlace methodAt(const char *cls, const char *name)
{
    return {cls, name, false};
}

// guarded() with the place given as its names.
template<typename Fn>
auto guarded(const HandlerPlace &where, Fn &&body) -> decltype(body())
{
    return detail::guardedAt([&where] { return where.text(); }, std::forward<Fn>(body));
}

// A handler for connect() and timers: the body gets as many of the signal's
// arguments as it takes and runs under guarded() with the handler's place, so
// that a fault is logged where it happened and never unwinds through the
// emitter's frames.
template<typename Fn>
[[nodiscard]] auto guardedSlot(HandlerPlace where, Fn body)
{
    return [where, body = std::move(body)](auto &&...args)
               requires std::invocable<const Fn &, decltype(args)...>
    {
        guarded(where, [&] { static_cast<void>(body(std::forward<decltype(args)>(args)...)); });
    };
}

// Texts of network error codes for the connection logs (OTError).
[[nodiscard]] QString OTError(int code);

} // namespace qvl
