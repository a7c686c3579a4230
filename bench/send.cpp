// SPDX-License-Identifier: MIT
// Row 3: bytes queued by the host until the device has read them all.
#include "device.h"
#include "rows.h"

#include <unistd.h>

namespace Bench {

namespace {

// One MiB makes 256 chunks of this size. Both ways of sending use the same chunk, so their rates
// compare.
constexpr int ChunkSize = 4096;
constexpr int SendTimeoutMs = 120000;

QByteArray chunk()
{
    QByteArray bytes(ChunkSize, Qt::Uninitialized);
    // The cast keeps the low eight bits, so the values run 0, 7, 14 up to 252, then 3 (37 * 7 =
    // 259). As 7 is odd, all 256 byte values occur before the pattern repeats.
    for (int i = 0; i < ChunkSize; ++i)
        bytes[i] = static_cast<char>(i * 7);
    return bytes;
}

// Seconds from the first sendByteArray to the last byte on the device side.
Outcome toolSend(int chunks)
{
    // Declared before the host and the drain, which refer to it, so it is destroyed after them on
    // every return.
    CPtyDevice device;
    if (!device.isValid())
        return Outcome::failed(device.errorString());
    ToolOnPty host(device);
    if (!host.open())
        return Outcome::failed(QStringLiteral("openPort failed"));

    const QByteArray bytes = chunk();
    // The drain is told the full byte count before the first send. The cast makes the product
    // 64-bit: 524288 chunks, or 2 GiB, would already overflow an int.
    PtyDrain drain(device, static_cast<qint64>(chunks) * ChunkSize);
    const qint64 startNs = nowNs();
    for (int i = 0; i < chunks; ++i) {
        if (!host.tool().sendByteArray(bytes))
            return Outcome::failed(QStringLiteral("sendByteArray refused chunk %1").arg(i));
    }
    if (!drain.wait(SendTimeoutMs))
        return Outcome::failed(QStringLiteral("the device read %1 bytes").arg(drain.received()));
    // Ends at the time of the last byte, not at the return of wait(), so a late wake-up of this
    // thread does not count.
    return Outcome::of((drain.lastByteNs() - startNs) / 1e9);
}

// The same with a plain blocking write() loop on the host's end.
Outcome writeLoop(int chunks)
{
    CPtyDevice device;
    const RawPort port(device);
    if (!port.isValid())
        return Outcome::failed(port.failure());

    const QByteArray bytes = chunk();
    PtyDrain drain(device, static_cast<qint64>(chunks) * ChunkSize);
    const qint64 startNs = nowNs();
    for (int i = 0; i < chunks; ++i) {
        // write() may take only part of a chunk: after 1000 of 4096 bytes, the next call offers
        // the remaining 3096 from offset 1000.
        for (int done = 0; done < ChunkSize;) {
            const ssize_t n = ::write(port.fd(), bytes.constData() + done, static_cast<size_t>(ChunkSize - done));
            // Zero counts as a failure too, since done would not advance and the loop could spin.
            if (n <= 0)
                return Outcome::failed(QStringLiteral("write() failed in chunk %1").arg(i));
            done += static_cast<int>(n);
        }
    }
    if (!drain.wait(SendTimeoutMs))
        return Outcome::failed(QStringLiteral("the device read %1 bytes").arg(drain.received()));
    return Outcome::of((drain.lastByteNs() - startNs) / 1e9);
}

} // namespace

void sendThroughput(Table &table, const Config &config)
{
    const int chunks = config.sendMiB * 1024 * 1024 / ChunkSize;
    // Decimal megabytes, unlike the MiB of the setting: 64 MiB is 16384 chunks, or about 67.1 MB.
    const double megabytes = static_cast<double>(chunks) * ChunkSize / 1e6;
    Samples toolSeconds, writeSeconds;
    for (int run = 0; run < config.runs; ++run) {
        record(toolSeconds, toolSend(chunks), run);
        record(writeSeconds, writeLoop(chunks), run);
    }
    table.add({QStringLiteral("3"),
               QStringLiteral("send, %1 MiB in sendByteArray chunks of %2 B").arg(config.sendMiB).arg(ChunkSize),
               QStringLiteral("MB/s"),
               perSecond(toolSeconds, megabytes),
               QStringLiteral("plain write() loop"),
               perSecond(writeSeconds, megabytes),
               {}});
}

} // namespace Bench
