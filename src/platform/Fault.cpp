/*
 * Maps each fault kind to the text the log writes and builds the exception that carries it. The
 * message returned by what() is composed once, at construction: the kind's text, followed by ": "
 * and the detail when there is one.
 */
#include "platform/Fault.h"

namespace qvl {

QString faultText(FaultKind kind)
{
    switch (kind) {
    case FaultKind::NilObject: return QStringLiteral("Nil Object Exception");
    case FaultKind::OutOfBounds: return QStringLiteral("Out of Bounds Exception");
    case FaultKind::TypeMismatch: return QStringLiteral("Type Mismatch Exception");
    case FaultKind::IllegalCast: return QStringLiteral("Illegal cast Exception");
    case FaultKind::StackOverflow: return QStringLiteral("Stack overflow Exception");
    }
    return {};
}

Fault::Fault(FaultKind kind, QString detail)
    : m_kind(kind), m_detail(std::move(detail))
{
    m_what = faultText(kind).toStdString();
    if (!m_detail.isEmpty())
        m_what += ": " + m_detail.toStdString();
}

void throwFault(FaultKind kind, const QString &detail)
{
    throw Fault(kind, detail);
}

} // namespace qvl
