// SPDX-License-Identifier: MIT
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/resource.h>

namespace Bench {

double Samples::min() const
{
    if (m_values.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    return *std::min_element(m_values.begin(), m_values.end());
}

double Samples::max() const
{
    if (m_values.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    return *std::max_element(m_values.begin(), m_values.end());
}

double Samples::quantile(double q) const
{
    if (m_values.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    QVector<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    // An even number of values has no middle one, so the median averages the two nearest: 1, 2, 3,
    // 4 gives 2.5.
    if (q == 0.5 && sorted.size() % 2 == 0)
        return (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    // Ranks count from 1: q = 0.99 over 5 values gives rank 5, index 4, the largest. The clamp
    // covers q = 0, whose rank 0 would give index -1.
    const int rank = static_cast<int>(std::ceil(q * sorted.size()));
    return sorted[std::clamp(rank - 1, 0, sorted.size() - 1)];
}

namespace {

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

double childrenCpuSeconds()
{
    return cpuSeconds(RUSAGE_CHILDREN);
}

Samples perSecond(const Samples &seconds, double amount)
{
    Samples rates;
    // Converts each run before any median is taken, so the longest time becomes the lowest rate.
    for (double value : seconds.values())
        rates.add(amount / value);
    for (const QString &failure : seconds.failures())
        rates.fail(failure);
    return rates;
}

Config Config::quick()
{
    // Fields not set below keep their full-size defaults, such as idleTools. Several rows detect a
    // quick run by receiveMiB being under its default, so it must stay smaller here.
    Config config;
    config.runs = 3;
    config.receiveMiB = 8;
    config.latencyFrames = 200;
    config.sendMiB = 8;
    config.scanMiB = {1, 4, 8};
    config.parseMiB = 8;
    config.idleSeconds = 2;
    return config;
}

} // namespace Bench
