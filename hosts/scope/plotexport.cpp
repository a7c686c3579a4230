// SPDX-License-Identifier: MIT
#include "plotexport.h"

#include "eventformat.h"

#include <qwt_plot.h>
#include <qwt_plot_renderer.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

namespace {

// Renders a plot at its widget's size to an image, a file or the clipboard. picture() paints the
// pixels that both the clipboard and the PNG use, while an SVG is drawn by Qwt straight into the
// file. save() chooses by suffix, ignoring case; a name with another suffix, or none, gets PNG
// data.
constexpr int SvgDotsPerInch = 96; // a screen's: the picture as large as the widget

QString shown(const QString &path)
{
    return EventFormat::printable(QDir::toNativeSeparators(path));
}

} // namespace

namespace PlotExport {

QImage picture(QwtPlot &plot)
{
    const qreal ratio = plot.devicePixelRatioF();
    // At a ratio of 2 a 600 x 400 widget gives 1200 x 800 pixels, while the painter still works in
    // 600 x 400 units.
    QImage image(plot.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage's pixels are uninitialised, so they are filled before painting.
    image.fill(plot.palette().color(plot.backgroundRole()));
    QPainter painter(&image);
    QwtPlotRenderer renderer;
    renderer.render(&plot, &painter, QRectF(QPointF(0, 0), QSizeF(plot.size())));
    return image;
}

bool save(QwtPlot &plot, const QString &path, QString *error)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) != 0) {
        QImageWriter writer(path, "png");
        if (writer.write(picture(plot)))
            return true;
        *error = QStringLiteral("cannot write %1: %2").arg(shown(path), writer.errorString());
        return false;
    }
    // The renderer says nothing of a file it could not write: opening it
    // first tells why, and its size after whether it was written.
    QFile file(path);
    // Opening truncates an old file, so its former content cannot pass the size check below.
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(shown(path), file.errorString());
        return false;
    }
    file.close();
    QwtPlotRenderer renderer;
    // 25.4 mm to the inch: 960 pixels at 96 per inch make 254 mm.
    const QSizeF millimetres = QSizeF(plot.size()) * 25.4 / SvgDotsPerInch;
    renderer.renderDocument(&plot, path, QStringLiteral("svg"), millimetres, SvgDotsPerInch);
    if (QFileInfo(path).size() == 0) {
        *error = QStringLiteral("cannot write %1: nothing was written").arg(shown(path));
        return false;
    }
    return true;
}

void copyToClipboard(QwtPlot &plot)
{
    QGuiApplication::clipboard()->setImage(picture(plot));
}

} // namespace PlotExport
