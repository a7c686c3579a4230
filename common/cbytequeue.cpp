/*
 * Keeps a byte stream as a row of arrays plus a read offset into the first. The inline paths in
 * the header serve requests that end inside the first array; longer ones come here and walk from
 * array to array, popping each as it is used up.
 */
#include "common/cbytequeue.h"

#include <algorithm>

void CByteQueue::append(const QByteArray &bytes)
{
    // A stored empty array would make contiguousSize() 0 with bytes still queued, and
    // takeAcrossArrays() would loop forever.
    if (bytes.isEmpty())
        return;
    if (bytes.size() < JoinLimit && !m_chunks.empty() && m_chunks.back().size() < JoinLimit)
        m_chunks.back().append(bytes);
    else
        m_chunks.push_back(bytes);
    m_size += bytes.size();
}

void CByteQueue::clear()
{
    m_chunks.clear();
    m_frontOffset = 0;
    m_size = 0;
}

QByteArray CByteQueue::toByteArray() const
{
    if (m_chunks.size() == 1 && m_frontOffset == 0)
        return m_chunks.front();
    QByteArray bytes;
    bytes.reserve(m_size);
    int offset = m_frontOffset;
    for (const QByteArray &chunk : m_chunks) {
        bytes.append(chunk.constData() + offset, chunk.size() - offset);
        offset = 0;
    }
    return bytes;
}

void CByteQueue::dropAcrossArrays(int count)
{
    m_size -= count;
    while (count > 0) {
        const int inFront = contiguousSize();
        // With arrays of 10 and 5 bytes, dropping 12 pops the first and leaves offset 2.
        if (count < inFront) {
            m_frontOffset += count;
            return;
        }
        count -= inFront;
        m_chunks.pop_front();
        m_frontOffset = 0;
    }
}

void CByteQueue::take(int count, QByteArray &out)
{
    out.resize(count);
    if (count > 0)
        take(count, out.data());
}

void CByteQueue::takeAcrossArrays(int count, char *out)
{
    while (count > 0) {
        const int piece = std::min(count, contiguousSize());
        std::memcpy(out, front(), static_cast<size_t>(piece));
        out += piece;
        count -= piece;
        drop(piece);
    }
}
