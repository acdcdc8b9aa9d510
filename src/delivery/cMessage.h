#pragma once

#include <QString>

namespace qvl {

// The texts every message of a run is personalised from.
struct cMessage
{
    QString Subject;
    QString Body;
    QString Signature;
};

} // namespace qvl
