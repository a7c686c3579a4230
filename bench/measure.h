// SPDX-License-Identifier: MIT
#ifndef BENCH_MEASURE_H
#define BENCH_MEASURE_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>

namespace Bench {

// Nanoseconds on the monotonic clock; comparable across threads.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The values of one figure, one per run, with the runs that failed kept
// beside them (a failed run is reported, never left out).
class Samples
{
public:
    void add(double value) { m_values.append(value); }
    void fail(const QString &why) { m_failures.append(why); }

    const QVector<double> &values() const { return m_values; }
    const QStringList &failures() const { return m_failures; }
    bool isEmpty() const { return m_values.isEmpty(); }

    double median() const { return quantile(0.5); }
    double min() const;
    double max() const;
    // Nearest-rank quantile, q in [0, 1]; NaN without values.
    double quantile(double q) const;

private:
    QVector<double> m_values;
    QStringList m_failures;
};

// User and system CPU time of this process so far, from getrusage.
double processCpuSeconds();
// The same for the children this process waited for.
double childrenCpuSeconds();

// amount / seconds for every run, failures carried over.
Samples perSecond(const Samples &seconds, double amount);

// How a row sizes its work: the full set for ./run bench, a small one for a
// developer's quick look.
struct Config
{
    int runs = 5;
    int receiveMiB = 64;
    int latencyFrames = 1000;
    int sendMiB = 64;
    QVector<int> scanMiB {1, 16, 64};
    int parseMiB = 64;
    int idleTools = 50;
    int idleSeconds = 10;

    static Config quick();
};

} // namespace Bench

#endif // BENCH_MEASURE_H
