// SPDX-License-Identifier: MIT
// Row 10: kestrix-monitor publishing to an MQTT broker. The monitor runs on
// its simulated device as fast as the line takes, with --quiet, publishing
// to a Mosquitto broker the benchmark starts on loopback; a subscriber in
// this process counts the frames that reach it. Against the monitor's own
// intake in the same run (how much of it made it to the far side), and
// against a run of the same monitor without --mqtt, run for run (what
// publishing costs its intake and its CPU). The monitor's CPU is taken from
// getrusage of the children, once it has ended.
#include "mqttrow.h"
#include "smonitorrun.h"

#include "mqttbroker.h"
#include "rows.h"
#include "waituntil.h"

#include <QFile>
#include <QJsonObject>

#include <mosquitto.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace Bench {

namespace {

// Used both for the subscription (bench/sim/#) and for the monitor's --mqtt and --mqtt-device
// arguments, so publisher and subscriber agree on the topics.
const QByteArray Prefix = "bench";
const QByteArray Device = "sim";

// CPU time of a process so far, from /proc.
double cpuSecondsOf(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // After the name in parentheses: utime and stime are the 12th and 13th fields.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    return fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) / sysconf(_SC_CLK_TCK) : 0;
}

// Counts the frames that arrive on the frame topic (each is one JSON object,
// so one '{'), and notes the summary, which comes after them.
class FrameSubscriber
{
public:
    // Sets all callbacks before connecting, so none can be missed, and passes this as their user
    // data. They run on the thread that mosquitto_loop_start creates, while the wait functions are
    // called from the benchmark's thread.
    explicit FrameSubscriber(quint16 port)
    {
        static std::once_flag once;
        // A subscriber is made for every run, but the library needs initialising only once per
        // process.
        std::call_once(once, [] { mosquitto_lib_init(); });
        m_client = mosquitto_new(nullptr, true, this);
        // Subscribes from the connect callback, that is, once the broker has accepted the
        // connection. m_subscribed is set later still, when the broker acknowledges the
        // subscription, so nothing published after waitSubscribed() succeeds comes too early to be
        // seen.
        mosquitto_connect_callback_set(m_client, [](mosquitto *client, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(client, nullptr, (Prefix + '/' + Device + "/#").constData(), 0);
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<FrameSubscriber *>(self)->m_subscribed = true;
        });
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *message) {
            auto *subscriber = static_cast<FrameSubscriber *>(self);
            const QByteArray topic(message->topic);
            if (topic.endsWith("/frame")) {
                const char *payload = static_cast<const char *>(message->payload);
                qint64 frames = 0;
                // One message may carry several frames: a payload of three objects adds 3. The
                // search is bounded by payloadlen because a payload need not end in a zero byte,
                // and it resumes one byte past each brace found.
                for (const char *brace = payload; (brace = static_cast<const char *>(
                                                       std::memchr(brace, '{', payload + message->payloadlen - brace)));
                     ++brace)
                    ++frames;
                subscriber->m_frames += frames;
            } else if (topic.endsWith("/summary")) {
                subscriber->m_summary = true;
            }
        });
        m_connected = mosquitto_connect(m_client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS
                      && mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    }

    // The order matters: disconnecting lets the network loop finish, loop_stop without force then
    // joins its thread, and only after that may the client it was using be destroyed.
    ~FrameSubscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    bool waitSubscribed(int timeoutMs) { return waitFor(m_subscribed, timeoutMs); }
    bool waitSummary(int timeoutMs) { return waitFor(m_summary, timeoutMs); }
    qint64 frames() const { return m_frames; }

private:
    // Gives up at once when the connection was never made, since no callback could then set the
    // flag. Returns the flag itself, so a timeout gives false.
    bool waitFor(const std::atomic<bool> &flag, int timeoutMs)
    {
        waitUntil([&] { return !m_connected || flag; }, timeoutMs, 10);
        return flag;
    }

    mosquitto *m_client = nullptr;
    bool m_connected = false;
    // Set on the library's thread and read on the benchmark's, hence atomic; m_connected is
    // written only in the constructor.
    std::atomic<bool> m_subscribed {false};
    std::atomic<bool> m_summary {false};
    std::atomic<qint64> m_frames {0};
};

// The monitor on its simulated device as fast as the line takes, for seconds.
SMonitorRun floodedMonitor(int seconds, const QStringList &more)
{
    // The time limit grows with the run: 5 s of flooding may take 5000 + 60000 = 65000 ms in all.
    return runMonitor(QStringList {"--sim-rate", "0", "--duration", QString::number(seconds)} + more,
                      seconds * 1000 + MonitorStartAndEndMs);
}

} // namespace

void mqttThroughput(Table &table, const Config &config)
{
    const bool quick = config.receiveMiB < Config().receiveMiB;
    const int seconds = quick ? 2 : 5;
    Samples delivered, intake, intakeAlone, cpu, cpuAlone;
    QStringList dropped, brokerCpu;
    for (int run = 0; run < config.runs; ++run) {
        MqttBroker broker;
        QString brokerFailure;
        broker.start(&brokerFailure);
        FrameSubscriber subscriber(broker.port());
        if (brokerFailure.isEmpty() && !subscriber.waitSubscribed(10000)) {
            record(delivered, Outcome::failed(QStringLiteral("the subscriber did not subscribe")), run);
            continue;
        }
        if (!brokerFailure.isEmpty()) {
            record(delivered, Outcome::failed(brokerFailure), run);
            continue;
        }
        const SMonitorRun publishing =
            floodedMonitor(seconds,
                           {"--mqtt",
                            QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(QString::fromUtf8(Prefix)),
                            "--mqtt-device", QString::fromUtf8(Device)});
        if (!publishing.failure.isEmpty() || !subscriber.waitSummary(MonitorStartAndEndMs)) {
            record(delivered,
                   Outcome::failed(publishing.failure.isEmpty() ? QStringLiteral("no summary over MQTT")
                                                                : publishing.failure),
                   run);
            continue;
        }
        const QJsonObject mqtt = publishing.summary.value(QStringLiteral("mqtt")).toObject();
        record(delivered, Outcome::of(subscriber.frames() / publishing.seconds() / 1e3), run);
        record(intake, Outcome::of(publishing.framesPerSecond() / 1e3), run);
        record(cpu, Outcome::of(publishing.cpuPercent), run);
        dropped.append(
            QStringLiteral("run %1: %2").arg(run + 1).arg(mqtt.value(QStringLiteral("droppedFrames")).toInt()));
        brokerCpu.append(
            QStringLiteral("%1 %").arg(100.0 * cpuSecondsOf(broker.processId()) / publishing.seconds(), 0, 'f', 0));

        const SMonitorRun alone = floodedMonitor(seconds, {});
        if (!alone.failure.isEmpty()) {
            record(intakeAlone, Outcome::failed(alone.failure), run);
            continue;
        }
        record(intakeAlone, Outcome::of(alone.framesPerSecond() / 1e3), run);
        record(cpuAlone, Outcome::of(alone.cpuPercent), run);
    }
    const QString what = QStringLiteral("simulated device at rate 0, --quiet, QoS 0");
    table.add({QStringLiteral("10"), QStringLiteral("MQTT: frames delivered to a subscriber, %1").arg(what),
               QStringLiteral("k frames/s"), delivered, QStringLiteral("the monitor's intake, same run"), intake,
               QStringLiteral("frames the publisher dropped, %1; the broker's CPU over the run: %2")
                   .arg(dropped.join(QStringLiteral(", ")), brokerCpu.join(QStringLiteral(", ")))});
    table.add({QStringLiteral("10"),
               QStringLiteral("MQTT: the monitor's intake, publishing"),
               QStringLiteral("k frames/s"),
               intake,
               QStringLiteral("the monitor without --mqtt"),
               intakeAlone,
               {}});
    table.add({QStringLiteral("10"),
               QStringLiteral("MQTT: the monitor's CPU, publishing"),
               QStringLiteral("% core"),
               cpu,
               QStringLiteral("the monitor without --mqtt"),
               cpuAlone,
               {}});
}

} // namespace Bench
