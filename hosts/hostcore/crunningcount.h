// SPDX-License-Identifier: MIT
#ifndef CRUNNINGCOUNT_H
#define CRUNNINGCOUNT_H

#include <QtGlobal>

// Sums a count the tool reports at every step (recvNum, sendNum) over every
// time the port was open. The tool counts from 0 again after each close, and
// in 32 bits: after 2^31 frames of one open port its count goes on from the
// most negative int. So a step of one, wrapped or not, adds one, and any
// other count starts a new run, of which it is the first count.
class CRunningCount
{
public:
    void add(int num)
    {
        const bool nextStep = static_cast<quint32>(num) == static_cast<quint32>(m_last) + 1u;
        m_total += nextStep ? 1 : num;
        m_last = num;
    }
    // The next count starts a new run, whatever it is.
    void restart() { m_last = 0; }
    qint64 total() const { return m_total; }

private:
    int m_last = 0;
    qint64 m_total = 0;
};

#endif // CRUNNINGCOUNT_H
