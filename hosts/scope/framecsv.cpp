// SPDX-License-Identifier: MIT
#include "framecsv.h"

#include "csamplehistory.h"
#include "eventformat.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStringList>

#include <cmath>

namespace FrameCsv {

// Turns frames into CSV text and writes a stretch of the history to a file. header() and row()
// return lines without a line end and must agree on the columns: time, optional seconds, data0,
// then the channels in order. So a header made with withSeconds needs rows whose seconds are not
// NaN. writeHistory() joins the two, collecting rows into chunks for the file.
QString field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString header(const CChannels::Set &channels, bool withSeconds)
{
    QStringList fields {QStringLiteral("time")};
    if (withSeconds)
        fields.append(QStringLiteral("seconds"));
    fields.append(QStringLiteral("data0"));
    for (const SChannel &channel : channels)
        fields.append(field(channel.label()));
    return fields.join(QLatin1Char(','));
}

QString localTime(qint64 timeMs)
{
    // Local time with its offset from UTC, as in the JSON lines.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timeMs);
    // Qt's ISO format leaves the offset out for plain local time, so the time is first given a
    // fixed one.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString number(double value)
{
    // Whole values print all their digits: 'g' with 12 digits would turn 2000000000000 into 2e+12.
    // The limit keeps the cast within qint64 and sends infinities to the line below.
    if (value == std::round(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 12);
}

QString row(qint64 timeMs, quint8 data0, const quint16 *words, const CChannels::Set &channels, double seconds)
{
    QStringList fields {localTime(timeMs)};
    if (!std::isnan(seconds))
        fields.append(QString::number(seconds, 'f', 3));
    fields.append(QString::number(data0));
    // words must hold CChannels::Count entries.
    for (int c = 0; c < CChannels::Count; ++c)
        fields.append(number(channels[static_cast<size_t>(c)].value(words[c])));
    return fields.join(QLatin1Char(','));
}

bool writeHistory(const QString &path, const CSampleHistory &history, int first, int last,
                  const CChannels::Set &channels, qint64 originMs, QString *error)
{
    // QSaveFile writes to a temporary file until commit(), so a failed return leaves an existing
    // file at path as it was.
    QSaveFile file(path);
    const auto fail = [&] {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(EventFormat::printable(QDir::toNativeSeparators(path)), file.errorString());
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail();
    QByteArray chunk = (header(channels, true) + QLatin1Char('\n')).toUtf8();
    // The range is clamped to the history; an empty one still gives a file with the header alone.
    for (int i = std::max(0, first); i < std::min(last, history.size()); ++i) {
        const double seconds = history.time(i);
        quint16 words[CChannels::Count];
        for (int c = 0; c < CChannels::Count; ++c)
            words[c] = static_cast<quint16>(history.value(c, i, false));
        chunk += row(originMs + std::llround(seconds * 1000), history.data0(i), words, channels, seconds).toUtf8();
        chunk += '\n';
        // Writing at 64 KiB keeps memory bounded however long the history is.
        if (chunk.size() >= (1 << 16)) {
            if (file.write(chunk) != chunk.size())
                return fail();
            chunk.clear();
        }
    }
    // The last partial chunk goes out here, and commit() runs only if it was written in full.
    if (file.write(chunk) != chunk.size() || !file.commit())
        return fail();
    return true;
}

} // namespace FrameCsv
