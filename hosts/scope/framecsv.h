// SPDX-License-Identifier: MIT
#ifndef FRAMECSV_H
#define FRAMECSV_H

#include "cchannels.h"

#include <QString>

#include <limits>

class CSampleHistory;

// Frames as CSV, for a recording and for an export of the plot's history:
// a header that names each channel with its unit ("Supply (V)"), and a row
// per frame with the local time (ISO 8601 with milliseconds and the offset
// from UTC), with an export the seconds on the plot's axis, the data byte,
// and each channel's value. Names are quoted as CSV quotes text, and
// cannot begin a formula (SChannel checks them).
namespace FrameCsv {

// `text` as a CSV field: quoted when it holds a comma, a quote or a line end.
QString field(const QString &text);
QString header(const CChannels::Set &channels, bool withSeconds);
QString localTime(qint64 timeMs);
// A value in full: a double's precision, no trailing zeros.
QString number(double value);
// With `seconds` (not NaN) the export's row, without it the recording's.
QString row(qint64 timeMs, quint8 data0, const quint16 *words, const CChannels::Set &channels,
            double seconds = std::numeric_limits<double>::quiet_NaN());

// Frames [first, last) of the history to path, the history's seconds
// counted from originMs; false with a one-line reason. The file is
// replaced only once it is written whole.
bool writeHistory(const QString &path, const CSampleHistory &history, int first, int last,
                  const CChannels::Set &channels, qint64 originMs, QString *error);

} // namespace FrameCsv

#endif // FRAMECSV_H
