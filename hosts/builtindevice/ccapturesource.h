// SPDX-License-Identifier: MIT
#ifndef CCAPTURESOURCE_H
#define CCAPTURESOURCE_H

#include "ccapturefile.h"
#include "creplaydevice.h"

// The received chunks of a capture, or a raw file's pieces, as a replay plays
// them. The capture outlives the replay device that plays it (POSIX).
class CCaptureSource final : public CReplayDevice::Source
{
public:
    explicit CCaptureSource(CCaptureFile &capture)
        : m_capture(capture)
    {
    }

    int chunkCount() const override { return m_capture.chunkCount(); }
    qint64 chunkTimeUs(int index) const override { return m_capture.chunkTimeUs(index); }
    int chunkAt(qint64 timeUs) const override { return m_capture.chunkAt(timeUs); }
    qint64 lengthUs() const override { return m_capture.lengthUs(); }
    bool readChunk(int index, QByteArray *bytes, QString *error) override
    {
        return m_capture.readChunk(index, bytes, error);
    }

private:
    CCaptureFile &m_capture;
};

#endif // CCAPTURESOURCE_H
