#pragma once
// Base class of plug-ins that add overlay icons (emblems) to files, such as the state of a file
// under version control or synchronisation. A host loads such plug-ins itself, asks each for the
// overlays of the URLs it shows and listens for changes.
#include "tovocore_export.h"
#include <QObject>
#include <QStringList>
#include <QUrl>

class TOVOCORE_EXPORT MOverlayIconPlugin : public QObject
{
    Q_OBJECT
public:
    explicit MOverlayIconPlugin(QObject *parent = nullptr);
    ~MOverlayIconPlugin() override;

    // The icon names to draw over the file's icon; empty for none. Called on the host's thread;
    // answer from what is known now, and emit overlaysChanged when that changes.
    virtual QStringList overlayIconsFor(const QUrl &url) = 0;

Q_SIGNALS:
    void overlaysChanged(const QUrl &url, const QStringList &overlays);
};
