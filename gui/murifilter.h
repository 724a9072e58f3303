#pragma once
// Turns what a user typed (a short host name, a path, a web-search shortcut, a program name) into
// a URL by running the URI filter plug-ins over it, highest "X-Mirev-InitialPreference" first.
//
// One filter per process, made on first use with its plug-ins; use it from one thread at a time.
#include "murifilterdata.h"
#include "tovogui_export.h"

#include <QScopedPointer>
#include <QStringList>
#include <QUrl>

class MUriFilterPrivate;

class TOVOGUI_EXPORT MUriFilter
{
public:
    enum SearchFilterType {
        NormalTextFilter = 0x01,
        WebShortcutFilter = 0x02,
    };
    Q_DECLARE_FLAGS(SearchFilterTypes, SearchFilterType)

    // Null once the process is shutting down.
    static MUriFilter *self();

    // Runs every plug-in, or only those whose id `filters` names, in their order; true when any
    // of them changed the data.
    bool filterUri(MUriFilterData &data, const QStringList &filters = QStringList());
    // Replace the argument with the filtered form only when a plug-in changed it.
    bool filterUri(QUrl &url, const QStringList &filters = QStringList());
    bool filterUri(QString &text, const QStringList &filters = QStringList());
    // The filtered form, changed or not.
    QUrl filteredUri(const QUrl &url, const QStringList &filters = QStringList());
    QString filteredUri(const QString &text, const QStringList &filters = QStringList());
    // Runs the web-shortcut plug-in "murisearchfilter" for WebShortcutFilter and the default
    // search plug-in "muriikwsfilter" for NormalTextFilter; every plug-in without either bit.
    bool filterSearchUri(MUriFilterData &data, SearchFilterTypes types);

    // The ids of the loaded plug-ins, in the order they run.
    QStringList pluginNames() const;

private:
    friend class MUriFilterSingleton;
    MUriFilter();
    ~MUriFilter();
    Q_DISABLE_COPY(MUriFilter)
    QScopedPointer<MUriFilterPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MUriFilter::SearchFilterTypes)
