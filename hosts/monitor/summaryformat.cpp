// SPDX-License-Identifier: MIT
#include "summaryformat.h"

#include "eventformat.h"
#include "linesettingstext.h"
#include "mqttmessages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace SummaryFormat {

using EventFormat::counted;

namespace {

// "; DTR off, RTS on at every opening", for the lines --dtr and --rts set.
QString outputsText(const SHostSummary &s)
{
    // outputsMask decides whether a line is named at all, outputsOn only whether it reads on or
    // off: a bit set in outputsOn alone adds nothing.
    QStringList set;
    for (const IKestrixLine::ControlLine line : {IKestrixLine::Dtr, IKestrixLine::Rts}) {
        if (s.outputsMask & line)
            set.append(LineSettingsText::lineName(line)
                       + ((s.outputsOn & line) ? QStringLiteral(" on") : QStringLiteral(" off")));
    }
    // The separator belongs to the result, so the caller can append it straight after the framing,
    // and a run that set neither line leaves no stray "; " behind.
    return set.isEmpty() ? QString() : QStringLiteral("; %1 at every opening").arg(set.join(QStringLiteral(", ")));
}

// The nested "line" object of summaryJson. The settings always have their keys, but a control line
// has one only where the run set it.
QJsonObject lineJson(const SHostSummary &s)
{
    QJsonObject line {
        {QStringLiteral("baud"), s.baudRate},
        {QStringLiteral("framing"), LineSettingsText::shortForm(s.line)},
        {QStringLiteral("dataBits"), s.line.dataBits},
        {QStringLiteral("parity"), LineSettingsText::parityName(s.line.parity)},
        {QStringLiteral("stopBits"), LineSettingsText::stopBitsName(s.line.stopBits).toDouble()},
        {QStringLiteral("flow"), LineSettingsText::flowName(s.line.flowControl)},
    };
    // A missing key means the run left that control line alone, while false means it was set low
    // at opening. The comparison with 0 turns the masked bit into a JSON boolean instead of the
    // bit's value.
    for (const LineSettingsText::SControlLineName &name : LineSettingsText::ControlLineNames) {
        if (s.outputsMask & name.line)
            line.insert(QLatin1String(name.key), (s.outputsOn & name.line) != 0);
    }
    return line;
}

} // namespace

// Builds the text top down: three lines every run has, then blocks that appear only when their
// flag or count asks for them. The first line stands at the margin and the later ones are indented
// by two spaces, so they read as belonging to it.
QStringList summaryText(const SHostSummary &s)
{
    const SHostCounts &host = s.host;
    const SDeviceCounts &device = s.device;
    QStringList lines;
    // Each arg() fills the lowest markers still open, so the calls must stay in the order of the
    // numbers. The last two markers take either nothing or a text that brings its own leading
    // comma: with no unsent bytes and no reopening the line ends after "out".
    lines.append(
        QStringLiteral("summary: %1 s, %2 in, %3 out%4%5")
            .arg(s.seconds, 0, 'f', 1)
            .arg(counted(host.bytesIn, "byte"), counted(host.bytesOut, "byte"))
            .arg(s.bytesNotSent > 0 ? QStringLiteral(", %1 not sent").arg(counted(s.bytesNotSent, "byte")) : QString())
            .arg(s.reopened > 0 ? QStringLiteral(", reopened %1").arg(counted(s.reopened, "time")) : QString()));
    // The file count is the one part left out at zero; the other counts are printed even when
    // nothing was sent or received.
    lines.append(QStringLiteral("  received %1, %2; sent %3, %4, %5%6")
                     .arg(counted(host.framesIn, "frame"), counted(host.packetsIn, "packet"),
                          counted(host.framesOut, "frame"), counted(host.packetsOut, "packet"),
                          counted(host.rawOut, "raw send"),
                          s.filesSent > 0 ? QStringLiteral(", %1").arg(counted(s.filesSent, "file")) : QString()));
    lines.append(QStringLiteral("  line: %1 baud, %2%3")
                     .arg(s.baudRate)
                     .arg(LineSettingsText::describe(s.line), outputsText(s)));
    // One non-zero count is enough to show the line, and then all three are printed, zeros
    // included.
    if (s.notShown() > 0) {
        lines.append(QStringLiteral("  not shown: %1, %2, %3 received after the end, the output being behind")
                         .arg(counted(s.framesNotShown, "frame"), counted(s.packetsNotShown, "packet"),
                              counted(s.bytesNotShown, "byte")));
    }
    // Tested before hasDevice because a replay keeps its counts in device too: with both flags
    // set, the replay wording must win over that of the simulated device.
    if (s.hasReplay) {
        // Positions are kept in microseconds and shown in seconds with one decimal: 12345678
        // becomes 12.3. counted() forms a plural by adding an s, so "passs" is mended to "passes";
        // a single "pass" does not match and stays as it is.
        lines.append(QStringLiteral("  replay of %1: %2 of %3 s played, %4")
                         .arg(EventFormat::printable(s.replayPath))
                         .arg(s.replayPositionUs / 1e6, 0, 'f', 1)
                         .arg(s.replayLengthUs / 1e6, 0, 'f', 1)
                         .arg(counted(s.replayPasses, "pass").replace("passs", "passes")));
        // Prints framesSent and packetsSent as they were counted, where the simulated device's
        // line below uses goodFramesSent() and goodPacketsSent().
        lines.append(QStringLiteral("  replay wrote %1, %2, %3 with a bad checksum, %4")
                         .arg(counted(device.framesSent, "frame"), counted(device.packetsSent, "packet"),
                              counted(device.badFramesSent, "frame"), counted(device.bytesSent, "byte")));
        lines.append(QStringLiteral("  replay received %1, %2, %3 that failed the check, %4")
                         .arg(counted(device.framesReceived, "frame"), counted(device.packetsReceived, "packet"))
                         .arg(device.badReceived())
                         .arg(counted(device.bytesReceived, "byte")));
    } else if (s.hasDevice) {
        // The same mending of a plural as for the passes: "replys" becomes "replies", and a single
        // "reply" is left alone.
        lines.append(QStringLiteral("  device sent %1 (%2, %3 split), %4 (%5), %6 with a bad checksum, %7")
                         .arg(counted(device.goodFramesSent(), "frame"),
                              counted(device.repliesSent, "reply").replace("replys", "replies"))
                         .arg(device.splitFramesSent)
                         .arg(counted(device.goodPacketsSent(), "packet"), counted(device.acksSent, "ack"),
                              counted(device.badFramesSent, "frame"), counted(device.noiseBytesSent, "noise byte")));
        lines.append(QStringLiteral("  device received %1, %2, %3 that failed the check")
                         .arg(counted(device.framesReceived, "frame"), counted(device.packetsReceived, "packet"))
                         .arg(device.badReceived()));
    }
    // A separate test, not part of the chain above, so a replay with hasDevice set gets this line
    // as well. Each loss is what one end sent less what the other counted: 100 good frames sent
    // and 98 received make 2 lost. The differences are not clamped, so one can be negative.
    if (s.hasDevice) {
        lines.append(QStringLiteral("  lost: %1, %2, %3 on the way in; %4 on the way out")
                         .arg(counted(s.lostFrames(), "frame"), counted(s.lostPackets(), "packet"),
                              counted(s.lostBytes(), "byte"), counted(s.lostBytesToDevice(), "byte")));
    }
    if (s.hasCapture) {
        // The path goes in by the same arg() call as the counts, so a percent sign and digit in a
        // file name are not taken for a marker.
        lines.append(QStringLiteral("  captured %1 in, %2 out to %3")
                         .arg(counted(s.capturedIn, "byte"), counted(s.capturedOut, "byte"),
                              EventFormat::printable(s.capturePath)));
    }
    if (s.hasMqtt) {
        const SMqttCounts &mqtt = s.mqtt;
        // Made ready beforehand with its own leading comma, and empty when every publish was
        // confirmed, so that it can be dropped into the mqtt line as one piece.
        const QString unconfirmed = mqtt.unconfirmed.total() > 0 ? QStringLiteral(", %1 unconfirmed (%2, %3, %4 other)")
                                                                       .arg(mqtt.unconfirmed.total())
                                                                       .arg(counted(mqtt.unconfirmed.frames, "frame"),
                                                                            counted(mqtt.unconfirmed.packets, "packet"))
                                                                       .arg(mqtt.unconfirmed.other)
                                                                 : QString();
        // The dropped total is always followed by its split, even at zero; only the unconfirmed
        // and reconnect parts can vanish.
        lines.append(
            QStringLiteral("  mqtt: %1 published of %2, %3 dropped (%4, %5, %6 other)%7%8")
                .arg(mqtt.published)
                .arg(counted(mqtt.events, "event"))
                .arg(mqtt.dropped.total())
                .arg(counted(mqtt.dropped.frames, "frame"), counted(mqtt.dropped.packets, "packet"))
                .arg(mqtt.dropped.other)
                .arg(unconfirmed, mqtt.reconnects > 0
                                      ? QStringLiteral(", connected again %1").arg(counted(mqtt.reconnects, "time"))
                                      : QString()));
    }
    if (s.hasCommands) {
        const SRemoteCommandCounts &commands = s.commands;
        QStringList why;
        // Pairs each count with its wording, in the order printed. A new reason needs an entry
        // here to show up in the text.
        const std::pair<qint64, const char *> reasons[] = {
            {commands.retained, "retained"},
            {commands.tooLong, "too long"},
            {commands.notText, "not text"},
            {commands.notACommand, "not a command"},
            {commands.overflow, "while the queue was full"},
            {commands.notSent, "not sent"},
        };
        // Reasons that never occurred are skipped: with 2 retained, 1 not sent and the rest 0, the
        // line ends in " (2 retained, 1 not sent)".
        for (const auto &reason : reasons) {
            if (reason.first > 0)
                why.append(QStringLiteral("%1 %2").arg(reason.first).arg(QLatin1String(reason.second)));
        }
        // The refused total comes from the counts themselves and not from the table above, so
        // changing the table alters the words in brackets but not this number. With no reason to
        // give, the brackets go too.
        lines.append(QStringLiteral("  commands from the broker: %1 received, %2 sent, %3 refused%4")
                         .arg(commands.received)
                         .arg(commands.sent)
                         .arg(commands.refused())
                         .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why.join(QStringLiteral(", ")))));
    }
    return lines;
}

// The same facts as summaryText for a program to read. Optional parts are whole objects that are
// absent when their flag is off, so a reader can tell "no device" from a device that counted
// nothing.
QString summaryJson(const SHostSummary &s)
{
    const SHostCounts &host = s.host;
    const SDeviceCounts &device = s.device;
    // These keys are present in every summary, zeros included, unlike the text, which drops some
    // of them. The order written here does not matter, since QJsonObject keeps its keys sorted.
    QJsonObject object {
        {QStringLiteral("event"), QStringLiteral("summary")},
        {QStringLiteral("seconds"), s.seconds},
        {QStringLiteral("bytesIn"), host.bytesIn},
        {QStringLiteral("bytesOut"), host.bytesOut},
        {QStringLiteral("bytesQueued"), host.bytesQueued},
        {QStringLiteral("bytesNotSent"), s.bytesNotSent},
        {QStringLiteral("filesSent"), s.filesSent},
        {QStringLiteral("framesIn"), host.framesIn},
        {QStringLiteral("packetsIn"), host.packetsIn},
        {QStringLiteral("framesOut"), host.framesOut},
        {QStringLiteral("packetsOut"), host.packetsOut},
        {QStringLiteral("rawOut"), host.rawOut},
        {QStringLiteral("framesCountedByTool"), host.framesCountedByTool},
        {QStringLiteral("sendsCountedByTool"), host.sendsCountedByTool},
        {QStringLiteral("reopened"), s.reopened},
        {QStringLiteral("line"), lineJson(s)},
        {QStringLiteral("notShown"),
         QJsonObject {
             {QStringLiteral("frames"), s.framesNotShown},
             {QStringLiteral("packets"), s.packetsNotShown},
             {QStringLiteral("bytes"), s.bytesNotShown},
         }},
    };
    // Covers a replay as well as the simulated device. The framesSent and packetsSent keys carry
    // the good ones only; frames with a bad checksum stand under badFramesSent.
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
        // Sits under the same condition as the device, since a loss can only be worked out when
        // the other end's counts are known.
        object.insert(QStringLiteral("lost"), QJsonObject {
                                                  {QStringLiteral("frames"), s.lostFrames()},
                                                  {QStringLiteral("packets"), s.lostPackets()},
                                                  {QStringLiteral("bytes"), s.lostBytes()},
                                                  {QStringLiteral("bytesToDevice"), s.lostBytesToDevice()},
                                              });
    }
    if (s.hasReplay) {
        // Added beside "device", not in its place. Seconds are fractions and not rounded as in the
        // text: 1500000 microseconds give 1.5.
        object.insert(QStringLiteral("replay"), QJsonObject {
                                                    {QStringLiteral("file"), s.replayPath},
                                                    {QStringLiteral("positionSeconds"), s.replayPositionUs / 1e6},
                                                    {QStringLiteral("lengthSeconds"), s.replayLengthUs / 1e6},
                                                    {QStringLiteral("passes"), s.replayPasses},
                                                });
    }
    if (s.hasCapture) {
        // The path goes in as it is, without the printable() of the text, because the JSON writer
        // escapes quotes and control characters itself.
        object.insert(QStringLiteral("capture"), QJsonObject {
                                                     {QStringLiteral("file"), s.capturePath},
                                                     {QStringLiteral("bytesIn"), s.capturedIn},
                                                     {QStringLiteral("bytesOut"), s.capturedOut},
                                                 });
    }
    // The keys inside this object and the next are decided in MqttMessages, so a change there
    // changes the summary too.
    if (s.hasMqtt)
        object.insert(QStringLiteral("mqtt"), MqttMessages::countsJson(s.mqtt));
    if (s.hasCommands)
        object.insert(QStringLiteral("commands"), MqttMessages::commandsJson(s.commands));
    // Compact keeps the object on a single line, with no newline at its end. toJson() gives UTF-8,
    // so it must be read back as such for a path with other than ASCII letters to survive.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace SummaryFormat
