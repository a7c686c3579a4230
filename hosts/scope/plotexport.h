// SPDX-License-Identifier: MIT
#ifndef PLOTEXPORT_H
#define PLOTEXPORT_H

#include <QImage>
#include <QString>

class QwtPlot;

// The plot as it is seen, through Qwt's renderer: axes, curves, markers and
// the legend, at the widget's size. Debian's Qwt is built with its SVG
// support (it links Qt SVG itself), so the scope needs no SVG module of its
// own for it.
namespace PlotExport {

QImage picture(QwtPlot &plot);
// A PNG, or an SVG when the name ends in .svg; false with a one-line reason.
bool save(QwtPlot &plot, const QString &path, QString *error);
void copyToClipboard(QwtPlot &plot);

} // namespace PlotExport

#endif // PLOTEXPORT_H
