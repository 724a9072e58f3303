#pragma once
// The base class of URI filter plug-ins, which live in the plug-in folder "wv6/urifilters" and
// are made through their MPluginFactory. Each reads the filter data as the plug-ins before it
// left it and says whether it changed anything.
#include "murifilterdata.h"
#include "tovogui_export.h"

#include "mpluginmetadata.h"

#include <QHostInfo>
#include <QList>
#include <QObject>

class MUriFilterSearchProvider;

class TOVOGUI_EXPORT MUriFilterPlugin : public QObject
{
    Q_OBJECT
public:
    // The object name is the plug-in id, by which callers pick the plug-ins to run.
    MUriFilterPlugin(QObject *parent, const MPluginMetaData &metaData);
    ~MUriFilterPlugin() override;

    // True when the plug-in changed `data`.
    virtual bool filterUri(MUriFilterData &data) const = 0;

protected:
    void setFilteredUri(MUriFilterData &data, const QUrl &uri) const;
    void setErrorMsg(MUriFilterData &data, const QString &errorMsg) const;
    void setUriType(MUriFilterData &data, MUriFilterData::UriTypes type) const;
    void setArguments(MUriFilterData &data, const QString &args) const;
    // Chooses `provider` (which the plug-in keeps owning) to search for `term`; null drops the
    // current choice.
    void setSearchProvider(MUriFilterData &data, MUriFilterSearchProvider *provider, const QString &term,
                           const QChar &separator) const;
    // Appends the providers, in order, to the preferred ones.
    void setSearchProviders(MUriFilterData &data, const QList<MUriFilterSearchProvider *> &providers) const;
    QString iconNameFor(const QUrl &url, MUriFilterData::UriTypes type) const;
    // Blocks for at most `timeout` milliseconds.
    QHostInfo resolveName(const QString &hostname, unsigned long timeout) const;
};
