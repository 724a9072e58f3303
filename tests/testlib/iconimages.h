#pragma once
// Small image files for the icon tests, made with Qt's own writers: each image is a square
// filled with a colour of its own size, so a test tells which one was kept.
#include <QByteArray>
#include <QList>

namespace TovoTest {

// The ARGB colour that fills the square of this size.
quint32 iconColour(int size);
// A PNG file of one square.
QByteArray pngIcon(int size);
// An ICO file holding one square of each size, in the order given (each at most 256).
QByteArray icoIcon(const QList<int> &sizes);
// A BMP file that claims 30000 x 30000 pixels and holds only its header: an image no reader
// should try to allocate.
QByteArray hugeBmpClaim();

} // namespace TovoTest
