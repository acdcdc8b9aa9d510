#pragma once

#include <QLatin1String>

namespace qvl {

// Gives a new widget the name of the field it shows (bindings, scripts and
// tests find it by that name) and returns it.
template<typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace qvl
