#include "csamplehistory.h"

#include <algorithm>

CSampleHistory::Summary CSampleHistory::Summary::of(quint16 word)
{
    const auto asSigned = static_cast<qint16>(word);
    return {word, word, asSigned, asSigned};
}

void CSampleHistory::Summary::add(const Summary &other)
{
    umin = std::min(umin, other.umin);
    umax = std::max(umax, other.umax);
    smin = std::min(smin, other.smin);
    smax = std::max(smax, other.smax);
}

CSampleHistory::Range CSampleHistory::Summary::range(bool isSigned) const
{
    return isSigned ? Range {smin, smax} : Range {umin, umax};
}

CSampleHistory::CSampleHistory(int capacity)
{
    m_capacity = 64;
    while (m_capacity < capacity && m_capacity < (1 << 30))
        m_capacity <<= 1;
    m_mask = m_capacity - 1;
    int levels = 1;
    for (int blocks = m_capacity >> BlockShift; blocks > 1; blocks >>= 1)
        ++levels;
    for (auto &channel : m_levels)
        channel.resize(static_cast<size_t>(levels));
}

void CSampleHistory::clear()
{
    m_size = 0;
    m_oldest = 0;
    m_appended = 0;
    m_times.clear();
    m_data0.clear();
    for (auto &words : m_words)
        words.clear();
    for (auto &channel : m_levels) {
        for (auto &level : channel)
            level.clear();
    }
}

void CSampleHistory::append(double time, const quint16 *words, quint8 data0)
{
    if (m_size > 0)
        time = std::max(time, this->time(m_size - 1));
    int position;
    if (m_size < m_capacity) {
        // Growing: frame i sits at position i.
        position = m_size++;
        m_times.push_back(time);
        m_data0.push_back(data0);
        for (int c = 0; c < Channels; ++c)
            m_words[c].push_back(words[c]);
    } else {
        position = m_oldest;
        m_oldest = (m_oldest + 1) & m_mask;
        m_times[position] = time;
        m_data0[position] = data0;
        for (int c = 0; c < Channels; ++c)
            m_words[c][position] = words[c];
    }
    ++m_appended;
    summarise(position);
}

void CSampleHistory::summarise(int position)
{
    const int offset = position & (BlockSize - 1);
    for (int c = 0; c < Channels; ++c) {
        auto &levels = m_levels[c];
        int block = position >> BlockShift;
        auto &lowest = levels[0];
        if (block >= static_cast<int>(lowest.size()))
            lowest.resize(static_cast<size_t>(block) + 1);
        const Summary word = Summary::of(m_words[c][position]);
        if (offset == 0)
            lowest[block] = word;
        else
            lowest[block].add(word);
        if (offset != BlockSize - 1)
            continue;
        // The block is complete: carry it up as far as it completes a pair.
        for (size_t level = 1; level < levels.size(); ++level) {
            const int parent = block >> 1;
            auto &above = levels[level];
            if (parent >= static_cast<int>(above.size()))
                above.resize(static_cast<size_t>(parent) + 1);
            const Summary &child = levels[level - 1][block];
            if ((block & 1) == 0) {
                above[parent] = child;
                break;
            }
            above[parent].add(child);
            block = parent;
        }
    }
}

int CSampleHistory::lowerBound(double t) const
{
    int low = 0;
    int high = m_size;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (time(middle) < t)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int CSampleHistory::nearest(double t) const
{
    if (m_size == 0)
        return -1;
    const int after = lowerBound(t);
    if (after == m_size)
        return m_size - 1;
    if (after > 0 && t - time(after - 1) <= time(after) - t)
        return after - 1;
    return after;
}

CSampleHistory::Range CSampleHistory::range(int channel, int first, int last, bool isSigned) const
{
    Range result;
    bool found = false;
    // Frames [first, last) lie in one stretch of the ring or wrap round its end;
    // neither stretch crosses the position the next frame is written to.
    const int start = physical(first);
    const int count = last - first;
    if (start + count <= m_capacity) {
        addRange(channel, start, start + count, isSigned, &result, &found);
    } else {
        addRange(channel, start, m_capacity, isSigned, &result, &found);
        addRange(channel, 0, start + count - m_capacity, isSigned, &result, &found);
    }
    return result;
}

void CSampleHistory::addRange(int channel, int a, int b, bool isSigned, Range *range, bool *found) const
{
    const auto add = [&](const Summary &summary) {
        const Range part = summary.range(isSigned);
        if (*found) {
            range->min = std::min(range->min, part.min);
            range->max = std::max(range->max, part.max);
        } else {
            *range = part;
            *found = true;
        }
    };
    const auto &words = m_words[channel];
    const auto scan = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            add(Summary::of(words[i]));
    };
    // Loose words up to the first whole block and after the last one; in
    // between, whole blocks, taken from the highest level that covers them.
    const int headEnd = std::min(b, (a + BlockSize - 1) & ~(BlockSize - 1));
    scan(a, headEnd);
    a = headEnd;
    if (a >= b)
        return;
    const int tailStart = std::max(a, b & ~(BlockSize - 1));
    scan(tailStart, b);
    b = tailStart;
    const auto &levels = m_levels[channel];
    int first = a >> BlockShift;
    int last = b >> BlockShift;
    for (size_t level = 0; first < last; ++level) {
        if (first & 1)
            add(levels[level][first++]);
        if (last & 1)
            add(levels[level][--last]);
        first >>= 1;
        last >>= 1;
    }
}

QVector<QPointF> CSampleHistory::points(int channel, bool isSigned, double t0, double t1, int columns) const
{
    QVector<QPointF> points;
    if (m_size == 0 || columns <= 0 || t1 <= t0)
        return points;
    const int inside = lowerBound(t0);
    const int first = std::max(0, inside - 1);
    const int last = std::min(m_size, lowerBound(t1) + 1);
    if (last - first <= 2 * columns) {
        points.reserve(last - first);
        for (int i = first; i < last; ++i)
            points.append(QPointF(time(i), value(channel, i, isSigned)));
        return points;
    }

    points.reserve(2 * columns + 2);
    if (first < inside)
        points.append(QPointF(time(first), value(channel, first, isSigned)));
    const double width = (t1 - t0) / columns;
    int begin = inside;
    for (int column = 0; column < columns && begin < m_size; ++column) {
        const double end = t0 + (column + 1) * width;
        const int next = column == columns - 1 ? lowerBound(t1) : lowerBound(end);
        if (next > begin) {
            const Range r = range(channel, begin, next, isSigned);
            const double x = end - width / 2;
            points.append(QPointF(x, r.min));
            if (r.max != r.min)
                points.append(QPointF(x, r.max));
        }
        begin = next;
    }
    if (begin < last)
        points.append(QPointF(time(begin), value(channel, begin, isSigned)));
    return points;
}
