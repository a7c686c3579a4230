// SPDX-License-Identifier: MIT
#ifndef CBYTEQUEUE_H
#define CBYTEQUEUE_H

#include <QByteArray>

#include <atomic>

/// A first-in first-out byte buffer whose front can be taken off cheaply.
///
/// Bytes are appended at the back and taken from the front. Taking advances a
/// read offset instead of moving the bytes that are left, and the storage is
/// compacted only once the taken part outweighs what remains, so taking n
/// bytes costs O(n) however many bytes wait behind them.
///
/// Not thread-safe: the owner guards it with its own lock. Only sizeNow() may
/// be called without that lock.
class CByteQueue
{
public:
    /// The bytes not yet taken.
    int size() const { return m_bytes.size() - m_readOffset; }
    /// True when size() is 0.
    bool isEmpty() const { return size() == 0; }

    /// The size after the last change, readable from any thread without the
    /// owner's lock: a poller can ask whether there is anything to take
    /// without locking out the thread that fills the queue.
    int sizeNow() const { return m_sizeNow.load(std::memory_order_acquire); }

    /// Adds bytes at the back.
    void append(const QByteArray &bytes);
    /// Removes every byte.
    void clear();

    /// A copy of the bytes not yet taken, oldest first.
    QByteArray toByteArray() const;

    /// The first byte not yet taken; size() bytes are readable from here.
    const char *front() const { return m_bytes.constData() + m_readOffset; }

    /// Removes the first count bytes (0 <= count <= size()).
    void drop(int count);

    /// Moves the first count bytes (0 <= count <= size()) into out, reusing the
    /// room out already has.
    void take(int count, QByteArray &out);

    /// Moves every byte queued into out: without a copy when nothing has been
    /// taken off the front since the queue was last empty.
    void takeAll(QByteArray &out);

    /// The take operation of the tool: false, with nothing changed, when
    /// fewer than count bytes are queued; otherwise removes the first count
    /// bytes and gives them in out.
    bool takeBytes(QByteArray &out, int count);
    /// The take operation of the tool and the analyser: false, with nothing
    /// changed, when fewer than count bytes are queued; otherwise removes the
    /// first count bytes and stores the first of them at out. A count of 0
    /// or less stores a zero byte and removes nothing.
    bool takeFirstByte(char *out, int count);

private:
    // Below this, moving the remaining bytes is cheaper than keeping the gap.
    static constexpr int CompactThreshold = 4096;

    void publishSize() { m_sizeNow.store(size(), std::memory_order_release); }

    QByteArray m_bytes;
    int m_readOffset = 0;
    std::atomic<int> m_sizeNow {0};
};

#endif // CBYTEQUEUE_H
