#include "packing_p.h"

#include <memory>
#include <vector>

namespace Tovo {

namespace {
// Devices of this thread's ended streams. A handler may run a stream inside another, so the
// pool hands out as many as are in use at once; it rarely holds more than two.
thread_local std::vector<std::unique_ptr<QBuffer>> t_devices;

QBuffer *takeDevice()
{
    if (t_devices.empty()) {
        auto *device = new QBuffer;
        // As QDataStream does for its own: no one listens, so nothing is to be announced.
        device->blockSignals(true);
        return device;
    }
    QBuffer *device = t_devices.back().release();
    t_devices.pop_back();
    return device;
}

QBuffer *openedForReading(const QByteArray &payload)
{
    QBuffer *device = takeDevice();
    device->setData(payload);
    device->open(QIODevice::ReadOnly);
    return device;
}

QBuffer *openedForWriting(QByteArray *payload)
{
    QBuffer *device = takeDevice();
    device->setBuffer(payload);
    device->open(QIODevice::WriteOnly | QIODevice::Append);
    return device;
}
} // namespace

PayloadStream::PayloadStream(const QByteArray &payload)
    : m_device(openedForReading(payload)),
      m_stream(m_device)
{ }

PayloadStream::PayloadStream(QByteArray *payload)
    : m_device(openedForWriting(payload)),
      m_stream(m_device)
{ }

PayloadStream::~PayloadStream()
{
    m_stream.setDevice(nullptr);
    m_device->close();
    // Lets go of the payload: a read one is shared, a written one belongs to the caller.
    m_device->setBuffer(nullptr);
    t_devices.emplace_back(m_device);
}

} // namespace Tovo
