/*
 * Cuts the middle out of a long text, counting UTF-16 units; where a cut would split a surrogate
 * pair the whole pair goes, so the result can be shorter than the limit.
 */
#include "mstringhandler.h"

namespace MStringHandler {

QString csqueeze(const QString &text, int maxLength)
{
    if (maxLength < 0) {
        maxLength = 0;
    }
    if (text.size() <= maxLength) {
        return text;
    }
    static constexpr QLatin1String Marker("...");
    if (maxLength < Marker.size() + 1) {
        qsizetype cut = maxLength;
        if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        return text.left(cut);
    }
    const qsizetype room = maxLength - Marker.size();
    // With maxLength 10, room is 7: 4 from the start, the marker, 3 from the end.
    qsizetype head = room - room / 2;
    qsizetype tail = room / 2;
    if (head > 0 && text.at(head - 1).isHighSurrogate()) {
        --head;
    }
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate()) {
        --tail;
    }
    return QStringView(text).left(head) + Marker + QStringView(text).right(tail);
}

} // namespace MStringHandler
