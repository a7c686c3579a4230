// SPDX-License-Identifier: MIT
#ifndef CSAMPLEHISTORY_H
#define CSAMPLEHISTORY_H

#include <QPointF>
#include <QVector>

#include <array>
#include <deque>
#include <vector>

// The eight words of every frame against time, for the plot: a ring per
// channel of a fixed capacity, so that memory grows to that and no further,
// the oldest frames giving way to the newest.
//
// Beside each ring sit the minimum and maximum of every block of 32 words,
// of every pair of those blocks and so on up, so that the least and greatest
// word of any stretch are found in a few dozen steps whatever its length.
// That keeps a redraw at the cost of the plot's width: points() reduces the
// frames behind each pixel column to those two values once they outnumber
// the columns. Sums of the words and of their squares are kept the same way
// for blocks of 128 words and up, so that the mean and RMS of any stretch
// cost as little (sums()).
//
// The frames fall into stretches, and the plot draws no line between two:
// a stretch begins after breakLine() (the port closed, went away or came
// back), after frames a hold refused, and where the time since the frame
// before is far beyond the stream's usual spacing.
//
// A paused view holds what it shows: while held from a time, a full ring
// gives way only with frames older than that, and refuses (and counts) the
// new ones when it has none left.
//
// Main thread only: the GUI fills it from the inbox and reads it on its
// redraw timer.
class CSampleHistory
{
public:
    static constexpr int Channels = 8;

    struct Range
    {
        int min = 0;
        int max = 0;
    };

    // The capacity is rounded up to a power of two of at least 64 frames.
    explicit CSampleHistory(int capacity);

    // A gap between two frames is at least this long, and this many times
    // the usual spacing of the stream.
    static constexpr double MinGapSeconds = 0.25;
    static constexpr double GapFactor = 5;

    // Times in seconds; a time before the newest one is taken as the newest.
    // False when a hold refused the frame.
    bool append(double time, const quint16 *words, quint8 data0 = 0);
    void clear();
    // The next frame begins a new stretch.
    void breakLine();

    // While held, frames at or after `from` stay (see above); holding again
    // moves the time and keeps the count of refused frames.
    void holdFrom(double from);
    void release();
    bool isHeld() const { return m_held; }
    // Frames refused since the hold began (or during the last one).
    qint64 refused() const { return m_refused; }

    int size() const { return m_size; }
    int capacity() const { return m_capacity; }
    bool isEmpty() const { return m_size == 0; }
    // Frames appended since construction or clear(), those given way included.
    qint64 appended() const { return m_appended; }
    // Frame i's number among all frames ever appended, cleared ones too: a
    // frame's number never changes and is never given to another, so equal
    // numbers mean the same frames. serial(size()) is the next frame's.
    qint64 serial(int i) const { return m_serialEnd - m_size + i; }
    // Whether frame i begins a stretch (frame 0 of the history does not
    // count), and whether any of frames [first, last) does.
    bool startsStretch(int i) const { return stretchStartIn(i, i + 1); }
    bool stretchStartIn(int first, int last) const;

    // i = 0 is the oldest frame held.
    double time(int i) const { return m_times[physical(i)]; }
    int value(int channel, int i, bool isSigned) const { return toValue(m_words[channel][physical(i)], isSigned); }
    quint8 data0(int i) const { return m_data0[physical(i)]; }

    // The first frame at or after t; size() when there is none.
    int lowerBound(double t) const;
    // The frame nearest to t; -1 when the history is empty.
    int nearest(double t) const;
    // The least and greatest word of frames [first, last), first < last.
    Range range(int channel, int first, int last, bool isSigned) const;

    // The sum of the words of frames [first, last) and of their squares,
    // the words read as unsigned or signed. Exact: a history holds at most
    // 2^30 frames, and 2^30 squares of 2^16 fit 64 bits.
    struct Sums
    {
        qint64 count = 0;
        qint64 sum = 0;
        quint64 squares = 0;
    };
    Sums sums(int channel, int first, int last, bool isSigned) const;

    // The first frame at or after `from` that begins a stretch; size() when
    // none does.
    int nextStretchStart(int from) const;

    // Which frames fall behind each pixel column of a canvas showing t0 to
    // t1: worked out once per redraw for all channels.
    struct Columns
    {
        double t0 = 0;
        double t1 = 0;
        int first = 0; // the frame just before t0, or the first one
        int inside = 0; // the first frame at or after t0
        int end = 0; // the first frame at or after t1: [inside, end) lie in the view
        int last = 0; // one past the frame at or just after t1
        bool reduced = false; // more than two frames per column
        QVector<int> bounds; // when reduced: column k holds frames [bounds[k], bounds[k + 1])
        // With many frames per column the bounds sit on the edges of blocks
        // of this level (a fraction of a pixel away from the exact time), so
        // that a column is a few whole blocks; -1 when they do not.
        int level = -1;
    };
    Columns columns(double t0, double t1, int count) const;

    // What the plot draws of one channel: every frame while there are at
    // most two per column, otherwise the minimum and maximum of each column.
    // The frame just before t0 and the one just after t1 are included, so
    // that the line runs to the edges. With `breaks`, the indexes of the
    // points that begin a stretch (a column that holds a stretch's first
    // frame begins it), after which the line is not joined to the point
    // before.
    QVector<QPointF> points(int channel, bool isSigned, const Columns &columns, QVector<int> *breaks = nullptr) const;
    QVector<QPointF> points(int channel, bool isSigned, double t0, double t1, int columns,
                            QVector<int> *breaks = nullptr) const;

private:
    static constexpr int BlockShift = 5; // 32 words per block of the lowest level
    static constexpr int BlockSize = 1 << BlockShift;

    struct Summary
    {
        quint16 umin, umax;
        qint16 smin, smax;

        static Summary of(quint16 word);
        void add(const Summary &other);
        Range range(bool isSigned) const;
    };

    // Sums of a block's words as unsigned and as signed, and of their squares.
    static constexpr int SumShift = 7; // 128 words per block of the lowest level of sums
    static constexpr int SumBlockSize = 1 << SumShift;
    struct BlockSums
    {
        quint64 usum = 0;
        quint64 usquares = 0;
        qint64 ssum = 0;
        quint64 ssquares = 0;

        void addWord(quint16 word);
        void add(const BlockSums &other);
    };

    static int toValue(quint16 word, bool isSigned) { return isSigned ? static_cast<qint16>(word) : word; }
    int physical(int i) const { return (m_oldest + i) & m_mask; }
    // The first frame at or after t among frames [low, high), by halving.
    int lowerBoundBetween(int low, int high, double t) const;
    // The first frame at or after t, searching forward from frame `from`:
    // steps that double, then halves, so that nearby bounds cost little.
    int lowerBoundFrom(int from, double t) const;
    // The same, for a bound at or after `low` expected near `guess`: a few
    // steps around the guess instead of a search across the history.
    int lowerBoundNear(int low, int guess, double t) const;
    void summarise(int position);
    void summariseSums(int position);
    // Adds the sums of physical words [a, b) to *sums.
    void addSums(int channel, int a, int b, BlockSums *sums) const;
    bool onBlockEdge(int i, int level) const;
    // Columns [first, last) made of whole blocks of `level`.
    Range blocksRange(int channel, int level, int first, int last, bool isSigned) const;
    // Adds the summary of physical words [a, b) to *range, which holds
    // `*found` true once anything was added.
    void addRange(int channel, int a, int b, bool isSigned, Range *range, bool *found) const;

    // Whether a frame `interval` after the one before begins a stretch; and
    // that interval taken into the stream's usual spacing.
    bool isGap(double interval) const;
    void learnSpacing(double interval);

    int m_capacity;
    int m_mask;
    int m_size = 0;
    int m_oldest = 0; // physical position of frame 0
    qint64 m_appended = 0;
    qint64 m_serialEnd = 0; // serial of the next frame
    std::deque<qint64> m_stretchStarts; // serials of the frames held that begin a stretch, oldest first
    bool m_breakNext = false;
    double m_spacing = -1; // the usual time between two frames, once there were two
    bool m_held = false;
    double m_heldFrom = 0;
    qint64 m_refused = 0;
    std::vector<double> m_times;
    std::vector<quint8> m_data0;
    std::array<std::vector<quint16>, Channels> m_words;
    // m_levels[channel][level][block]: level 0 covers BlockSize words per
    // block, each level above twice as many.
    std::array<std::vector<std::vector<Summary>>, Channels> m_levels;
    // m_sumLevels[channel][level][block]: level 0 covers SumBlockSize words
    // per block, each level above twice as many; m_blockSums the sums of the
    // block being written, so far.
    std::array<std::vector<std::vector<BlockSums>>, Channels> m_sumLevels;
    std::array<BlockSums, Channels> m_blockSums;
};

#endif // CSAMPLEHISTORY_H
