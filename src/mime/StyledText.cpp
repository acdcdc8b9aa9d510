#include "mime/StyledText.h"

namespace qvl {

QString StyledText::runText(int i) const
{
    if (i < 0 || i >= runs.size())
        return {};
    const int from = qBound(0, runs[i].start, int(text.size()));
    const int to = i + 1 < runs.size() ? qBound(from, runs[i + 1].start, int(text.size()))
                                        : int(text.size());
    return text.mid(from, to - from);
}

void StyledText::insert(int position, const QString &s)
{
    position = qBound(0, position, int(text.size()));
    text.insert(position, s);
    for (StyleRun &r : runs) {
        // The run that begins at the very start keeps its place: there is
        // no character in front of it whose style the insertion could take.
        if (r.start > position || (r.start == position && position > 0))
            r.start += int(s.size());
    }
}

} // namespace qvl
