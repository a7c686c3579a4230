#ifndef CBYTEQUEUE_H
#define CBYTEQUEUE_H

#include "interface/kestrix_global.h"

#include <QByteArray>

#include <cstring>
#include <deque>

// A first-in first-out byte buffer whose front can be taken off cheaply.
//
// Bytes are appended at the back and taken from the front. The queue keeps
// the arrays it is given as they are, in order, and a read offset into the
// first: appending a large array shares it instead of copying it, and taking
// n bytes costs O(n) however many bytes wait behind them, with no bytes ever
// moved to close the gap. Small arrays are joined to a small last one, so a
// stream that arrives a few bytes at a time does not pile up as many tiny
// arrays.
//
// Not thread-safe: the owner guards it with its own lock.
class KESTRIX_EXPORT CByteQueue
{
public:
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void append(const QByteArray &bytes);
    void clear();

    // A copy of the bytes not yet taken, oldest first.
    QByteArray toByteArray() const;

    // The first byte not yet taken; contiguousSize() bytes are readable from
    // here, at least one unless the queue is empty.
    const char *front() const { return m_chunks.empty() ? "" : m_chunks.front().constData() + m_frontOffset; }
    int contiguousSize() const { return m_chunks.empty() ? 0 : m_chunks.front().size() - m_frontOffset; }

    // Removes the first count bytes (0 <= count <= size()).
    void drop(int count)
    {
        if (count < contiguousSize()) {
            m_frontOffset += count;
            m_size -= count;
        } else {
            dropAcrossArrays(count);
        }
    }

    // Moves the first count bytes (0 <= count <= size()) into out, reusing the
    // room out already has.
    void take(int count, QByteArray &out);
    // The same into count bytes at out.
    void take(int count, char *out)
    {
        if (count < contiguousSize()) {
            std::memcpy(out, front(), static_cast<size_t>(count));
            m_frontOffset += count;
            m_size -= count;
        } else {
            takeAcrossArrays(count, out);
        }
    }

private:
    void dropAcrossArrays(int count);
    void takeAcrossArrays(int count, char *out);

    // Arrays below this size are copied onto a last array that is below it
    // too; larger ones are kept as they come.
    static constexpr int JoinLimit = 4096;

    std::deque<QByteArray> m_chunks;    // never an empty one
    int m_frontOffset = 0;              // bytes of m_chunks.front() already taken
    int m_size = 0;
};

#endif // CBYTEQUEUE_H
