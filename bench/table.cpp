// SPDX-License-Identifier: MIT
#include "table.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QThread>

#include <cmath>

namespace Bench {

namespace {

QString number(double value)
{
    // Tested first because every comparison with NaN is false, which would send it to the
    // three-decimal case below.
    if (std::isnan(value))
        return QStringLiteral("-");
    const double magnitude = std::fabs(value);
    // Keeps about three significant digits: 123.4 gives 123, 12.34 gives 12.3, 1.234 gives 1.23
    // and 0.1234 gives 0.123. Below 1 the decimals stay at three, so 0.0004 prints as 0.000.
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    return QString::number(value, 'f', decimals);
}

// "median [min-max] unit", or the failures when no run succeeded.
QString summary(const Samples &samples, const QString &unit)
{
    QString text;
    if (!samples.isEmpty()) {
        text = QStringLiteral("%1 [%2-%3] %4")
                   .arg(number(samples.median()), number(samples.min()), number(samples.max()), unit);
    }
    // With no successful run the text is still empty here, and trimmed() takes off the leading
    // space: two failures alone give "(2 failed)".
    if (!samples.failures().isEmpty())
        text += QStringLiteral(" (%1 failed)").arg(samples.failures().size());
    return text.trimmed();
}

// JSON has no NaN. A default QJsonValue is null, so the key stays in the object with no number.
QJsonValue jsonNumber(double value)
{
    return std::isnan(value) ? QJsonValue() : QJsonValue(value);
}

QJsonObject json(const Samples &samples)
{
    QJsonArray runs;
    for (double value : samples.values())
        runs.append(value);
    QJsonObject object {
        {QStringLiteral("median"), jsonNumber(samples.median())},
        {QStringLiteral("min"), jsonNumber(samples.min())},
        {QStringLiteral("max"), jsonNumber(samples.max())},
        {QStringLiteral("runs"), runs},
    };
    // The key is there only when a run failed; a reader has to take its absence as no failures.
    if (!samples.failures().isEmpty())
        object.insert(QStringLiteral("failures"), QJsonArray::fromStringList(samples.failures()));
    return object;
}

} // namespace

// Below 1 is better for a time and worse for a rate: 90 MB/s against 100 MB/s gives 0.9. A NaN
// median on either side makes the ratio NaN.
double Table::ratio(const Figure &figure)
{
    return figure.ours.median() / figure.baseline.median();
}

QString Table::text() const
{
    const QStringList header {QStringLiteral("row"),
                              QStringLiteral("figure"),
                              QStringLiteral("kestrix: median [min-max]"),
                              QStringLiteral("baseline"),
                              QStringLiteral("baseline: median [min-max]"),
                              QStringLiteral("ratio")};
    QVector<QStringList> lines {header};
    for (const Figure &figure : m_figures) {
        lines.append({figure.row, figure.what, summary(figure.ours, figure.unit), figure.baselineName,
                      summary(figure.baseline, figure.unit), number(ratio(figure))});
    }

    QVector<int> widths(header.size(), 0);
    for (const QStringList &line : lines) {
        for (int column = 0; column < line.size(); ++column)
            widths[column] = qMax(widths[column], line[column].size());
    }

    QString text;
    for (int index = 0; index < lines.size(); ++index) {
        QString out;
        for (int column = 0; column < header.size(); ++column) {
            const bool last = column == header.size() - 1;
            // Two spaces part the columns; the last one needs no padding.
            out += last ? lines[index][column] : lines[index][column].leftJustified(widths[column] + 2);
        }
        text += out.trimmed() + QLatin1Char('\n');
        if (index == 0) {
            int total = 0;
            for (int width : widths)
                total += width + 2;
            // The sum counts a gap after the last column, which is not printed, hence the 2 taken
            // off: widths 3 and 5 give 5 + 7 - 2 = 10 dashes.
            text += QString(total - 2, QLatin1Char('-')) + QLatin1Char('\n');
        }
    }

    QString notes;
    for (const Figure &figure : m_figures) {
        if (!figure.note.isEmpty())
            notes += QStringLiteral("  row %1, %2: %3\n").arg(figure.row, figure.what, figure.note);
        // The table gives only the number of failures; their reasons are listed here, ours before
        // the baseline's. One arg() call fills all three places, so a "%1" inside a reason is left
        // as it is.
        for (const QString &failure : figure.ours.failures() + figure.baseline.failures())
            notes += QStringLiteral("  row %1, %2: FAILED RUN: %3\n").arg(figure.row, figure.what, failure);
    }
    if (!notes.isEmpty())
        text += QStringLiteral("\nNotes:\n") + notes;
    return text;
}

bool Table::writeJson(const QString &path, const Config &config) const
{
    QJsonArray figures;
    for (const Figure &figure : m_figures) {
        // The baseline has the same shape as our own samples, plus its name.
        QJsonObject baseline = json(figure.baseline);
        baseline.insert(QStringLiteral("name"), figure.baselineName);
        QJsonObject object {
            {QStringLiteral("row"), figure.row},    {QStringLiteral("figure"), figure.what},
            {QStringLiteral("unit"), figure.unit},  {QStringLiteral("kestrix"), json(figure.ours)},
            {QStringLiteral("baseline"), baseline}, {QStringLiteral("ratio"), jsonNumber(ratio(figure))},
        };
        if (!figure.note.isEmpty())
            object.insert(QStringLiteral("note"), figure.note);
        figures.append(object);
    }
    const QJsonObject machine {
        {QStringLiteral("kernel"), QSysInfo::kernelVersion()},
        {QStringLiteral("os"), QSysInfo::prettyProductName()},
        {QStringLiteral("cpus"), QThread::idealThreadCount()},
    };
    const QJsonObject settings {
        {QStringLiteral("runs"), config.runs},
        {QStringLiteral("receiveMiB"), config.receiveMiB},
        {QStringLiteral("latencyFrames"), config.latencyFrames},
        {QStringLiteral("sendMiB"), config.sendMiB},
        {QStringLiteral("scanMiB"),
         [&config] {
             // Built in place by a lambda called at once, because the sizes are a list inside the
             // initializer.
             QJsonArray sizes;
             for (int mib : config.scanMiB)
                 sizes.append(mib);
             return sizes;
         }()},
        {QStringLiteral("parseMiB"), config.parseMiB},
        {QStringLiteral("idleTools"), config.idleTools},
        {QStringLiteral("idleSeconds"), config.idleSeconds},
    };
    const QJsonObject root {
        {QStringLiteral("machine"), machine},
        {QStringLiteral("config"), settings},
        {QStringLiteral("figures"), figures},
    };

    QFile file(path);
    // Truncate drops an earlier report at this path once the file opens.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(root).toJson()) > 0;
}

// One failed run on either side is enough, even if the other runs gave a median. An empty table
// has no failure.
bool Table::anyFailed() const
{
    for (const Figure &figure : m_figures) {
        if (!figure.ours.failures().isEmpty() || !figure.baseline.failures().isEmpty())
            return true;
    }
    return false;
}

} // namespace Bench
