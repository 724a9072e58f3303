#pragma once
// A web search provider that a URI filter plug-in offers for a typed text.
#include "tovogui_export.h"

#include <QScopedPointer>
#include <QString>
#include <QStringList>

class MUriFilterSearchProviderPrivate;

class TOVOGUI_EXPORT MUriFilterSearchProvider
{
public:
    MUriFilterSearchProvider();
    MUriFilterSearchProvider(const MUriFilterSearchProvider &other);
    MUriFilterSearchProvider &operator=(const MUriFilterSearchProvider &other);
    virtual ~MUriFilterSearchProvider();

    QString desktopEntryName() const;
    void setDesktopEntryName(const QString &desktopEntryName);
    // A plug-in may work the icon out on demand.
    virtual QString iconName() const;
    void setIconName(const QString &iconName);
    QString name() const;
    void setName(const QString &name);
    // The shortcuts that select the provider ("gg", "google"); the first is its default key.
    QStringList keys() const;
    void setKeys(const QStringList &keys);
    QString defaultKey() const;

private:
    QScopedPointer<MUriFilterSearchProviderPrivate> d;
};
