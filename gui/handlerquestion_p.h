#pragma once
// One question a job puts to an interaction handler. The handler belongs to the delegate and may
// be asked again later, for this job or another: only the first answer after the question is this
// job's, so the first answer cuts every connection made for the question.
#include <QList>
#include <QObject>

#include <memory>
#include <utility>

namespace Tovo {

class HandlerQuestion
{
public:
    // Calls slot, in context, with the first answer among the signals connected so far.
    template<typename Handler, typename Signal, typename Slot>
    void onAnswer(const Handler *handler, Signal signal, const QObject *context, Slot slot)
    {
        auto connections = m_connections;
        *m_connections << QObject::connect(handler, signal, context, [connections, slot](auto &&...args) {
            for (const QMetaObject::Connection &connection : std::as_const(*connections)) {
                QObject::disconnect(connection);
            }
            slot(std::forward<decltype(args)>(args)...);
        });
    }

private:
    std::shared_ptr<QList<QMetaObject::Connection>> m_connections = std::make_shared<QList<QMetaObject::Connection>>();
};

} // namespace Tovo
