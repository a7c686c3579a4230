// SPDX-License-Identifier: MIT
// The capture reader over arbitrary files: it opens them or says why not,
// and what it opens reads back whole and in order, and a replay's schedule
// holds it at every speed: each chunk due in order and before the clock's
// end, from the latest the steady clock reads. Each chunk line it reads also
// reads the same written again by the writer, and as a JSON parser puts it
// (keys sorted), which holds the writer's quick form against the general
// one.
#include "captureformat.h"
#include "ccapturefile.h"
#include "creplayschedule.h"

#include <QBuffer>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

bool same(const CaptureFormat::SChunk &a, const CaptureFormat::SChunk &b)
{
    return a.timeUs == b.timeUs && a.direction == b.direction && a.bytes == b.bytes;
}

void checkLine(const QByteArray &line)
{
    CaptureFormat::SChunk chunk;
    QString error;
    if (!CaptureFormat::parseChunk(line, &chunk, &error)) {
        if (error.isEmpty())
            std::abort();
        return;
    }
    QByteArray written;
    CaptureFormat::appendChunkLine(written, chunk.timeUs, chunk.direction, chunk.bytes);
    written.chop(1);
    CaptureFormat::SChunk again;
    if (!CaptureFormat::parseChunk(written, &again, &error) || !same(chunk, again))
        std::abort();
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (document.isObject()) {
        const QByteArray sorted = document.toJson(QJsonDocument::Compact);
        if (!CaptureFormat::parseChunk(sorted, &again, &error) || !same(chunk, again))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    for (const QByteArray &line : bytes.split('\n'))
        checkLine(line);

    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    CCaptureFile capture;
    QString error;
    if (!capture.open(std::move(buffer), 115200, &error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    qint64 total = 0;
    qint64 last = 0;
    for (int i = 0; i < capture.chunkCount(); ++i) {
        QByteArray chunk;
        if (!capture.readChunk(i, &chunk, &error) || chunk.isEmpty())
            std::abort();
        const qint64 time = capture.chunkTimeUs(i);
        if (time < last || capture.chunkAt(time) > i)
            std::abort();
        last = time;
        total += chunk.size();
    }
    if (total != capture.receivedBytes() || capture.chunkCount() == 0 || capture.lengthUs() != last)
        std::abort();
    for (const double speed : {CReplaySchedule::SlowestSpeed, 1.0, CReplaySchedule::FastestSpeed}) {
        CReplaySchedule schedule;
        schedule.setSpeed(speed);
        // Played from the start, the clock at its latest.
        schedule.rebase(0, CReplaySchedule::ClockNs - 1);
        qint64 previous = 0;
        for (int i = 0; i < capture.chunkCount(); ++i) {
            const qint64 due = schedule.dueNs(capture.chunkTimeUs(i));
            if (due < previous || due >= CReplaySchedule::Never)
                std::abort();
            previous = due;
        }
    }
    return 0;
}
