#pragma once

#include <QString>

#include <cstddef>
#include <exception>
#include <string>

namespace qvl {

// The run-time faults that guarded handlers catch and log. Anything else goes
// on to the caller.
enum class FaultKind { NilObject, OutOfBounds, TypeMismatch, IllegalCast, StackOverflow };

// The text the error log writes for a fault kind.
[[nodiscard]] QString faultText(FaultKind kind);

class Fault : public std::exception
{
public:
    explicit Fault(FaultKind kind, QString detail = {});
    [[nodiscard]] FaultKind kind() const noexcept { return m_kind; }
    [[nodiscard]] const QString &detail() const noexcept { return m_detail; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.c_str(); }

private:
    FaultKind m_kind;
    QString m_detail;
    std::string m_what;
};

[[noreturn]] void throwFault(FaultKind kind, const QString &detail = {});

// Bounds-checked element access: throws Out of Bounds instead of reading past
// the end. Works with any container that has size() and operator[].
template<typename Container>
[[nodiscard]] decltype(auto) checkedAt(Container &&c, qsizetype index)
{
    if (index < 0 || index >= static_cast<qsizetype>(c.size()))
        throwFault(FaultKind::OutOfBounds, QStringLiteral("index %1 of %2").arg(index).arg(c.size()));
    return c[static_cast<std::size_t>(index)];
}

// Dereference guard: throws Nil Object instead of following a null pointer.
template<typename T>
[[nodiscard]] T &notNull(T *p, const char *what = "object")
{
    if (!p)
        throwFault(FaultKind::NilObject, QString::fromLatin1(what));
    return *p;
}

} // namespace qvl
