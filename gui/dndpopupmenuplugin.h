#pragma once
// A plug-in that adds actions to the menu shown after a drop. The drop job loads the plug-ins of
// the namespace "wv6/tovo_dnd", calls setup() with the dropped items and the destination, and
// shows the actions it returns, each given a parent of the job's.
#include "tovogui_export.h"
#include <QList>
#include <QObject>
#include <QUrl>

class MFileItemListProperties;
class QAction;

namespace Tovo {

class TOVOGUI_EXPORT DndPopupMenuPlugin : public QObject
{
    Q_OBJECT
public:
    explicit DndPopupMenuPlugin(QObject *parent = nullptr);
    ~DndPopupMenuPlugin() override;

    // The actions for this drop; none when the plug-in has nothing to offer.
    virtual QList<QAction *> setup(const MFileItemListProperties &fileItemProps, const QUrl &destination) = 0;
};
} // namespace Tovo
