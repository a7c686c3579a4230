// SPDX-License-Identifier: MIT
#ifndef CSTATUSLINE_H
#define CSTATUSLINE_H

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

// The live status: bytes in and out, good frames, frames per second over the
// last moments, and packets. update() is called a few times a second.
//
// Main thread only.
class CStatusLine
{
public:
    CStatusLine();

    QString update(qint64 bytesIn, qint64 bytesOut, qint64 frames, qint64 packets);

private:
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    qint64 m_lastFrames = 0;
    double m_framesPerSecond = 0;
};

#endif // CSTATUSLINE_H
