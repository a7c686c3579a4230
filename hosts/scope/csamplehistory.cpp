// SPDX-License-Identifier: MIT
#include "csamplehistory.h"

#include <algorithm>

namespace {

// A pyramid of block summaries: level 0 has one entry per block of the
// ring, each level above one per pair of entries of the level below.
template <class Entry>
using Pyramid = std::vector<std::vector<Entry>>;

// The levels a pyramid over this many blocks has, the top one a single entry.
int pyramidLevels(int blocks)
{
    int levels = 1;
    for (; blocks > 1; blocks >>= 1)
        ++levels;
    return levels;
}

// Entry block of level 0, which grows to hold it.
template <class Entry>
Entry &lowest(Pyramid<Entry> &levels, int block)
{
    auto &level = levels[0];
    if (block >= static_cast<int>(level.size()))
        level.resize(static_cast<size_t>(block) + 1);
    return level[static_cast<size_t>(block)];
}

// Entry block of level 0 is complete: carried up as far as it completes a pair.
template <class Entry>
void carryUp(Pyramid<Entry> &levels, int block)
{
    for (size_t level = 1; level < levels.size(); ++level) {
        const int parent = block >> 1;
        auto &above = levels[level];
        if (parent >= static_cast<int>(above.size()))
            above.resize(static_cast<size_t>(parent) + 1);
        const Entry &child = levels[level - 1][static_cast<size_t>(block)];
        if ((block & 1) == 0) {
            above[static_cast<size_t>(parent)] = child;
            break;
        }
        above[static_cast<size_t>(parent)].add(child);
        block = parent;
    }
}

// Hands add the entries that cover blocks [first, last) of level 0, each
// from the highest level that covers it whole.
template <class Entry, class Add>
void addBlocks(const Pyramid<Entry> &levels, int first, int last, Add add)
{
    for (size_t level = 0; first < last; ++level) {
        if (first & 1)
            add(levels[level][static_cast<size_t>(first++)]);
        if (last & 1)
            add(levels[level][static_cast<size_t>(--last)]);
        first >>= 1;
        last >>= 1;
    }
}

} // namespace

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

void CSampleHistory::BlockSums::addWord(quint16 word)
{
    const auto asSigned = static_cast<qint16>(word);
    usum += word;
    usquares += static_cast<quint64>(word) * word;
    ssum += asSigned;
    ssquares += static_cast<quint64>(asSigned * asSigned);
}

void CSampleHistory::BlockSums::add(const BlockSums &other)
{
    usum += other.usum;
    usquares += other.usquares;
    ssum += other.ssum;
    ssquares += other.ssquares;
}

CSampleHistory::CSampleHistory(int capacity)
{
    m_capacity = 64;
    while (m_capacity < capacity && m_capacity < (1 << 30))
        m_capacity <<= 1;
    m_mask = m_capacity - 1;
    for (auto &channel : m_levels)
        channel.resize(static_cast<size_t>(pyramidLevels(m_capacity >> BlockShift)));
    for (auto &channel : m_sumLevels)
        channel.resize(static_cast<size_t>(pyramidLevels(m_capacity >> SumShift)));
}

void CSampleHistory::clear()
{
    m_size = 0;
    m_oldest = 0;
    m_appended = 0;
    m_stretchStarts.clear();
    m_breakNext = false;
    m_spacing = -1;
    m_refused = 0;
    m_times.clear();
    m_data0.clear();
    for (auto &words : m_words)
        words.clear();
    for (auto &channel : m_levels) {
        for (auto &level : channel)
            level.clear();
    }
    for (auto &channel : m_sumLevels) {
        for (auto &level : channel)
            level.clear();
    }
}

void CSampleHistory::breakLine()
{
    m_breakNext = true;
}

void CSampleHistory::holdFrom(double from)
{
    if (!m_held)
        m_refused = 0;
    m_held = true;
    m_heldFrom = from;
}

void CSampleHistory::release()
{
    m_held = false;
}

bool CSampleHistory::isGap(double interval) const
{
    return m_spacing >= 0 && interval > std::max(MinGapSeconds, GapFactor * m_spacing);
}

void CSampleHistory::learnSpacing(double interval)
{
    if (m_spacing < 0) {
        m_spacing = interval;
        return;
    }
    // A moving average of the intervals, each taken as at most a gap's
    // length: a long silence moves it a little, a stream that slows down
    // moves it a step per frame until its spacing is usual again.
    const double gap = std::max(MinGapSeconds, GapFactor * m_spacing);
    m_spacing += (std::min(interval, gap) - m_spacing) / 16;
}

bool CSampleHistory::append(double time, const quint16 *words, quint8 data0)
{
    if (m_size == m_capacity && m_held && this->time(0) >= m_heldFrom) {
        ++m_refused;
        m_breakNext = true;
        return false;
    }
    bool beginsStretch = false;
    if (m_size > 0) {
        time = std::max(time, this->time(m_size - 1));
        const double interval = time - this->time(m_size - 1);
        // The time across a break is not the stream's spacing.
        beginsStretch = m_breakNext || isGap(interval);
        if (!m_breakNext)
            learnSpacing(interval);
    }
    m_breakNext = false;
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
    if (beginsStretch)
        m_stretchStarts.push_back(m_serialEnd);
    ++m_serialEnd;
    while (!m_stretchStarts.empty() && m_stretchStarts.front() < serial(0))
        m_stretchStarts.pop_front();
    ++m_appended;
    summarise(position);
    summariseSums(position);
    return true;
}

bool CSampleHistory::stretchStartIn(int first, int last) const
{
    const auto found = std::lower_bound(m_stretchStarts.begin(), m_stretchStarts.end(), serial(first));
    return found != m_stretchStarts.end() && *found < serial(last);
}

void CSampleHistory::summarise(int position)
{
    const int offset = position & (BlockSize - 1);
    for (int c = 0; c < Channels; ++c) {
        const int block = position >> BlockShift;
        Summary &summary = lowest(m_levels[c], block);
        const Summary word = Summary::of(m_words[c][position]);
        if (offset == 0)
            summary = word;
        else
            summary.add(word);
        if (offset == BlockSize - 1)
            carryUp(m_levels[c], block);
    }
}

void CSampleHistory::summariseSums(int position)
{
    // Words are written at rising positions, round the ring: a block's sums
    // start afresh at its first position and are complete at its last.
    const int offset = position & (SumBlockSize - 1);
    for (int c = 0; c < Channels; ++c) {
        BlockSums &current = m_blockSums[c];
        if (offset == 0)
            current = BlockSums();
        current.addWord(m_words[c][position]);
        if (offset != SumBlockSize - 1)
            continue;
        const int block = position >> SumShift;
        lowest(m_sumLevels[c], block) = current;
        carryUp(m_sumLevels[c], block);
    }
}

CSampleHistory::Sums CSampleHistory::sums(int channel, int first, int last, bool isSigned) const
{
    BlockSums total;
    const int start = physical(first);
    const int count = last - first;
    if (count <= 0)
        return Sums();
    if (start + count <= m_capacity) {
        addSums(channel, start, start + count, &total);
    } else {
        addSums(channel, start, m_capacity, &total);
        addSums(channel, 0, start + count - m_capacity, &total);
    }
    Sums result;
    result.count = count;
    result.sum = isSigned ? total.ssum : static_cast<qint64>(total.usum);
    result.squares = isSigned ? total.ssquares : total.usquares;
    return result;
}

void CSampleHistory::addSums(int channel, int a, int b, BlockSums *sums) const
{
    // As addRange(): loose words at the ends, whole blocks between them
    // from the highest level that covers them.
    const auto &words = m_words[channel];
    const int headEnd = std::min(b, (a + SumBlockSize - 1) & ~(SumBlockSize - 1));
    for (int i = a; i < headEnd; ++i)
        sums->addWord(words[i]);
    a = headEnd;
    if (a >= b)
        return;
    const int tailStart = std::max(a, b & ~(SumBlockSize - 1));
    for (int i = tailStart; i < b; ++i)
        sums->addWord(words[i]);
    addBlocks(m_sumLevels[channel], a >> SumShift, tailStart >> SumShift,
              [sums](const BlockSums &block) { sums->add(block); });
}

int CSampleHistory::nextStretchStart(int from) const
{
    const auto found = std::lower_bound(m_stretchStarts.begin(), m_stretchStarts.end(), serial(std::max(from, 1)));
    return found == m_stretchStarts.end() ? m_size : static_cast<int>(*found - serial(0));
}

int CSampleHistory::lowerBound(double t) const
{
    return lowerBoundBetween(0, m_size, t);
}

int CSampleHistory::lowerBoundBetween(int low, int high, double t) const
{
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
    addBlocks(m_levels[channel], a >> BlockShift, b >> BlockShift, add);
}

bool CSampleHistory::onBlockEdge(int i, int level) const
{
    // Frame i is at a block's start; frame size() is where the next is written.
    const int position = i == m_size ? (m_size < m_capacity ? m_size : m_oldest) : physical(i);
    return (position & ((BlockSize << level) - 1)) == 0;
}

CSampleHistory::Range CSampleHistory::blocksRange(int channel, int level, int first, int last, bool isSigned) const
{
    // Between two block edges lie only whole blocks, none of them the one
    // the next frame goes into: every one of them is summarised.
    const int shift = BlockShift + level;
    const int blocksPerRing = m_capacity >> shift;
    const int start = physical(first) >> shift;
    const int count = (last - first) >> shift;
    const auto &blocks = m_levels[channel][static_cast<size_t>(level)];
    Summary summary = blocks[static_cast<size_t>(start)];
    for (int j = 1; j < count; ++j)
        summary.add(blocks[static_cast<size_t>((start + j) & (blocksPerRing - 1))]);
    return summary.range(isSigned);
}

int CSampleHistory::lowerBoundFrom(int from, double t) const
{
    int low = from;
    int step = 1;
    int high = from;
    while (high < m_size && time(high) < t) {
        low = high + 1;
        high = from + step;
        step *= 2;
    }
    return lowerBoundBetween(low, std::min(high, m_size), t);
}

int CSampleHistory::lowerBoundNear(int low, int guess, double t) const
{
    guess = std::clamp(guess, low, m_size);
    if (guess < m_size && time(guess) < t)
        return lowerBoundFrom(guess + 1, t);
    // The bound is in [low, guess]: steps back that double, then halves.
    int high = guess;
    int first = low;
    for (int step = 1;; step *= 2) {
        const int probe = guess - step;
        if (probe < low)
            break;
        if (time(probe) < t) {
            first = probe + 1;
            break;
        }
        high = probe;
    }
    return lowerBoundBetween(first, high, t);
}

CSampleHistory::Columns CSampleHistory::columns(double t0, double t1, int count) const
{
    Columns columns;
    columns.t0 = t0;
    columns.t1 = t1;
    if (m_size == 0 || count <= 0 || t1 <= t0)
        return columns;
    columns.inside = lowerBound(t0);
    columns.first = std::max(0, columns.inside - 1);
    const int atEnd = lowerBound(t1);
    columns.end = atEnd;
    columns.last = std::min(m_size, atEnd + 1);
    columns.reduced = columns.last - columns.first > 2 * count;
    if (!columns.reduced)
        return columns;
    columns.bounds.resize(count + 1);
    columns.bounds[0] = columns.inside;
    const double width = (t1 - t0) / count;
    // Each column is expected to be as wide as the one before it.
    for (int column = 1; column < count; ++column) {
        const int previous = columns.bounds[column - 1];
        const int guess = previous + (column > 1 ? previous - columns.bounds[column - 2] : 0);
        columns.bounds[column] = lowerBoundNear(previous, guess, t0 + column * width);
    }
    columns.bounds[count] = atEnd;

    // The highest level whose blocks are at most an eighth of a column: a
    // column then takes about eight of them, however many frames it holds.
    const int perColumn = (atEnd - columns.inside) / count;
    for (int level = 0; (BlockSize << level) <= perColumn / 8 && level < static_cast<int>(m_levels[0].size()); ++level)
        columns.level = level;
    if (columns.level < 0)
        return columns;
    const int block = BlockSize << columns.level;
    for (int column = 1; column < count; ++column) {
        // Moved to the nearest block edge, by at most half a block; but not
        // across the start of a stretch, which would carry frames from one
        // side of a gap to the other.
        const int bound = columns.bounds[column];
        const int offset = physical(bound) & (block - 1);
        const int moved =
            std::clamp(offset < block / 2 ? bound - offset : bound + block - offset, columns.bounds[column - 1], atEnd);
        if (!stretchStartIn(std::min(bound, moved), std::max(bound, moved) + 1))
            columns.bounds[column] = moved;
    }
    return columns;
}

QVector<QPointF> CSampleHistory::points(int channel, bool isSigned, double t0, double t1, int columns,
                                        QVector<int> *breaks) const
{
    return points(channel, isSigned, this->columns(t0, t1, columns), breaks);
}

QVector<QPointF> CSampleHistory::points(int channel, bool isSigned, const Columns &columns, QVector<int> *breaks) const
{
    QVector<QPointF> points;
    QVector<int> unused;
    if (!breaks)
        breaks = &unused;
    breaks->clear();
    if (columns.last <= columns.first)
        return points;
    if (!columns.reduced) {
        points.reserve(columns.last - columns.first);
        auto next = std::upper_bound(m_stretchStarts.begin(), m_stretchStarts.end(), serial(columns.first));
        for (int i = columns.first; i < columns.last; ++i) {
            if (next != m_stretchStarts.end() && *next == serial(i)) {
                breaks->append(points.size());
                ++next;
            }
            points.append(QPointF(time(i), value(channel, i, isSigned)));
        }
        return points;
    }

    const int count = columns.bounds.size() - 1;
    points.reserve(2 * count + 2);
    if (columns.first < columns.inside)
        points.append(QPointF(time(columns.first), value(channel, columns.first, isSigned)));
    const double width = (columns.t1 - columns.t0) / count;
    for (int column = 0; column < count; ++column) {
        const int begin = columns.bounds[column];
        const int end = columns.bounds[column + 1];
        if (end <= begin)
            continue;
        const bool wholeBlocks =
            columns.level >= 0 && onBlockEdge(begin, columns.level) && onBlockEdge(end, columns.level);
        const Range r = wholeBlocks ? blocksRange(channel, columns.level, begin, end, isSigned)
                                    : range(channel, begin, end, isSigned);
        if (!points.isEmpty() && stretchStartIn(begin, end))
            breaks->append(points.size());
        const double x = columns.t0 + (column + 0.5) * width;
        points.append(QPointF(x, r.min));
        if (r.max != r.min)
            points.append(QPointF(x, r.max));
    }
    const int afterEnd = columns.bounds[count];
    if (afterEnd < columns.last) {
        if (!points.isEmpty() && startsStretch(afterEnd))
            breaks->append(points.size());
        points.append(QPointF(time(afterEnd), value(channel, afterEnd, isSigned)));
    }
    return points;
}
