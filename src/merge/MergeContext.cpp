/*
 * Holds a run's tag names and composes their bracketed tag texts once.
 */
#include "merge/MergeContext.h"

#include "app/Preferences.h"

namespace qvl {

MergeContext::MergeContext()
    : MergeContext(Preferences::defaultTagNames())
{
}

MergeContext::MergeContext(const std::array<QString, 20> &Tag_Opt)
{
    setTagNames(Tag_Opt);
}

// Rebuilds all 20 tags from the new names, so the names and the tags always stay in step.
void MergeContext::setTagNames(const std::array<QString, 20> &Tag_Opt)
{
    m_names = Tag_Opt;
    for (size_t i = 0; i < m_names.size(); ++i)
        m_tags[i] = u'[' + m_names[i] + u']';
}

} // namespace qvl
