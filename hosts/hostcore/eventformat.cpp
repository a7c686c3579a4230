#include "eventformat.h"

#include "common/ctransform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace EventFormat {

namespace {

QString hexBytes(const QByteArray &bytes)
{
    CTransform transform;
    return transform.byteArrayToHexString(bytes);
}

QString timeText(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// ISO 8601 with milliseconds and the local offset from UTC.
QString timeJson(qint64 timeMs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timeMs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString hex(uint value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString frameText(const SComFrame &frame)
{
    QStringList words;
    for (quint16 word : frame.m_words)
        words.append(hex(word, 4));
    return QStringLiteral("data 0x%1  words %2").arg(hex(frame.m_data0, 2), words.join(QLatin1Char(' ')));
}

QString packetText(const SPacketHeader &packet, const QByteArray &payload)
{
    return QStringLiteral("code 0x%1  length %2  payload %3")
        .arg(hex(packet.m_code, 4))
        .arg(packet.m_length)
        .arg(payload.isEmpty() ? QStringLiteral("-") : hexBytes(payload));
}

// "1 frame", "2 frames".
QString count(qint64 n, const char *thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(thing)).arg(n == 1 ? "" : "s");
}

void addFrame(QJsonObject &object, const SComFrame &frame)
{
    QJsonArray words;
    for (quint16 word : frame.m_words)
        words.append(word);
    object.insert(QStringLiteral("data0"), frame.m_data0);
    object.insert(QStringLiteral("words"), words);
}

void addPacket(QJsonObject &object, const SPacketHeader &packet, const QByteArray &payload)
{
    object.insert(QStringLiteral("code"), packet.m_code);
    object.insert(QStringLiteral("length"), packet.m_length);
    object.insert(QStringLiteral("payload"), hexBytes(payload));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QString text(const SHostEvent &event)
{
    QString label;
    QString body;
    switch (event.kind) {
    case SHostEvent::Kind::Info:
        label = QStringLiteral("info");
        body = event.text;
        break;
    case SHostEvent::Kind::Warning:
        label = QStringLiteral("warning");
        body = event.text;
        break;
    case SHostEvent::Kind::Opened:
    case SHostEvent::Kind::Reopened:
        label = event.kind == SHostEvent::Kind::Opened ? QStringLiteral("opened") : QStringLiteral("reopened");
        body = QStringLiteral("%1 at %2 baud").arg(printable(event.port)).arg(event.baudRate);
        break;
    case SHostEvent::Kind::Lost:
        label = QStringLiteral("lost");
        body = QStringLiteral("%1: %2").arg(printable(event.port), event.text);
        break;
    case SHostEvent::Kind::FrameIn:
        label = QStringLiteral("frame");
        body = frameText(event.frame);
        break;
    case SHostEvent::Kind::PacketIn:
        label = QStringLiteral("packet");
        body = packetText(event.packet, event.bytes);
        break;
    case SHostEvent::Kind::BytesIn:
        label = QStringLiteral("rx");
        body = hexBytes(event.bytes);
        break;
    case SHostEvent::Kind::BytesOut:
        label = QStringLiteral("tx");
        body = hexBytes(event.bytes);
        break;
    case SHostEvent::Kind::FrameOut:
        label = QStringLiteral("sent");
        body = QStringLiteral("frame ") + frameText(event.frame);
        break;
    case SHostEvent::Kind::PacketOut:
        label = QStringLiteral("sent");
        body = QStringLiteral("packet ") + packetText(event.packet, event.bytes);
        break;
    case SHostEvent::Kind::RawOut:
        label = QStringLiteral("sent");
        body = QStringLiteral("hex ") + hexBytes(event.bytes);
        break;
    }
    return QStringLiteral("%1 %2 %3").arg(timeText(event.timeMs), label.leftJustified(8), body);
}

QString json(const SHostEvent &event)
{
    QJsonObject object;
    object.insert(QStringLiteral("time"), timeJson(event.timeMs));
    const auto set = [&object](const char *key, const QJsonValue &value) {
        object.insert(QLatin1String(key), value);
    };
    switch (event.kind) {
    case SHostEvent::Kind::Info:
    case SHostEvent::Kind::Warning:
        set("event", event.kind == SHostEvent::Kind::Info ? QStringLiteral("info") : QStringLiteral("warning"));
        set("message", event.text);
        break;
    case SHostEvent::Kind::Opened:
    case SHostEvent::Kind::Reopened:
        set("event", event.kind == SHostEvent::Kind::Opened ? QStringLiteral("opened") : QStringLiteral("reopened"));
        set("port", event.port);
        set("baud", event.baudRate);
        break;
    case SHostEvent::Kind::Lost:
        set("event", QStringLiteral("lost"));
        set("port", event.port);
        set("reason", event.text);
        break;
    case SHostEvent::Kind::FrameIn:
        set("event", QStringLiteral("frame"));
        addFrame(object, event.frame);
        break;
    case SHostEvent::Kind::PacketIn:
        set("event", QStringLiteral("packet"));
        addPacket(object, event.packet, event.bytes);
        break;
    case SHostEvent::Kind::BytesIn:
    case SHostEvent::Kind::BytesOut:
        set("event", event.kind == SHostEvent::Kind::BytesIn ? QStringLiteral("rx") : QStringLiteral("tx"));
        set("count", event.bytes.size());
        set("bytes", hexBytes(event.bytes));
        break;
    case SHostEvent::Kind::FrameOut:
        set("event", QStringLiteral("sent"));
        set("kind", QStringLiteral("frame"));
        addFrame(object, event.frame);
        break;
    case SHostEvent::Kind::PacketOut:
        set("event", QStringLiteral("sent"));
        set("kind", QStringLiteral("packet"));
        addPacket(object, event.packet, event.bytes);
        break;
    case SHostEvent::Kind::RawOut:
        set("event", QStringLiteral("sent"));
        set("kind", QStringLiteral("hex"));
        set("bytes", hexBytes(event.bytes));
        break;
    }
    return compact(object);
}

QStringList summaryText(const SHostSummary &s)
{
    const SHostCounts &host = s.host;
    const SSimulatedDeviceCounts &device = s.device;
    QStringList lines;
    lines.append(QStringLiteral("summary: %1 s, %2 in, %3 out%4")
                     .arg(s.seconds, 0, 'f', 1)
                     .arg(count(host.bytesIn, "byte"), count(host.bytesOut, "byte"))
                     .arg(s.reopened > 0 ? QStringLiteral(", reopened %1").arg(count(s.reopened, "time")) : QString()));
    lines.append(QStringLiteral("  received %1, %2; sent %3, %4, %5")
                     .arg(count(host.framesIn, "frame"), count(host.packetsIn, "packet"), count(host.framesOut, "frame"),
                          count(host.packetsOut, "packet"), count(host.rawOut, "raw send")));
    if (s.hasDevice) {
        lines.append(QStringLiteral("  device sent %1 (%2, %3 split), %4 (%5), %6 with a bad checksum, %7")
                         .arg(count(device.goodFramesSent(), "frame"), count(device.repliesSent, "reply").replace("replys", "replies"))
                         .arg(device.splitFramesSent)
                         .arg(count(device.goodPacketsSent(), "packet"), count(device.acksSent, "ack"),
                              count(device.badFramesSent, "frame"), count(device.noiseBytesSent, "noise byte")));
        lines.append(QStringLiteral("  device received %1, %2, %3 that failed the check")
                         .arg(count(device.framesReceived, "frame"), count(device.packetsReceived, "packet"))
                         .arg(device.badReceived()));
        lines.append(QStringLiteral("  lost: %1, %2, %3 on the way in; %4 on the way out")
                         .arg(count(s.lostFrames(), "frame"), count(s.lostPackets(), "packet"), count(s.lostBytes(), "byte"),
                              count(s.lostBytesToDevice(), "byte")));
    }
    return lines;
}

QString summaryJson(const SHostSummary &s)
{
    const SHostCounts &host = s.host;
    const SSimulatedDeviceCounts &device = s.device;
    QJsonObject object {
        {QStringLiteral("event"), QStringLiteral("summary")},
        {QStringLiteral("seconds"), s.seconds},
        {QStringLiteral("bytesIn"), host.bytesIn},
        {QStringLiteral("bytesOut"), host.bytesOut},
        {QStringLiteral("framesIn"), host.framesIn},
        {QStringLiteral("packetsIn"), host.packetsIn},
        {QStringLiteral("framesOut"), host.framesOut},
        {QStringLiteral("packetsOut"), host.packetsOut},
        {QStringLiteral("rawOut"), host.rawOut},
        {QStringLiteral("framesCountedByTool"), host.framesCountedByTool},
        {QStringLiteral("sendsCountedByTool"), host.sendsCountedByTool},
        {QStringLiteral("reopened"), s.reopened},
    };
    if (s.hasDevice) {
        object.insert(QStringLiteral("device"), QJsonObject {
            {QStringLiteral("framesSent"), device.goodFramesSent()},
            {QStringLiteral("repliesSent"), device.repliesSent},
            {QStringLiteral("splitFramesSent"), device.splitFramesSent},
            {QStringLiteral("badFramesSent"), device.badFramesSent},
            {QStringLiteral("packetsSent"), device.goodPacketsSent()},
            {QStringLiteral("acksSent"), device.acksSent},
            {QStringLiteral("noiseBytesSent"), device.noiseBytesSent},
            {QStringLiteral("bytesSent"), device.bytesSent},
            {QStringLiteral("framesReceived"), device.framesReceived},
            {QStringLiteral("packetsReceived"), device.packetsReceived},
            {QStringLiteral("badReceived"), device.badReceived()},
            {QStringLiteral("bytesReceived"), device.bytesReceived},
        });
        object.insert(QStringLiteral("lost"), QJsonObject {
            {QStringLiteral("frames"), s.lostFrames()},
            {QStringLiteral("packets"), s.lostPackets()},
            {QStringLiteral("bytes"), s.lostBytes()},
            {QStringLiteral("bytesToDevice"), s.lostBytesToDevice()},
        });
    }
    return compact(object);
}

QString printable(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return clean;
}

} // namespace EventFormat
