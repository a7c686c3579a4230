// SPDX-License-Identifier: MIT
#include "scopehelp.h"

#include "licencetext.h"

#include <qwt_global.h>

#include <QDir>

#ifndef KESTRIX_VERSION
// Builds the texts the scope shows about itself: the rich text for help, the rich text for the
// about box and the plain text for the version output. The three functions keep no state and can
// be called in any order. The about and version texts draw on the same sources, the version macros
// and LicenceText, but the about text escapes the licence lines and the path because it is read as
// HTML. KESTRIX_VERSION has to be a string literal, as it is pasted into QStringLiteral; this
// fallback serves a build that does not define it.
#define KESTRIX_VERSION "unknown"
#endif

namespace ScopeHelp {

QString helpHtml()
{
    return QStringLiteral(
        "<h3>kestrix-scope</h3>"
        "<p>The device's frames as eight channels against time since the port was opened; the bytes, frames and "
        "packets in the docks below. Open a port in the bar at the top (Enter in the port field opens it), or "
        "replay a capture from the File menu.</p>"
        "<h4>Keys</h4><table>"
        "<tr><td><b>Space</b></td><td>pause or resume the view (the device goes on)</td></tr>"
        "<tr><td><b>Home</b></td><td>the full view again after zooming or panning</td></tr>"
        "<tr><td><b>Ctrl+S</b></td><td>save a picture of the plot (PNG or SVG)</td></tr>"
        "<tr><td><b>Ctrl+Shift+C</b></td><td>copy the plot's picture</td></tr>"
        "<tr><td><b>Ctrl+E</b></td><td>export the frames in view as CSV</td></tr>"
        "<tr><td><b>Ctrl+R</b></td><td>record the events and frames, or stop</td></tr>"
        "<tr><td><b>Ctrl+T</b></td><td>arm the trigger (Single: take the next sweep)</td></tr>"
        "<tr><td><b>Ctrl+Shift+P</b></td><td>the plot alone, or everything again</td></tr>"
        "<tr><td><b>F1</b></td><td>this help</td></tr>"
        "<tr><td><b>Ctrl+Q</b></td><td>quit</td></tr></table>"
        "<h4>Mouse, on the plot</h4><table>"
        "<tr><td><b>Wheel</b></td><td>zoom in (away from you) or out about the pointer; with Ctrl the time "
        "alone, with Shift the values alone</td></tr>"
        "<tr><td><b>Drag</b></td><td>zoom into the rectangle; the right button goes back, Ctrl+right one "
        "step</td></tr>"
        "<tr><td><b>Middle drag, Ctrl+drag</b></td><td>pan</td></tr>"
        "<tr><td><b>Shift+click</b></td><td>marker A (left button) or B (right button) on the nearest "
        "frame</td></tr>"
        "<tr><td><b>Legend</b></td><td>click: show or hide a channel; double click or right click: edit "
        "it</td></tr></table>"
        "<h4>Trigger</h4>"
        "<p>A sweep of the window's length is taken where the channel crosses the level (rising or falling), "
        "the crossing at the position set, and shown until the next: Auto runs free while no crossing comes, "
        "Normal waits, Single takes one sweep until Arm.</p>"
        "<h4>Channels</h4>"
        "<p>Each word is shown as value = word \u00d7 scale + offset, the word unsigned or signed, under its name "
        "and unit. Edit them in the Channels dock; Load and Save share them as a channel file (JSON).</p>"
        "<h4>Measurements</h4>"
        "<p>For what is in view of each shown channel: minimum, maximum, mean, RMS, peak to peak, and the "
        "frequency at which it rises through its mean; with markers, the values at A and B and their "
        "difference, with \u0394t and 1/\u0394t.</p>");
}

// One arg() call with five strings replaces the markers in a single pass. A path such as
// /opt/%4/lib is therefore shown as it is, where chained arg() calls would take its %4 for a
// marker.
QString aboutHtml(const QString &libraryPath)
{
    // The version fills %1 in both places. The path gets the platform's separators first and is
    // escaped last, so that an ampersand or angle bracket in a folder name shows as text instead
    // of being read as markup.
    return QStringLiteral("<h3>kestrix-scope %1</h3>"
                          "<p>A desktop host of the Kestrix serial port library.</p>"
                          "<p>Library: %2</p>"
                          "<p>Kestrix %1. %3</p>"
                          "<p>Built with %4, and %5.</p>")
        .arg(QStringLiteral(KESTRIX_VERSION),
             libraryPath.isEmpty() ? QStringLiteral("not loaded")
                                   : QDir::toNativeSeparators(libraryPath).toHtmlEscaped(),
             LicenceText::kestrix(QStringLiteral("kestrix-scope")).toHtmlEscaped(), LicenceText::qt().toHtmlEscaped(),
             LicenceText::qwt(QStringLiteral(QWT_VERSION_STR)).toHtmlEscaped());
}

QString versionText()
{
    // Nothing is escaped here, as this is plain text. It ends with a newline, so it can be written
    // out as it stands. QWT_VERSION_STR is the version of the Qwt headers compiled against.
    return QStringLiteral("kestrix-scope %1\n%2\nBuilt with %3.\nBuilt with %4.\n")
        .arg(QStringLiteral(KESTRIX_VERSION), LicenceText::kestrix(QStringLiteral("kestrix-scope")), LicenceText::qt(),
             LicenceText::qwt(QStringLiteral(QWT_VERSION_STR)));
}

} // namespace ScopeHelp
