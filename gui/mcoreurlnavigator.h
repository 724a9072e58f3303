#pragma once
// The model behind a location bar: the current URL, a history with back, forward and up, and a
// saved state per history entry (such as a view's scroll position).
//
// Going to a parent folder asks the view to select the child folder the user came from; leaving an
// archive turns an archive protocol's URL back into a "file" URL.
#include "tovogui_export.h"

#include <QObject>
#include <QScopedPointer>
#include <QUrl>
#include <QVariant>

class MCoreUrlNavigatorPrivate;

class TOVOGUI_EXPORT MCoreUrlNavigator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QUrl currentLocationUrl READ currentLocationUrl WRITE setCurrentLocationUrl NOTIFY currentLocationUrlChanged)
    Q_PROPERTY(int historySize READ historySize NOTIFY historySizeChanged)
    Q_PROPERTY(int historyIndex READ historyIndex NOTIFY historyIndexChanged)
public:
    // The history holds at most this many entries, the newest first.
    static constexpr int MaxHistorySize = 100;

    explicit MCoreUrlNavigator(const QUrl &url, QObject *parent = nullptr);
    ~MCoreUrlNavigator() override;

    QUrl currentLocationUrl() const;
    // Makes `url` the newest entry and drops the entries ahead of the current one. An invalid,
    // empty or relative URL names no location and is ignored.
    void setCurrentLocationUrl(const QUrl &url);

    // A negative index is the current entry, one beyond the end the oldest.
    Q_INVOKABLE QUrl locationUrl(int historyIndex = -1) const;
    Q_INVOKABLE void saveLocationState(const QVariant &state);
    Q_INVOKABLE QVariant locationState(int historyIndex = -1) const;

    // Each returns whether anything changed.
    Q_INVOKABLE bool goBack();
    Q_INVOKABLE bool goForward();
    Q_INVOKABLE bool goUp();

    int historySize() const;
    // 0 is the newest entry.
    int historyIndex() const;

Q_SIGNALS:
    void currentLocationUrlChanged();
    void currentUrlAboutToChange(const QUrl &newUrl);
    void historySizeChanged();
    // After going up: the child folder the user came from.
    void urlSelectionRequested(const QUrl &url);
    void historyIndexChanged();
    void historyChanged();

private:
    void moveInHistory(int newIndex);
    QScopedPointer<MCoreUrlNavigatorPrivate> d;
};
