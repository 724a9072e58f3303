#pragma once
// Frames of the worker channel as the tests' peers write and read them, built apart from the
// channel's own code so that its wire form is checked rather than assumed: a ten-byte header
// ("%6zx_%2x_": payload length and command in hex, padded with spaces) and the payload.
#include "frame.h"

#include <QByteArray>
#include <QList>

namespace TovoTest {

constexpr int WireHeaderSize = 10;

QByteArray frame(int cmd, const QByteArray &payload = QByteArray());

// Moves the complete frames at the front of buffer to frames; a partial one stays in buffer.
void takeFrames(QByteArray &buffer, QList<Frame> &frames);

// Bytes that differ from one offset to the next and from one seed to another, so that a frame
// cut, shifted or mixed up with another shows in a comparison.
QByteArray pattern(qsizetype size, int seed);

} // namespace TovoTest
