// SPDX-License-Identifier: MIT
#ifndef BENCH_TABLE_H
#define BENCH_TABLE_H

#include "measure.h"

#include <QString>
#include <QVector>

namespace Bench {

// One line of the table: a figure of ours and the baseline it is compared
// with, both measured in this run of the benchmark, run for run.
struct Figure
{
    QString row; // the row of the benchmark it belongs to, "1" to "6"
    QString what; // what was measured
    QString unit; // MB/s, ms, ns/B, ...
    Samples ours;
    QString baselineName;
    Samples baseline;
    QString note; // printed under the table when set
};

class Table
{
public:
    void add(Figure figure) { m_figures.append(std::move(figure)); }

    // Median of ours over median of the baseline.
    static double ratio(const Figure &figure);

    QString text() const;
    bool writeJson(const QString &path, const Config &config) const;
    bool anyFailed() const;

private:
    QVector<Figure> m_figures;
};

} // namespace Bench

#endif // BENCH_TABLE_H
