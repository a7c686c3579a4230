// SPDX-License-Identifier: MIT
#ifndef CCAPTURESOURCE_H
#define CCAPTURESOURCE_H

#include "ccapturefile.h"
#include "creplaydevice.h"

#include <memory>

// The received chunks of a capture, or a raw file's pieces, as a replay plays
// them: the replay device that plays it owns it, and the capture (POSIX).
class CCaptureSource final : public CReplayDevice::Source
{
public:
    explicit CCaptureSource(std::unique_ptr<CCaptureFile> capture)
        : m_capture(std::move(capture))
    {
    }

    int chunkCount() const override { return m_capture->chunkCount(); }
    qint64 chunkTimeUs(int index) const override { return m_capture->chunkTimeUs(index); }
    int chunkAt(qint64 timeUs) const override { return m_capture->chunkAt(timeUs); }
    qint64 lengthUs() const override { return m_capture->lengthUs(); }
    bool readChunk(int index, QByteArray *bytes, QString *error) override
    {
        return m_capture->readChunk(index, bytes, error);
    }

private:
    const std::unique_ptr<CCaptureFile> m_capture;
};

#endif // CCAPTURESOURCE_H
