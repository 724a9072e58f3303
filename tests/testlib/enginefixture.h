#pragma once
// One worker engine in a thread, connected to one application end that the test drives frame
// by frame.
#include "appendpoint.h"
#include "threadrunner.h"

#include <QTest>

namespace TovoTest {

template<typename Engine>
struct EngineFixture
{
    explicit EngineFixture(typename ThreadRunner<Engine>::Maker make)
        : runner(app.address(), std::move(make))
    {
        runner.start();
        connected = app.waitForWorker();
    }
    ~EngineFixture() { stop(); }

    // Ends the engine's thread; a fixture whose engine uses its own members stops it first.
    void stop()
    {
        runner.abort();
        // Closing the application end ends a loop blocked in its wait; the socket goes away
        // with the event loop's next turns.
        app.connection().close();
        if (!QTest::qWaitFor([this] { return runner.isFinished(); }, 20000))
            qWarning("The worker thread did not stop");
    }

    // Sends the metadata (if any) and the command; every frame up to the command's end.
    QList<Frame> command(int cmd, const QByteArray &payload = QByteArray(),
                         const Tovo::MetaData &metaData = Tovo::MetaData())
    {
        if (!metaData.isEmpty())
            app.sendMetaData(metaData);
        app.send(cmd, payload);
        return app.untilDone();
    }
    // The error code that ends the command; 0 for finished, -1 when it did not end.
    int result(int cmd, const QByteArray &payload, const Tovo::MetaData &metaData = Tovo::MetaData())
    {
        const QList<Frame> frames = command(cmd, payload, metaData);
        if (frames.isEmpty() || !frames.last().endsCommand())
            return -1;
        return frames.last().cmd == Tovo::MSG_FINISHED ? 0 : frames.last().errorCode();
    }

    AppEndpoint app;
    ThreadRunner<Engine> runner;
    bool connected = false;
};

} // namespace TovoTest
