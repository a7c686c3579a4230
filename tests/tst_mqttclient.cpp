// SPDX-License-Identifier: MIT
// The MQTT client and the publisher in this process against a real broker,
// so that ThreadSanitizer sees their threads (./run tsan): the end of a run
// with a broker that takes nothing more, which joins the network thread
// within its wait and cancels none, and the counts that still add up.
#include "cmqttclient.h"
#include "cmqttpublisher.h"
#include "mqttbroker.h"

#include <QtTest>

namespace {

SMqttSettings settingsFor(const MqttBroker &broker, int qos)
{
    SMqttSettings settings;
    QString error;
    if (!MqttSettings::parseUrl(broker.url(QStringLiteral("lab")), &settings, &error))
        qFatal("%s", qPrintable(error));
    settings.device = QStringLiteral("rig1");
    settings.qos = qos;
    return settings;
}

SHostEvent frame(int i)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::FrameIn);
    event.frame.m_data0 = static_cast<quint8>(i);
    return event;
}

} // namespace

class TestMqttClient : public QObject
{
    Q_OBJECT

private slots:
    void endsWithinItsWaitWhenTheBrokerHangs_data();
    void endsWithinItsWaitWhenTheBrokerHangs();
    void saysGoodbyeToABrokerThatTakesIt();
};

void TestMqttClient::endsWithinItsWaitWhenTheBrokerHangs_data()
{
    QTest::addColumn<int>("qos");
    QTest::newRow("QoS 0") << 0;
    QTest::newRow("QoS 1") << 1;
}

void TestMqttClient::endsWithinItsWaitWhenTheBrokerHangs()
{
    QFETCH(int, qos);
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    CMqttPublisher publisher(settingsFor(broker, qos));
    SMqttHostState host;
    host.port = QStringLiteral("/dev/ttyKX");
    QVERIFY2(publisher.start(host, &error), qPrintable(error));

    // Frames as a flooding device gives them, before and after the broker
    // stops taking anything: its socket fills, and messages wait on it, until
    // the outbox is full and drops frames. A slow build fills it later.
    QElapsedTimer clock;
    clock.start();
    int given = 0;
    const auto outboxFull = [&] { return publisher.counts().dropped.frames > 0; };
    while (clock.elapsed() < 1500 || (!outboxFull() && clock.elapsed() < 60000)) {
        if (clock.elapsed() > 500 && given > 0 && !broker.isPaused())
            broker.pause();
        for (int i = 0; i < 1000; ++i)
            publisher.publish(frame(given++));
        QThread::msleep(1);
    }
    QVERIFY(publisher.isConnected());

    constexpr int StallMs = 1000;
    clock.restart();
    publisher.flush(StallMs);
    publisher.end(QByteArray("{}"), host);
    const qint64 ended = clock.elapsed();
    broker.resume();
    // The flush's stall, the one wait of the end, and a step of the
    // network thread's loop, with room for a loaded machine.
    const qint64 allowed = StallMs + CMqttPublisher::EndWaitMs + CMqttClient::LoopStepMs + 2000;
    QVERIFY2(ended < allowed, qPrintable(QStringLiteral("the end took %1 ms").arg(ended)));
    const SMqttCounts counts = publisher.counts();
    QCOMPARE(counts.events, given);
    QCOMPARE(counts.published + counts.dropped.total() + counts.unconfirmed.total(), counts.events);
    QVERIFY(counts.dropped.frames > 0);
}

void TestMqttClient::saysGoodbyeToABrokerThatTakesIt()
{
    // A client of its own, that waits for the goodbye to go out: the broker
    // then keeps the will, and the thread ends as soon as it has.
    MqttBroker broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    std::atomic<int> connected {0};
    std::atomic<int> lost {0};
    CMqttClient::Handlers handlers;
    handlers.connected = [&] { ++connected; };
    handlers.lost = [&](const QString &) { ++lost; };
    CMqttClient client(settingsFor(broker, 1), handlers);
    client.setWill("lab/rig1/status", "gone");
    QVERIFY2(client.connectToBroker(QByteArray(), 5000, &error), qPrintable(error));
    QCOMPARE(connected.load(), 1);
    int id = 0;
    QVERIFY(client.publish("lab/rig1/info", "hello", false, &id));
    QElapsedTimer clock;
    clock.start();
    client.disconnect();
    QVERIFY2(clock.elapsed() < CMqttClient::GoodbyeWaitMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(lost.load(), 0);
    client.disconnect(); // again: nothing more
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "tst_mqttclient.moc"
