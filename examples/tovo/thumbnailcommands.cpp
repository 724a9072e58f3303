// tovo thumbnail: a preview of a file through the thumbnail cache and the thumbnail worker.
#include "command.h"
#include "guiapplication.h"

#include "previewjob.h"

#include <QImageWriter>
#include <QPixmap>
#include <QRegularExpression>

using namespace Example;

namespace {

// The file had no preview: no plug-in takes its type, or none could make one.
constexpr int NoPreviewExitCode = 3;
// The pattern lets four digits through, so this limit is what turns away sizes from 4097 to 9999.
constexpr int MaxSide = 4096;

// "N" for a square box or "WxH".
QSize sizeFromArgument(const QString &argument)
{
    // At most four digits a side, so toInt() below cannot overflow. "640x480" captures 640 and
    // 480; "256" leaves the second capture empty.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,4})(?:x([0-9]{1,4}))?$"));
    const QRegularExpressionMatch match = pattern.match(argument);
    if (!match.hasMatch()) {
        return QSize();
    }
    const int width = match.captured(1).toInt();
    // A missing height means a square box: "256" becomes 256 by 256.
    const int height = match.captured(2).isEmpty() ? width : match.captured(2).toInt();
    // "0" and "5000" both match the pattern, so the range needs its own test. A default QSize is
    // invalid, which is how the caller tells a bad argument from a good one.
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) {
        return QSize();
    }
    return QSize(width, height);
}

int thumbnail(const QStringList &arguments)
{
    if (arguments.size() != 3) {
        return usage();
    }
    const QSize size = sizeFromArgument(arguments.at(1));
    if (!size.isValid()) {
        err() << "tovo: SIZE is a number of pixels up to " << MaxSide << ", or WIDTHxHEIGHT" << Qt::endl;
        return UsageExitCode;
    }
    const QUrl url = urlFromArgument(arguments.at(0));
    // toLocalFile() gives an empty string for a URL that is not a local file, so a remote OUT is
    // turned away before any preview is made.
    const QString output = urlFromArgument(arguments.at(2)).toLocalFile();
    if (output.isEmpty()) {
        err() << "tovo: OUT.png is a local file" << Qt::endl;
        return UsageExitCode;
    }

    Tovo::PreviewJob *job = Tovo::filePreview({MFileItem(url)}, size);
    QImage preview;
    // The lambda writes into the local above through a reference, so it has to be connected before
    // runJob() and the image is read only after that call has returned.
    QObject::connect(job, &Tovo::PreviewJob::gotPreview, job,
                     [&preview](const MFileItem &, const QPixmap &pixmap) { preview = pixmap.toImage(); });
    const int status = runJob(job);
    if (status != 0) {
        return status;
    }
    // A job can end without an error and still never have delivered a pixmap; the image is then
    // null, and the command reports that with its own exit code.
    if (preview.isNull()) {
        err() << "tovo: No preview of " << escaped(url.toDisplayString(QUrl::PreferLocalFile)) << Qt::endl;
        return NoPreviewExitCode;
    }
    // The format is named outright, so the output is PNG whatever suffix the file name has.
    QImageWriter writer(output, "png");
    if (!writer.write(preview)) {
        err() << "tovo: Cannot write " << escaped(output) << ": " << writer.errorString() << Qt::endl;
        return 1;
    }
    // The size printed is that of the image received, not the box the user asked for.
    out() << escaped(output) << ": " << preview.width() << 'x' << preview.height() << Qt::endl;
    return 0;
}

} // namespace

TOVO_EXAMPLE_GUI_COMMAND("thumbnail", "FILE SIZE OUT.png", thumbnail);
