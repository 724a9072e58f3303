#pragma once
// The colour each test thumbnailer paints, so that a test can tell which one made a preview.
#include <QColor>
#include <QString>

namespace TestThumbColors {
inline QColor colorOf(const QString &id, int sequenceIndex = 0)
{
    const QString ids[] = {QStringLiteral("protofile"),     QStringLiteral("exactthumb"),
                           QStringLiteral("ancestorthumb"), QStringLiteral("textthumbnail"),
                           QStringLiteral("seqthumb"),      QStringLiteral("slowthumb")};
    for (int i = 0; i < int(std::size(ids)); ++i) {
        if (ids[i] == id) {
            return QColor(20 + 30 * i, 10 * sequenceIndex, 200);
        }
    }
    return QColor(Qt::black);
}
} // namespace TestThumbColors
