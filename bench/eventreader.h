// SPDX-License-Identifier: MIT
#ifndef BENCH_EVENTREADER_H
#define BENCH_EVENTREADER_H

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

#include <functional>

namespace Bench {

// What a user might write instead of the tool: a QSerialPort driven by its
// readyRead signal on the thread that owns it, and a frame parser of its own
// that slides over the bytes until a header and a checksum match.
class EventFrameReader : public QObject
{
public:
    // Called for each good frame with its 24 wire bytes.
    using FrameHandler = std::function<void(const char *frame)>;

    explicit EventFrameReader(FrameHandler onFrame);

    bool open(const QString &portName);

private:
    void onReadyRead();

    QSerialPort m_port;
    QByteArray m_pending;
    FrameHandler m_onFrame;
};

// The parser of EventFrameReader over bytes in memory: calls onFrame for
// each good frame and returns how many leading bytes it is done with.
int parseFrames(const char *bytes, int size, const EventFrameReader::FrameHandler &onFrame);

} // namespace Bench

#endif // BENCH_EVENTREADER_H
