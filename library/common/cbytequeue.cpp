// SPDX-License-Identifier: MIT
#include "common/cbytequeue.h"

#include <cstring>

void CByteQueue::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (isEmpty()) {
        // Shares the caller's bytes instead of copying them.
        m_bytes = bytes;
        m_readOffset = 0;
    } else {
        m_bytes.append(bytes);
    }
    publishSize();
}

void CByteQueue::clear()
{
    m_bytes.clear();
    m_readOffset = 0;
    publishSize();
}

QByteArray CByteQueue::toByteArray() const
{
    if (m_readOffset == 0)
        return m_bytes;
    return m_bytes.mid(m_readOffset);
}

void CByteQueue::drop(int count)
{
    m_readOffset += count;
    if (m_readOffset == m_bytes.size()) {
        clear();
    } else if (m_readOffset >= CompactThreshold && m_readOffset >= size()) {
        // The bytes moved are at most as many as were taken since the last
        // compaction, which keeps the cost per byte constant.
        m_bytes.remove(0, m_readOffset);
        m_readOffset = 0;
    }
    publishSize();
}

void CByteQueue::take(int count, QByteArray &out)
{
    // A scanner takes the same few sizes over and over: most takes find out
    // already of the right size and need neither a resize nor a copy call.
    if (out.size() != count)
        out.resize(count);
    if (count == 1)
        *out.data() = *front();
    else if (count > 1)
        std::memcpy(out.data(), front(), static_cast<size_t>(count));
    drop(count);
}

void CByteQueue::takeAll(QByteArray &out)
{
    if (m_readOffset == 0) {
        out.swap(m_bytes);
        clear();
    } else {
        take(size(), out);
    }
}

bool CByteQueue::takeBytes(QByteArray &out, int count)
{
    if (count > size())
        return false;
    take(qMax(count, 0), out);
    return true;
}

bool CByteQueue::takeFirstByte(char *out, int count)
{
    if (count > size())
        return false;
    if (count <= 0) {
        if (out)
            *out = '\0';
        return true;
    }
    if (out)
        *out = *front();
    drop(count);
    return true;
}
