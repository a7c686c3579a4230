// SPDX-License-Identifier: MIT
// kestrix-monitor publishing to a real Mosquitto broker on loopback, read by
// a subscriber of the test's own: the counts, the will, a broker that goes
// away and comes back, commands from afar and what a hostile publisher may
// send, and connections refused.
#include "monitorrun.h"
#include "mqttbroker.h"
#include "mqttsubscriber.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Deadline = MonitorRun::Deadline; // ms, for anything the monitor does

const QString Prefix = QStringLiteral("lab");
const QString Device = QStringLiteral("rig1");

QStringList publishing(const MqttBroker &broker, const QStringList &more = {})
{
    return QStringList {"--mqtt", broker.url(Prefix), "--mqtt-device", Device} + more;
}

QByteArray topic(const char *leaf)
{
    return QStringLiteral("%1/%2/%3").arg(Prefix, Device, QLatin1String(leaf)).toUtf8();
}

bool saw(MonitorRun &monitor, const QString &text)
{
    for (const QString &line : monitor.lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

int countFrames(const QVector<QJsonObject> &frames, int data0, const QJsonArray &words)
{
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const QJsonObject &frame) {
        return frame.value(QStringLiteral("data0")).toInt() == data0
               && frame.value(QStringLiteral("words")).toArray() == words;
    }));
}

// The monitor's environment for a look at its memory: under
// AddressSanitizer, with a quarantine of freed memory small enough not to
// hide what the monitor itself holds.
QProcessEnvironment measuredMemory()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=8"));
    return environment;
}

// Each event once, however often it came (QoS 1 sends again what the
// broker may already have had).
int distinct(const QVector<QJsonObject> &events)
{
    QSet<QByteArray> seen;
    for (const QJsonObject &event : events)
        seen.insert(QJsonDocument(event).toJson(QJsonDocument::Compact));
    return seen.size();
}

} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT

private slots:
    void countsOverMqttEqualTheDevice();
    void willSaysOfflineWhenTheMonitorDies();
    void brokerStoppedAndStartedMidRun_data();
    void brokerStoppedAndStartedMidRun();
    void endsPromptlyWhenTheBrokerHangs();
    void aBrokerThatStopsAnsweringIsDroppedAndCounted();
    void commandsFromTheBroker_data();
    void commandsFromTheBroker();
    void hostileCommands_data();
    void hostileCommands();
    void commandFloods_data();
    void commandFloods();
    void remoteCommandsNeverFailTheRun();
    void refusedConnections_data();
    void refusedConnections();
};

void TestMqtt::countsOverMqttEqualTheDevice()
{
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());

    MonitorRun monitor(publishing(broker, {"--json", "--duration", "3", "--sim-rate", "200", "--send-frame", "5,1,2,3",
                                           "--send-packet", "0110:AA55"}));
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());

    // The summary and then the last status are the run's last messages.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.events("summary").size(), 1, Deadline);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("offline"), Deadline);
    QCOMPARE(subscriber.events("summary").first(), summary);

    // Every good frame and packet the device sent, each as --json shows it.
    const QVector<QJsonObject> frames = subscriber.events("frame");
    const QVector<QJsonObject> packets = subscriber.events("packet");
    QVERIFY(frames.size() > 100);
    QCOMPARE(frames.size(), intAt(summary, "device.framesSent"));
    QCOMPARE(packets.size(), intAt(summary, "device.packetsSent"));
    QCOMPARE(frames, monitor.events("frame"));
    QCOMPARE(packets, monitor.events("packet"));
    QCOMPARE(subscriber.events("sent"), monitor.events("sent"));
    QCOMPARE(subscriber.events("opened").size(), 1);
    QCOMPARE(intAt(summary, "mqtt.dropped"), 0);
    QCOMPARE(intAt(summary, "mqtt.published"), intAt(summary, "mqtt.events"));

    // At 200 frames a second a message holds the frames of an interval;
    // every event is on the topic of its name.
    bool batched = false;
    for (const MqttSubscriber::Message &message : subscriber.messages()) {
        const QJsonDocument document = QJsonDocument::fromJson(message.payload);
        QVERIFY2(document.isObject() || document.isArray(), message.payload.constData());
        batched = batched || (document.isArray() && message.topic == topic("frame"));
        const QJsonArray events = document.isArray() ? document.array() : QJsonArray {document.object()};
        for (const QJsonValue &event : events)
            QCOMPARE(message.topic, topic(qPrintable(event.toObject().value("event").toString())));
    }
    QVERIFY(batched);

    const QJsonObject status = subscriber.lastStatus();
    QCOMPARE(status.value("reason").toString(), QStringLiteral("the run ended"));
    QCOMPARE(intAt(status, "framesIn"), intAt(summary, "framesIn"));
    QCOMPARE(intAt(status, "mqtt.published"), intAt(summary, "mqtt.published"));
}

void TestMqtt::willSaysOfflineWhenTheMonitorDies()
{
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());

    MonitorRun monitor(publishing(broker, {"--json", "--quiet"}));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.lastState() == "online" && subscriber.lastStatus().value("portOpen").toBool(),
                             Deadline);
    monitor.interrupt(SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("offline"), Deadline);
    QCOMPARE(subscriber.lastStatus().value("reason").toString(), QStringLiteral("the host's connection was lost"));

    // A dashboard that comes later reads it too.
    MqttSubscriber later(broker.port(), topic("status"));
    QVERIFY(later.connect());
    QTRY_COMPARE_WITH_TIMEOUT(later.lastState(), QStringLiteral("offline"), Deadline);
    QVERIFY(later.messages().first().retained);
}

void TestMqtt::brokerStoppedAndStartedMidRun_data()
{
    QTest::addColumn<QString>("qos");
    QTest::addColumn<bool>("exact");
    // At QoS 1 what counts as published has been acknowledged, and what a
    // lost connection took is sent again; at QoS 0 what it took after it
    // was written is unconfirmed: the broker may have had it, or not.
    QTest::newRow("QoS 1") << "1" << true;
    QTest::newRow("QoS 0") << "0" << false;
}

void TestMqtt::brokerStoppedAndStartedMidRun()
{
    QFETCH(QString, qos);
    QFETCH(bool, exact);
    MqttBroker::Options options;
    options.persistent = true;
    MqttBroker broker(options);
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    // A session the broker keeps for it while it restarts.
    MqttSubscriber subscriber(broker.port(), "lab/#", "dashboard");
    QVERIFY(subscriber.connect());

    // Room for some 80 events while the broker is away: the device sends
    // some 250 a second, and the first try to connect again is a second later.
    MonitorRun monitor(
        publishing(broker, {"--json", "--quiet", "--sim-rate", "200", "--mqtt-qos", qos, "--mqtt-queue", "8K"}));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.events("frame").size() > 50, Deadline);
    QVERIFY(broker.stop());
    QTRY_VERIFY_WITH_TIMEOUT(saw(monitor, "the broker went away"), Deadline);
    QVERIFY2(broker.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(saw(monitor, "connected to the broker again"), Deadline);
    // Online again, with the drops so far.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.lastState() == "online"
                                 && intAt(subscriber.lastStatus(), "mqtt.reconnects") == 1,
                             Deadline);
    QVERIFY(intAt(subscriber.lastStatus(), "mqtt.dropped") > 0);

    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, "lost.frames"), 0);
    QCOMPARE(intAt(summary, "lost.packets"), 0);
    QCOMPARE(intAt(summary, "mqtt.reconnects"), 1);
    QCOMPARE(intAt(summary, "mqtt.published") + intAt(summary, "mqtt.dropped") + intAt(summary, "mqtt.unconfirmed"),
             intAt(summary, "mqtt.events"));
    const int framesDropped = intAt(summary, "mqtt.droppedFrames");
    QVERIFY(framesDropped > 0);

    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("offline"), Deadline);
    const int frames = distinct(subscriber.events("frame"));
    const int packets = distinct(subscriber.events("packet"));
    const int framesExpected = intAt(summary, "framesIn") - framesDropped;
    const int packetsExpected = intAt(summary, "packetsIn") - intAt(summary, "mqtt.droppedPackets");
    if (exact) {
        QCOMPARE(frames, framesExpected);
        QCOMPARE(packets, packetsExpected);
    } else {
        const int framesUnconfirmed = intAt(summary, "mqtt.unconfirmedFrames");
        QVERIFY2(frames <= framesExpected && frames >= framesExpected - framesUnconfirmed,
                 qPrintable(QStringLiteral("%1 of %2, %3 unconfirmed")
                                .arg(frames)
                                .arg(framesExpected)
                                .arg(framesUnconfirmed)));
        QVERIFY(packets <= packetsExpected && packets >= packetsExpected - intAt(summary, "mqtt.unconfirmedPackets"));
    }
}

void TestMqtt::endsPromptlyWhenTheBrokerHangs()
{
    // Connected, but the broker takes nothing more: the end waits for it
    // until nothing has moved for 3 s, then 2 s for the summary, and stops
    // the network thread without a goodbye, not waiting for the keepalive.
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());
    MonitorRun monitor(publishing(broker, {"--json", "--quiet", "--sim-rate", "200", "--mqtt-qos", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.events("frame").isEmpty(), Deadline);
    broker.pause();
    QElapsedTimer ending;
    ending.start();
    monitor.interrupt();
    const bool finished = monitor.finish();
    broker.resume();
    QVERIFY(finished);
    QCOMPARE(monitor.exitCode(), 0);
    // Those 5 s, a step of the network thread, and room for a busy machine.
    QVERIFY2(ending.elapsed() < 7000, qPrintable(QStringLiteral("the end took %1 ms").arg(ending.elapsed())));
    const QJsonObject summary = summaryOf(monitor.events());
    QVERIFY(!summary.isEmpty());
    QCOMPARE(intAt(summary, "mqtt.published") + intAt(summary, "mqtt.dropped") + intAt(summary, "mqtt.unconfirmed"),
             intAt(summary, "mqtt.events"));
}

void TestMqtt::aBrokerThatStopsAnsweringIsDroppedAndCounted()
{
    // Frozen long enough for the monitor to give it up: what was written to
    // its socket then may reach it when it wakes, or not, and is counted as
    // neither published nor dropped. Every frame is delivered, dropped or
    // unconfirmed, and the counts say which.
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());
    MonitorRun monitor(publishing(broker, {"--json", "--quiet", "--sim-rate", "1000", "--mqtt-queue", "256K"}));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.events("frame").size() > 200, Deadline);
    broker.pause();
    // The answer timeout, a status's interval, and room for a busy machine:
    // far less than the old keep-alive of 30 s and its ping.
    QTRY_VERIFY_WITH_TIMEOUT(saw(monitor, "the broker stopped answering"), 15000);
    broker.resume();
    QTRY_VERIFY_WITH_TIMEOUT(saw(monitor, "connected to the broker again"), Deadline);
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.lastState() == "online"
                                 && intAt(subscriber.lastStatus(), "mqtt.reconnects") == 1,
                             Deadline);
    QVERIFY(subscriber.lastStatus().value("mqtt").toObject().contains("unconfirmedFrames"));

    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, "lost.frames"), 0);
    QCOMPARE(intAt(summary, "mqtt.published") + intAt(summary, "mqtt.dropped") + intAt(summary, "mqtt.unconfirmed"),
             intAt(summary, "mqtt.events"));
    QVERIFY(intAt(summary, "mqtt.droppedFrames") > 0);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("offline"), Deadline);
    const int delivered = distinct(subscriber.events("frame"));
    const int notDropped = intAt(summary, "framesIn") - intAt(summary, "mqtt.droppedFrames");
    const int unconfirmed = intAt(summary, "mqtt.unconfirmedFrames");
    QVERIFY2(delivered <= notDropped && delivered >= notDropped - unconfirmed,
             qPrintable(QStringLiteral("%1 frames delivered; %2 in, %3 dropped, %4 unconfirmed")
                            .arg(delivered)
                            .arg(intAt(summary, "framesIn"))
                            .arg(intAt(summary, "mqtt.droppedFrames"))
                            .arg(unconfirmed)));
}

void TestMqtt::commandsFromTheBroker_data()
{
    QTest::addColumn<bool>("taken");
    QTest::newRow("--mqtt-commands") << true;
    QTest::newRow("off by default") << false;
}

void TestMqtt::commandsFromTheBroker()
{
    QFETCH(bool, taken);
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());

    MonitorRun monitor(publishing(broker, taken ? QStringList {"--json", "--mqtt-commands"} : QStringList {"--json"}));
    // The monitor subscribes before its first status goes out.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("online"), Deadline);
    QVERIFY(subscriber.publish(topic("send"), "frame 16,1,2"));
    const QJsonArray words {1, 2, 0, 0, 0, 0, 0, 0};
    if (taken) {
        // The device's reply, data byte plus one, comes back over MQTT.
        QTRY_COMPARE_WITH_TIMEOUT(countFrames(subscriber.events("frame"), 17, words), 1, Deadline);
        // A file would be read on this machine at the word of anyone who
        // may publish on the topic; and the answer must not tell whether
        // the file is there.
        QVERIFY(subscriber.publish(topic("send"), "file /etc/hostname"));
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.events("warning").size(), 1, Deadline);
        QVERIFY(subscriber.publish(topic("send"), "file /no/such/file"));
        QVERIFY(subscriber.publish(topic("send"), "reboot"));
        // The refusals that come within a second of a warning are summed up
        // in the next one.
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.events("warning").size(), 2, Deadline);
        const QVector<QJsonObject> warnings = subscriber.events("warning");
        const QString first = warnings.first().value("message").toString();
        QVERIFY2(first.contains("\"file /etc/hostname\" from the broker: files are sent only from this machine"),
                 qPrintable(first));
        const QString second = warnings.last().value("message").toString();
        QVERIFY2(second.startsWith("not sent: 2 lines from the broker since the last warning; the first, \"file "
                                   "/no/such/file\" from the broker: files are sent only from this machine"),
                 qPrintable(second));
        QTRY_COMPARE_WITH_TIMEOUT(intAt(subscriber.lastStatus(), "commands.notACommand"), 3, Deadline);
    }
    // A typed line, sent after the broker's: once its reply is back, the
    // broker's line would have been long since.
    monitor.type("frame 32,1,2\n");
    QTRY_COMPARE_WITH_TIMEOUT(countFrames(subscriber.events("frame"), 33, words), 1, Deadline);
    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, "device.framesReceived"), taken ? 2 : 1);
    QCOMPARE(countFrames(subscriber.events("frame"), 17, words), taken ? 1 : 0);
    QCOMPARE(subscriber.events("sent").size(), taken ? 2 : 1);
    QCOMPARE(intAt(summary, "commands.received"), taken ? 4 : -1);
    QCOMPARE(intAt(summary, "commands.sent"), taken ? 1 : -1);
}

void TestMqtt::hostileCommands_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<QString>("counted"); // the summary's commands field it counts in

    // The largest message MQTT carries, as the broker takes it by default:
    // its packet's 268435455 bytes less the topic and the message id.
    const int largest = 268435455 - 2 - topic("send").size() - 2;
    // The monitor takes command lines of at most 8192 bytes.
    for (const int size : {8192 + 1, 1 << 20, 100 * 1000 * 1000, largest}) {
        QByteArray hex = "hex " + QByteArray("a ").repeated((size - 4) / 2);
        hex.append(QByteArray(size - hex.size(), 'a'));
        QTest::addRow("hex, %d bytes", size) << hex << false << "tooLong";
    }
    // "hex 01 02" would go out, cut short at the NUL.
    QTest::newRow("a NUL") << QByteArray("hex 01 02\0 03 04 05", 18) << false << "notText";
    // Replaced, it would go out as EF BF BD.
    QTest::newRow("invalid UTF-8") << QByteArray("text \xFF") << false << "notText";
    QTest::newRow("two lines in one") << QByteArray("frame 1\nframe 2") << false << "notText";
    // Stored by the broker, it would be sent again on every connection.
    QTest::newRow("retained") << QByteArray("frame 0x42,9,9,9") << true << "retained";
}

void TestMqtt::hostileCommands()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, retained);
    QFETCH(QString, counted);
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());
    if (retained) {
        QVERIFY(subscriber.publish(topic("send"), payload, true));
        QTRY_VERIFY_WITH_TIMEOUT(!subscriber.messages().isEmpty(), Deadline);
    }

    MonitorRun monitor(publishing(broker, {"--json", "--quiet", "--mqtt-commands", "--sim-rate", "50"}), QString(),
                       measuredMemory());
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("online"), Deadline);
    const double before = monitor.peakMiB();
    if (!retained)
        QVERIFY(subscriber.publish(topic("send"), payload));
    const qint64 size = payload.size();
    payload.clear();
    QTRY_COMPARE_WITH_TIMEOUT(intAt(subscriber.lastStatus(), "commands.received"), 1, 2 * Deadline);
    const double peak = monitor.peakMiB();
    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);

    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, qPrintable("commands." + counted)), 1);
    QCOMPARE(intAt(summary, "commands.refused"), 1);
    QCOMPARE(intAt(summary, "commands.sent"), 0);
    QCOMPARE(intAt(summary, "bytesOut"), 0);
    QCOMPARE(intAt(summary, "device.bytesReceived"), 0);
    QCOMPARE(intAt(summary, "lost.frames"), 0);
    QCOMPARE(monitor.events("warning").size(), 1);
    QVERIFY(subscriber.events("sent").isEmpty());
    // The client library reads a message whole and hands over a copy of
    // it; the monitor makes none of its own.
    const double allowed = before + 64 + 2.1 * size / (1 << 20);
    qInfo("memory: %.1f MiB at most, %.1f MiB before", peak, before);
    QVERIFY2(peak < allowed,
             qPrintable(
                 QStringLiteral("%1 MiB at most, %2 MiB before, %3 MiB allowed").arg(peak).arg(before).arg(allowed)));
}

void TestMqtt::commandFloods_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("counted");
    QTest::newRow("junk") << QByteArray("junk") << "notACommand";
    QTest::newRow("frames") << QByteArray("frame 1") << "overflow";
}

void TestMqtt::commandFloods()
{
    // Messages as fast as a publisher sends them: a warning a second at
    // most, a bounded queue towards the device, memory that stays flat,
    // and not a frame of the device's lost meanwhile.
    QFETCH(QByteArray, line);
    QFETCH(QString, counted);
    constexpr int Messages = 200000;
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), topic("#"));
    QVERIFY(subscriber.connect());
    MonitorRun monitor(publishing(broker, {"--json", "--quiet", "--mqtt-commands", "--sim-rate", "50"}), QString(),
                       measuredMemory());
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastState(), QStringLiteral("online"), Deadline);
    const double before = monitor.peakMiB();
    MqttSubscriber flood(broker.port(), "nothing/#");
    QVERIFY(flood.connect());

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Messages; ++i)
        QVERIFY(flood.publish(topic("send"), line, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(intAt(subscriber.lastStatus(), "commands.received"), Messages, 4 * Deadline);
    const double seconds = clock.elapsed() / 1000.0;
    const double peak = monitor.peakMiB();
    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const double runSeconds = clock.elapsed() / 1000.0;

    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, "commands.received"), Messages);
    QCOMPARE(intAt(summary, "commands.sent") + intAt(summary, "commands.refused"), Messages);
    QVERIFY(intAt(summary, qPrintable("commands." + counted)) > Messages / 2);
    // No faster than 50 a second, and the queue's 64.
    QVERIFY2(intAt(summary, "commands.sent") <= 50 * runSeconds + 64, qPrintable(QString::number(runSeconds)));
    QCOMPARE(intAt(summary, "device.framesReceived"), intAt(summary, "commands.sent"));
    QCOMPARE(intAt(summary, "lost.frames"), 0);
    QCOMPARE(intAt(summary, "lost.packets"), 0);
    const int warnings = monitor.events("warning").size();
    QVERIFY2(warnings >= 1 && warnings <= runSeconds + 2,
             qPrintable(QStringLiteral("%1 warnings in %2 s").arg(warnings).arg(runSeconds)));
    QVERIFY(subscriber.events("warning").size() <= warnings);
    qInfo("memory: %.1f MiB at most, %.1f MiB before, %d messages in %.1f s", peak, before, Messages, seconds);
    QVERIFY2(peak < before + 100,
             qPrintable(QStringLiteral("%1 MiB after %2 s, %3 MiB before").arg(peak).arg(seconds).arg(before)));
}

void TestMqtt::remoteCommandsNeverFailTheRun()
{
    // A retained command, then one while the port is not there: neither
    // is sent, both are counted, and the operator's run ends as it would.
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber(broker.port(), "lab/#");
    QVERIFY(subscriber.connect());
    QVERIFY(subscriber.publish(topic("send"), "frame 0x42,9,9,9", true));
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.messages().isEmpty(), Deadline);

    QTemporaryDir dir;
    MonitorRun monitor(publishing(broker, {"--json", "--mqtt-commands", "--port", dir.filePath("ttyKX"), "--reconnect",
                                           "--duration", "3"}));
    QTRY_COMPARE_WITH_TIMEOUT(intAt(subscriber.lastStatus(), "commands.retained"), 1, Deadline);
    QVERIFY(subscriber.publish(topic("send"), "frame 1,2"));
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QCOMPARE(monitor.errors(), QString());
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, "commands.received"), 2);
    QCOMPARE(intAt(summary, "commands.retained"), 1);
    QCOMPARE(intAt(summary, "commands.notSent"), 1);
    QStringList warnings;
    for (const QJsonObject &warning : monitor.events("warning"))
        warnings.append(warning.value("message").toString());
    QVERIFY2(warnings.filter("\"frame 1,2\" from the broker: the port is closed").size() == 1,
             qPrintable(warnings.join('\n')));
}

void TestMqtt::refusedConnections_data()
{
    QTest::addColumn<bool>("passwords"); // the broker refuses anonymous clients
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("arguments"); // after the address; "CA", "OTHER CA", "PASSWORD FILE" stand for files
    QTest::addColumn<QString>("environment"); // the password variable's value; empty: unset
    QTest::addColumn<QString>("reason"); // empty: the run goes ahead

    const QStringList user {"--mqtt-user", "kestrix"};
    QTest::newRow("no credentials") << true << false << true << "mqtt" << QStringList() << ""
                                    << "refused the connection: not authorised";
    QTest::newRow("wrong password") << true << false << true << "mqtt" << user << "wrong"
                                    << "refused the connection: not authorised (user \"kestrix\")";
    QTest::newRow("password from the environment") << true << false << true << "mqtt" << user << "s3cret-Pa55"
                                                   << "";
    QTest::newRow("password from a file")
        << true << false << true << "mqtt" << user + QStringList {"--mqtt-password-file", "PASSWORD FILE"} << ""
        << "";
    QTest::newRow("nobody listening") << false << false << false << "mqtt" << QStringList() << ""
                                      << "Connection refused";
    // As fast as without TLS: no handshake waited for on a refused connection.
    QTest::newRow("nobody listening, TLS") << false << true << false << "mqtts" << QStringList() << ""
                                           << "cannot connect to the broker mqtts://127.0.0.1:PORT/lab: Connection "
                                              "refused";
    QTest::newRow("password file others may read")
        << true << false << true << "mqtt" << user + QStringList {"--mqtt-password-file", "OPEN PASSWORD FILE"} << ""
        << "is open to other users (mode 0644): make it yours alone, chmod 600 ";
    QTest::newRow("certificate of another CA")
        << false << true << true << "mqtts" << QStringList {"--mqtt-ca", "OTHER CA"} << ""
        << "TLS: certificate verify failed";
    QTest::newRow("the broker's CA") << false << true << true << "mqtts" << QStringList {"--mqtt-ca", "CA"} << ""
                                     << "";
    QTest::newRow("plain to a TLS port") << false << true << true << "mqtt" << QStringList() << ""
                                         << "the broker closed the connection (does it want TLS, mqtts://?)";
}

void TestMqtt::refusedConnections()
{
    QFETCH(bool, passwords);
    QFETCH(bool, tls);
    QFETCH(bool, listening);
    QFETCH(QString, scheme);
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QString, reason);
    const QString password = QStringLiteral("s3cret-Pa55");

    MqttBroker::Options options;
    if (passwords) {
        options.user = QStringLiteral("kestrix");
        options.password = password;
    }
    options.tls = tls;
    MqttBroker broker(options);
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    if (!listening)
        QVERIFY(broker.stop());
    const QFileDevice::Permissions owners = QFile::ReadOwner | QFile::WriteOwner;
    for (const char *name : {"password", "open-password"}) {
        QFile passwordFile(broker.path(name));
        QVERIFY(passwordFile.open(QIODevice::WriteOnly));
        passwordFile.write(password.toUtf8() + '\n');
        passwordFile.close();
        QVERIFY(passwordFile.setPermissions(
            owners
            | (name == QLatin1String("password") ? QFileDevice::Permissions() : QFile::ReadGroup | QFile::ReadOther)));
    }
    for (QString &argument : arguments) {
        if (argument == "CA")
            argument = broker.caFile();
        else if (argument == "OTHER CA")
            argument = broker.otherCaFile();
        else if (argument == "PASSWORD FILE")
            argument = broker.path("password");
        else if (argument == "OPEN PASSWORD FILE")
            argument = broker.path("open-password");
    }
    reason.replace("PORT", QString::number(broker.port()));
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.remove("KESTRIX_MQTT_PASSWORD");
    if (!environment.isEmpty())
        variables.insert("KESTRIX_MQTT_PASSWORD", environment);

    MonitorRun monitor(QStringList {"--quiet", "--duration", "1", "--mqtt", broker.url(Prefix, scheme == "mqtts")}
                           + arguments,
                       QString(), variables);
    QVERIFY(monitor.finish());
    const QString errors = monitor.errors();
    const QString output = monitor.lines().join('\n');
    QVERIFY2(!errors.contains(password) && !output.contains(password), "the password was shown");
    if (reason.isEmpty()) {
        QVERIFY2(monitor.exitCode() == 0, qPrintable(errors));
        QVERIFY(output.contains("mqtt: "));
        return;
    }
    QCOMPARE(monitor.exitCode(), 1);
    QCOMPARE(errors.count('\n'), 1);
    QVERIFY2(errors.startsWith("kestrix-monitor: ") && errors.contains(reason), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
