// SPDX-License-Identifier: MIT
// The publishing's parts that need no broker: the broker's address and the
// device's topic level, the monitor's --mqtt options, the password, how
// events become messages, the outbox that drops when it is full, and the
// checks and the queue of the commands from afar.
#include "cmqttoutbox.h"
#include "cremotecommands.h"
#include "monitoroptions.h"
#include "mqttmessages.h"
#include "mqttsettings.h"

#include <kestrixwire/packetformat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The cast keeps the low 8 bits, so data0 from 0 to 255 comes back unchanged and 256 would become
// 0. The tests use data0 as a mark to tell one frame from another.
SHostEvent frame(int data0)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::FrameIn);
    event.frame.m_data0 = static_cast<quint8>(data0);
    return event;
}

// Only the header is filled in: a code, the length 0 and no payload bytes. That keeps such an
// event as small as a frame in the outbox tests, where a packet has to fit in the room of one
// frame.
SHostEvent packet(quint16 code)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::PacketIn);
    event.packet = {code, 0};
    return event;
}

} // namespace

// Each private slot is one test, which Qt Test finds through the meta-object and runs in the order
// declared here. A slot whose name ends in _data gives the rows for the slot of the same name,
// which then runs once per row. The tests build their own objects and share none, so they can run
// alone; what outlives a test is the process environment, which password() sets and clears.
class TestMqttParts : public QObject
{
    Q_OBJECT

private slots:
    void brokerAddress_data();
    void brokerAddress();
    void deviceFromPortName_data();
    void deviceFromPortName();
    void monitorOptions_data();
    void monitorOptions();
    void password();
    void framesAndPacketsAsQJsonDocumentWritesThem_data();
    void framesAndPacketsAsQJsonDocumentWritesThem();
    void eventsBecomeMessages();
    void longSendsAreEchoedAsAnExcerpt();
    void outboxDropsWhatDoesNotFit();
    void outboxHoldsItsSizeInBytes();
    void remoteCommandChecks_data();
    void remoteCommandChecks();
    void remoteCommandsAreQueuedAndWarnedOfOnceASecond();
};

// The column prefix has two uses. In an accepted row it is the exact topic prefix expected, in a
// refused row a piece of the error text. A refused row needs some text there, since a search for
// an empty string finds it in any error.
void TestMqttParts::brokerAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("prefix"); // refused: a part of the reason

    // With neither port nor path, the defaults are filled in: port 1883 and the prefix "kestrix".
    // For mqtts the default port is 8883, as the TLS row shows.
    QTest::newRow("host only") << "mqtt://broker.lan"
                               << "broker.lan" << 1883 << false << "kestrix";
    QTest::newRow("port and prefix") << "mqtt://10.0.0.5:1884/lab"
                                     << "10.0.0.5" << 1884 << false << "lab";
    // Slashes at the ends are dropped, those between levels stay: "/lab/rig1/" becomes "lab/rig1".
    // An empty level inside, as in "lab//x", is refused instead of being mended.
    QTest::newRow("levels, slashes around") << "mqtt://h/lab/rig1/"
                                            << "h" << 1883 << false << "lab/rig1";
    QTest::newRow("TLS") << "mqtts://h"
                         << "h" << 8883 << true << "kestrix";
    // The brackets belong to the URL's notation, so the host is expected without them.
    QTest::newRow("IPv6") << "mqtt://[::1]:1900/x"
                          << "::1" << 1900 << false << "x";
    QTest::newRow("scheme") << "http://h/x"
                            << "" << 0 << false << "not a broker's address";
    QTest::newRow("no host") << "mqtt:///x"
                             << "" << 0 << false << "no host";
    // The refusal has to point to --mqtt-user, and the test also checks that "secret" does not
    // show up in the message.
    QTest::newRow("user and password") << "mqtt://bob:secret@h/x"
                                       << "" << 0 << false << "--mqtt-user";
    QTest::newRow("wildcard") << "mqtt://h/lab/+/x"
                              << "" << 0 << false << "wildcard";
    QTest::newRow("empty level") << "mqtt://h/lab//x"
                                 << "" << 0 << false << "empty level";
    QTest::newRow("broker's own") << "mqtt://h/$SYS"
                                  << "" << 0 << false << "starts with $";
    // A URL's # begins the fragment, so the path here is only "/x/" and a look for wildcards in
    // the path would miss it. The refusal therefore comes from the check on the query and the
    // fragment.
    QTest::newRow("fragment: a # in the prefix") << "mqtt://h/x/#"
                                                 << "" << 0 << false << "query";
    QTest::newRow("port 0") << "mqtt://h:0/x"
                            << "" << 0 << false << "port is 0";
    // A client id and a topic are at most 65535 bytes; the reason does not
    // hold the prefix.
    QTest::newRow("a prefix of 70000 characters") << "mqtt://h/" + QString(70000, QLatin1Char('p')) << "" << 0 << false
                                                  << "the topic prefix is 70000 bytes long, more than the 32767";
    // The last length that is accepted. The letter p is one byte in UTF-8, so characters and bytes
    // count the same here, and the prefix must come back uncut.
    QTest::newRow("the longest prefix") << "mqtt://h/" + QString(SMqttSettings::MaxPrefixBytes, QLatin1Char('p')) << "h"
                                        << 1883 << false << QString(SMqttSettings::MaxPrefixBytes, QLatin1Char('p'));
}

// An empty host marks a row that must be refused. Its later columns for port and TLS are then not
// compared, and the test returns before it reads the settings.
void TestMqttParts::brokerAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(QString, prefix);
    SMqttSettings settings;
    QString error;
    const bool parsed = MqttSettings::parseUrl(url, &settings, &error);
    if (host.isEmpty()) {
        QVERIFY(!parsed);
        QVERIFY2(error.contains(prefix), qPrintable(error));
        // Checked for each refused row, though only the row with a user and password holds the
        // word: the reason must not repeat a password that was typed into the address.
        QVERIFY(!error.contains("secret"));
        // Holds for the row of 70000 characters above all: the reason gives the length of what it
        // refuses, not the text. The failure message is cut to 200 characters as well, to keep the
        // test's log readable.
        QVERIFY2(error.size() < 200, qPrintable(error.left(200)));
        return;
    }
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(settings.host, host);
    QCOMPARE(int(settings.port), port);
    QCOMPARE(settings.tls, tls);
    QCOMPARE(settings.prefix, prefix);
}

// The result has to be a single topic level, so "/dev/" goes and a slash that remains turns into
// an underscore: "/dev/pts/7" gives "pts_7".
void TestMqttParts::deviceFromPortName_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("USB") << "/dev/ttyUSB0"
                         << "ttyUSB0";
    QTest::newRow("pseudo-terminal") << "/dev/pts/7"
                                     << "pts_7";
    // Characters outside the permitted set are replaced one for one: "+#" becomes two underscores,
    // not one. Both are MQTT wildcards and could not stand in a topic that is published to.
    QTest::newRow("by id") << "/dev/serial/by-id/usb-FTDI_A5+#0-if00"
                           << "serial_by-id_usb-FTDI_A5__0-if00";
    QTest::newRow("Windows") << "COM3"
                             << "COM3";
    // In the source the backslashes are doubled; the name itself is \\.\COM12, and its device
    // prefix is dropped.
    QTest::newRow("Windows, long form") << "\\\\.\\COM12"
                                        << "COM12";
    // When nothing is left of the name, a fixed word takes its place, so the topic never gets an
    // empty level from here.
    QTest::newRow("nothing left") << "/dev/"
                                  << "port";
}

void TestMqttParts::deviceFromPortName()
{
    QFETCH(QString, port);
    QFETCH(QString, device);
    QCOMPARE(MqttSettings::deviceFromPortName(port), device);
    // The name made from a port has to pass the check for device names too, so that the two rules
    // cannot drift apart.
    QVERIFY(MqttSettings::isDeviceName(device));
}

// The error column is the beginning of the message, not the whole of it. The values of the one
// accepted row are written out again in monitorOptions(), so a second accepted row would have to
// carry the same ones or that test must change.
void TestMqttParts::monitorOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: accepted

    QTest::newRow("all of them") << QStringList {"--mqtt",
                                                 "mqtts://h/lab",
                                                 "--mqtt-device",
                                                 "rig-1.a",
                                                 "--mqtt-qos",
                                                 "1",
                                                 "--mqtt-user",
                                                 "u",
                                                 "--mqtt-password-file",
                                                 "/f",
                                                 "--mqtt-ca",
                                                 "/ca",
                                                 "--mqtt-commands",
                                                 "--mqtt-queue",
                                                 "10K"}
                                 << "";
    // An option that only matters for publishing is refused without --mqtt, instead of being
    // silently ignored.
    QTest::newRow("without --mqtt") << QStringList {"--mqtt-user", "u"} << "--mqtt-user needs --mqtt URL";
    // Without a scheme in front, "h:1883" reads as a URL with the scheme "h", so it is refused as
    // an address and not taken as host and port.
    QTest::newRow("bad address") << QStringList {"--mqtt", "h:1883"} << "--mqtt: not a broker's address";
    QTest::newRow("device with a level") << QStringList {"--mqtt", "mqtt://h", "--mqtt-device", "a/b"}
                                         << "--mqtt-device is one topic level";
    QTest::newRow("QoS 2") << QStringList {"--mqtt", "mqtt://h", "--mqtt-qos", "2"} << "--mqtt-qos is 0 or 1";
    QTest::newRow("password file, no user")
        << QStringList {"--mqtt", "mqtt://h", "--mqtt-password-file", "/f"} << "--mqtt-password-file needs --mqtt-user";
    QTest::newRow("CA without TLS") << QStringList {"--mqtt", "mqtt://h", "--mqtt-ca", "/ca"}
                                    << "--mqtt-ca is for a broker reached with TLS";
    // The values lie on both sides of the range or are no size at all: 1023 is one byte short of
    // 1K, 17G is just above the top. 99999999999999G is about 1.07e23 bytes, far more than a
    // qint64 holds, so the multiplication must not wrap round into the permitted range. "-5M" must
    // reach the size check as a value and not be read as an option.
    for (const char *size : {"0", "1023", "100 events", "17G", "99999999999999G", "-5M"})
        QTest::addRow("queue of %s", size)
            << QStringList {"--mqtt", "mqtt://h", "--mqtt-queue", size} << "--mqtt-queue is not a size from 1K to 16G";
    // The name is the start of --mqtt-password-file, and must not be taken as short for it.
    QTest::newRow("no password option") << QStringList {"--mqtt", "mqtt://h", "--mqtt-password", "x"}
                                        << "Unknown option 'mqtt-password'";
}

// The program's name goes first, as in the argument list that main gets. For a refused row the
// outcome and the beginning of the error are compared, and the options are left alone.
void TestMqttParts::monitorOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const SParsedCommandLine parsed = parseMonitorCommandLine(QStringList {"kestrix-monitor"} + arguments);
    if (!error.isEmpty()) {
        QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Error);
        QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
        return;
    }
    QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Run);
    const SMqttSettings &mqtt = parsed.options.mqttSettings;
    QVERIFY(parsed.options.mqtt);
    QCOMPARE(mqtt.device, QStringLiteral("rig-1.a"));
    QCOMPARE(mqtt.qos, 1);
    QCOMPARE(mqtt.user, QStringLiteral("u"));
    QCOMPARE(mqtt.passwordFile, QStringLiteral("/f"));
    QCOMPARE(mqtt.caFile, QStringLiteral("/ca"));
    QVERIFY(mqtt.commands);
    QCOMPARE(mqtt.queueBytes, 10 * 1024);
    // Units are powers of 1024, in either case and with or without the B: "512KiB" is 524288 and
    // "2gb" is 2147483648, one more than a 32-bit int holds. The LL suffixes give the pairs one
    // common type, which the braced list needs, and keep that last shift from overflowing.
    for (const auto &size : {std::make_pair("1024", 1024LL), std::make_pair("64M", 64LL << 20),
                             std::make_pair("512KiB", 512LL << 10), std::make_pair("2gb", 2LL << 30)}) {
        qint64 bytes = 0;
        QVERIFY2(MqttSettings::parseSize(QLatin1String(size.first), &bytes), size.first);
        QCOMPARE(bytes, size.second);
    }
    QCOMPARE(mqtt.topic("status"), QStringLiteral("lab/rig-1.a/status"));
}

// One long sequence in which each step starts from the state the step before it left: the variable
// stays set while the file is tried, and the file keeps its owner-only mode through the later
// rewrites. Moving a step can change what the next one proves.
void TestMqttParts::password()
{
    QTemporaryDir dir;
    SMqttSettings settings;
    settings.user = QStringLiteral("u");
    QByteArray password;
    QString error;

    // Cleared first, so that a variable inherited from the shell cannot decide the result.
    qunsetenv(SMqttSettings::PasswordVariable);
    QVERIFY(MqttSettings::readPassword(settings, &password, &error));
    // Null and not merely empty: "no password" has to stay distinct from a password of no
    // characters.
    QVERIFY(password.isNull());
    qputenv(SMqttSettings::PasswordVariable, "from the environment");
    QVERIFY(MqttSettings::readPassword(settings, &password, &error));
    QCOMPARE(password, QByteArray("from the environment"));

    // A file wins, its first line without the end; only while it is its
    // owner's alone, as ssh has it of a private key.
    settings.passwordFile = dir.filePath("password");
    // The variable is still set from the step above, so the later success with the file's text
    // also proves that the file comes first.
    QFile file(settings.passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("from the file\r\nsecond line\n");
    file.close();
    // Set explicitly because the mode of a new file depends on the umask. Owner read and write
    // with read for group and others is 0644, the mode the message must name.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // The refusal is final: the password in the environment is not used in place of a file that
    // was named but cannot be used.
    QVERIFY(!MqttSettings::readPassword(settings, &password, &error));
    QVERIFY2(error.contains("is open to other users (mode 0644)")
                 && error.endsWith("chmod 600 " + settings.passwordFile),
             qPrintable(error));
    // Mode 0602: others may write but not read. This is refused too, because whoever can write the
    // file can choose the password.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther));
    QVERIFY(!MqttSettings::readPassword(settings, &password, &error));
    QVERIFY2(error.contains("(mode 0602)"), qPrintable(error));
    // Only now is the mode 0600, and the same content that was refused twice is read. Both the
    // carriage return and the line feed are taken off, and the second line is ignored.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(MqttSettings::readPassword(settings, &password, &error));
    QCOMPARE(password, QByteArray("from the file"));
    // Another user's, however private: as ssh has it, and as root may read it.
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        // Only root may give a file away, hence the condition. The group id -1 leaves the group as
        // it is. Root could open the file whatever its owner, so a refusal here can only come from
        // the check of the owner.
        QCOMPARE(::chown(QFile::encodeName(settings.passwordFile).constData(), 4242, static_cast<gid_t>(-1)), 0);
        QVERIFY(!MqttSettings::readPassword(settings, &password, &error));
        QVERIFY2(error.contains("is another user's (uid 4242)") && error.endsWith("chown 0 " + settings.passwordFile),
                 qPrintable(error));
        // Given back to root, or the steps below would be refused for the owner before they reach
        // their own check.
        QCOMPARE(::chown(QFile::encodeName(settings.passwordFile).constData(), 0, static_cast<gid_t>(-1)), 0);
    }
#endif

    // As long as MQTT carries, whole; one byte more is refused, not cut.
    for (const int size : {SMqttSettings::MaxPasswordBytes, SMqttSettings::MaxPasswordBytes + 1}) {
        const QByteArray longest(size, 'p');
        // Truncating an existing file keeps its mode and owner, so the permissions need not be set
        // again.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The line end comes on top of the limit: with 65535 characters the file is 65537 bytes
        // long and is still accepted, so the limit applies to the password and not to the file.
        file.write(longest + "\r\n");
        file.close();
        const bool taken = size <= SMqttSettings::MaxPasswordBytes;
        QCOMPARE(MqttSettings::readPassword(settings, &password, &error), taken);
        if (taken)
            QCOMPARE(password, longest);
        else
            QVERIFY2(error.contains("is longer than the 65535 bytes MQTT carries"), qPrintable(error));
        // The message may give the limit but must not quote any of the password.
        QVERIFY(!error.contains("ppp"));
    }

    // An empty file is an error and does not count as "no password", unlike an unset variable.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    QVERIFY(!MqttSettings::readPassword(settings, &password, &error));
    QVERIFY2(error.contains("is empty"), qPrintable(error));
    settings.passwordFile = dir.filePath("none");
    QVERIFY(!MqttSettings::readPassword(settings, &password, &error));
    QVERIFY2(error.startsWith("cannot read the password file"), qPrintable(error));

    // With no file named, the environment is used again, and the same limit has to hold there.
    settings.passwordFile.clear();
    qputenv(SMqttSettings::PasswordVariable, QByteArray(SMqttSettings::MaxPasswordBytes + 1, 'p'));
    QVERIFY(!MqttSettings::readPassword(settings, &password, &error));
    QVERIFY2(error.contains("is longer than the 65535 bytes MQTT carries"), qPrintable(error));
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    qunsetenv(SMqttSettings::PasswordVariable);
}

// The rows take the extremes and the digits that need padding. The times end in 000, 007, 010, 100
// and 999 milliseconds, so a writer that drops leading zeros fails on 007 and 010. The data0 of a
// packet row may be at most 3, because the test cuts its payload from three bytes.
void TestMqttParts::framesAndPacketsAsQJsonDocumentWritesThem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("data0");
    QTest::addColumn<int>("word"); // every word
    QTest::addColumn<qint64>("timeMs");
    QTest::newRow("received, zeros") << int(SHostEvent::Kind::FrameIn) << 0 << 0 << qint64(1798000000000);
    QTest::newRow("received, highest") << int(SHostEvent::Kind::FrameIn) << 255 << 65535 << qint64(1798000000999);
    QTest::newRow("sent, milliseconds padded")
        << int(SHostEvent::Kind::FrameOut) << 16 << 4660 << qint64(1798000000007);
    // A packet: data0 is the payload's length, word its code.
    QTest::newRow("packet, no payload") << int(SHostEvent::Kind::PacketIn) << 0 << 0x8110 << qint64(1798000000010);
    QTest::newRow("packet, payload") << int(SHostEvent::Kind::PacketIn) << 3 << 0x0101 << qint64(1798000000100);
    QTest::newRow("packet sent") << int(SHostEvent::Kind::PacketOut) << 2 << 65535 << qint64(1798000000999);
}

// The expected text is built with Qt's JSON classes and compared byte for byte with what
// EventFormat writes. QJsonObject keeps its keys sorted, so the order of the inserts below does
// not matter, but a field added to EventFormat::json() has to be written in its alphabetical
// place.
void TestMqttParts::framesAndPacketsAsQJsonDocumentWritesThem()
{
    QFETCH(int, kind);
    QFETCH(int, data0);
    QFETCH(int, word);
    QFETCH(qint64, timeMs);
    SHostEvent event = SHostEvent::now(SHostEvent::Kind(kind));
    event.timeMs = timeMs;
    QJsonObject expected {{"event", EventFormat::name(event.kind)}, {"time", EventFormat::isoTime(timeMs)}};
    if (event.kind == SHostEvent::Kind::PacketIn || event.kind == SHostEvent::Kind::PacketOut) {
        event.packet = {static_cast<quint16>(word), static_cast<quint16>(data0)};
        // The first data0 bytes of the three: a length of 2 gives "AA 05", 3 gives "AA 05 5B", and
        // 0 an empty payload, which is still written as an empty string.
        event.bytes = QByteArray("\xAA\x05\x5b", data0);
        expected.insert("code", word);
        expected.insert("length", data0);
        expected.insert("payload", QString::fromLatin1(event.bytes.toHex(' ').toUpper()));
    } else {
        event.frame.m_data0 = static_cast<quint8>(data0);
        QJsonArray words;
        // By reference, so that one pass fills the event's words and the expected array alike,
        // whatever the number of words.
        for (quint16 &w : event.frame.m_words) {
            w = static_cast<quint16>(word);
            words.append(word);
        }
        expected.insert("data0", data0);
        expected.insert("words", words);
    }
    // Only what was sent carries "kind"; a received event must come out without it.
    if (event.kind == SHostEvent::Kind::FrameOut || event.kind == SHostEvent::Kind::PacketOut)
        expected.insert("kind", event.kind == SHostEvent::Kind::FrameOut ? "frame" : "packet");
    const QByteArray text = QJsonDocument(expected).toJson(QJsonDocument::Compact);
    QCOMPARE(EventFormat::json(event).toUtf8(), text);
    // appendJson() has to add to the buffer and leave what is in it alone. The bracket put there
    // first would be lost if it started afresh, and the comparison also ties its output to that of
    // json().
    QByteArray appended = "[";
    EventFormat::appendJson(event, appended);
    QCOMPARE(appended, "[" + text);
}

// Frames at positions 0, 2 and 3 with a packet between them, then one Info event more than a
// message holds. This shows both the grouping by name across other events and the split of a group
// that is too large.
void TestMqttParts::eventsBecomeMessages()
{
    SMqttSettings settings;
    settings.device = QStringLiteral("d");
    QVector<SHostEvent> events {frame(1), packet(7), frame(2), frame(3)};
    for (int i = 0; i < MqttMessages::MaxEventsPerMessage + 1; ++i)
        events.append(SHostEvent::now(SHostEvent::Kind::Info));
    std::deque<SMqttMessage> messages;
    MqttMessages::appendBatches(settings, events, messages);

    // Per name in the order they came; one event alone is its object, more
    // an array of them, up to the most a message holds.
    QMap<QByteArray, QVector<SMqttMessage>> byTopic;
    for (const SMqttMessage &message : messages) {
        QVERIFY(!message.retain);
        byTopic[message.topic].append(message);
    }
    // QMap returns its keys sorted, so this compares the set of topics and not the order of the
    // messages. "kestrix" is the prefix that settings have when none is set.
    QCOMPARE(byTopic.keys(), (QList<QByteArray> {"kestrix/d/frame", "kestrix/d/info", "kestrix/d/packet"}));
    const SMqttMessage &frames = byTopic.value("kestrix/d/frame").at(0);
    const QJsonArray array = QJsonDocument::fromJson(frames.payload).array();
    QCOMPARE(array.size(), 3);
    // The third frame of the array is the event at position 3 of the input, since the packet at
    // position 1 went to its own topic.
    QCOMPARE(array.at(2).toObject(), QJsonDocument::fromJson(EventFormat::json(events.at(3)).toUtf8()).object());
    QCOMPARE(frames.tally.frames, 3);
    const SMqttMessage &packets = byTopic.value("kestrix/d/packet").at(0);
    QVERIFY(QJsonDocument::fromJson(packets.payload).isObject());
    QCOMPARE(packets.tally.packets, 1);
    const QVector<SMqttMessage> infos = byTopic.value("kestrix/d/info");
    QCOMPARE(infos.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(infos.at(0).payload).array().size(), MqttMessages::MaxEventsPerMessage);
    // The one event beyond the maximum travels alone, so it is a plain object and not an array of
    // one. A subscriber has to expect both forms on the same topic.
    QVERIFY(QJsonDocument::fromJson(infos.at(1).payload).isObject());
    // The tally says how many events a message stands for, so that the counts can be kept in
    // events when a whole message is lost. Added up over the split, it must give the full number.
    QCOMPARE(infos.at(0).tally.other + infos.at(1).tally.other, MqttMessages::MaxEventsPerMessage + 1);
}

void TestMqttParts::longSendsAreEchoedAsAnExcerpt()
{
    // What the monitor sent, on .../sent: short sends whole, long ones as
    // their first bytes with the count of all.
    SMqttSettings settings;
    settings.device = QStringLiteral("d");
    SHostEvent shortText = SHostEvent::now(SHostEvent::Kind::TextOut);
    // Exactly the excerpt's length, the longest that still goes out whole.
    shortText.bytes = QByteArray(MqttMessages::SentExcerptBytes, 'a');
    SHostEvent longRaw = SHostEvent::now(SHostEvent::Kind::RawOut);
    longRaw.bytes = QByteArray(3000, '\x55');
    std::deque<SMqttMessage> messages;
    MqttMessages::appendBatches(settings, {shortText, longRaw}, messages);
    // Text and raw sends have different kinds but share one topic, so they end up in one message,
    // in the order given.
    QCOMPARE(int(messages.size()), 1);
    const QJsonArray sent = QJsonDocument::fromJson(messages.front().payload).array();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).toObject(), QJsonDocument::fromJson(EventFormat::json(shortText).toUtf8()).object());
    const QJsonObject excerpt = sent.at(1).toObject();
    QCOMPARE(excerpt.value("count").toInt(), 3000);
    QCOMPARE(excerpt.value("excerpt").toBool(), true);
    // The excerpt is the first 64 bytes, written as hex with spaces: 191 characters.
    QCOMPARE(excerpt.value("bytes").toString(), QString::fromLatin1(QByteArray(64, '\x55').toHex(' ').toUpper()));
    // The limit shows that the long send is really left out: 3000 bytes as spaced hex would be
    // 8999 characters.
    QVERIFY(messages.front().payload.size() < 600);
}

// Capacity is counted in cost, here that of two frames. An event that does not fit is refused and
// the ones already waiting stay, so the oldest survive a flood.
void TestMqttParts::outboxDropsWhatDoesNotFit()
{
    CMqttOutbox outbox(2 * CMqttOutbox::costOf(frame(0)));
    QVERIFY(outbox.push(frame(1)));
    QVERIFY(outbox.push(packet(2)));
    QVERIFY(!outbox.push(frame(3)));
    QVERIFY(!outbox.push(packet(4)));
    // events() counts what was offered, refused or not: two accepted and two dropped make 4. This
    // is what lets the totals be checked against each other at the end of a run.
    QCOMPARE(outbox.events(), 4);
    QCOMPARE(outbox.dropped().frames, 1);
    QCOMPARE(outbox.dropped().packets, 1);

    // What waited goes out first; then there is room again.
    QVector<SHostEvent> taken;
    // The limit of 1 MiB is far above what waits, so one call empties the outbox.
    outbox.takeInto(taken, 1 << 20);
    QCOMPARE(taken.size(), 2);
    QCOMPARE(int(taken.first().frame.m_data0), 1);
    QVERIFY(outbox.isEmpty());
    QVERIFY(outbox.push(frame(5)));
    QCOMPARE(outbox.events(), 5);

    // At the end, what no one will take counts as dropped.
    outbox.dropAll();
    QVERIFY(outbox.isEmpty());
    QCOMPARE(outbox.events(), 5);
    // Frame 3, refused at the door, and frame 5, thrown away while waiting. With the dropped
    // packet and the two events taken, that makes the 5 offered.
    QCOMPARE(outbox.dropped().frames, 2);
}

// Five reads of 760000 bytes are 3800000, below the 4194304 of the capacity; a sixth would make
// 4560000. The loop ends at that sixth push, which is the one drop counted below.
void TestMqttParts::outboxHoldsItsSizeInBytes()
{
    // Raw bytes with --hex: a read of a flood is a large event, and the
    // outbox holds its size in bytes, not in events.
    SHostEvent read = SHostEvent::now(SHostEvent::Kind::BytesIn);
    read.bytes = QByteArray(760 * 1000, '\xCA');
    const qint64 capacity = 4 * 1024 * 1024;
    CMqttOutbox outbox(capacity);
    int taken = 0;
    while (outbox.push(read))
        ++taken;
    QCOMPARE(taken, 5);
    QVERIFY(outbox.bytes() <= capacity);
    QVERIFY(outbox.push(frame(1))); // small ones still fit
    QCOMPARE(outbox.dropped().other, 1);

    // Taken a few at a time: at least one, no more once they hold the most.
    QVector<SHostEvent> events;
    // A limit of one byte still yields one event. Otherwise an event larger than the limit would
    // stay at the head and block the outbox for good.
    outbox.takeInto(events, 1);
    QCOMPARE(events.size(), 1);
    // takeInto() replaces what the vector held: the sizes 1, 2 and 3 are those of single calls and
    // add up to the five reads and the frame.
    outbox.takeInto(events, 2 * CMqttOutbox::costOf(read));
    QCOMPARE(events.size(), 2);
    outbox.takeInto(events, capacity);
    QCOMPARE(events.size(), 3);
    // The small frame was pushed last and comes out last; order is kept whatever the sizes.
    QCOMPARE(events.last().kind, SHostEvent::Kind::FrameIn);
    // What a push adds to the byte count, a take has to subtract in full, or the outbox would
    // shrink with use.
    QCOMPARE(outbox.bytes(), 0);
    QVERIFY(outbox.isEmpty());
}

// Rows with Refusal::None must be queued, the others refused for exactly the reason given. The
// message column is a part of the warning, so it also fixes how foreign text is shown there.
void TestMqttParts::remoteCommandChecks_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("message"); // in the warning; empty when taken

    using Refusal = CRemoteCommands::Refusal;
    // The largest code and payload in the wordiest notation, five characters per byte. The limit
    // on a line's length has to leave room for it.
    const QByteArray longest = "packet 0xFFFF:" + QByteArray(" 0xAA").repeated(PacketFormat::MaxReceivedPayload);
    QTest::newRow("frame") << QByteArray("frame 16,1,2") << false << int(Refusal::None) << "";
    QTest::newRow("with its line end") << QByteArray("frame 16,1,2\r\n") << false << int(Refusal::None) << "";
    QTest::newRow("the longest packet") << longest << false << int(Refusal::None) << "";
    QTest::newRow("UTF-8 text") << QByteArray("text gr\xC3\xBC\xC3\x9F") << false << int(Refusal::None) << "";
    // The line itself would be a valid command, so only the retained flag can be the cause. Such a
    // message is delivered again at each new subscription and would repeat an old command.
    QTest::newRow("retained") << QByteArray("frame 66,9,9,9") << true << int(Refusal::Retained)
                              << "a retained message from the broker: the broker replays it";
    // "text " is 5 bytes, and with MaxLineBytes - 4 more the line is one byte over the limit of
    // 8192.
    QTest::newRow("one byte too long") << QByteArray("text ") + QByteArray(CRemoteCommands::MaxLineBytes - 4, 'a')
                                       << false << int(Refusal::TooLong)
                                       << "a message of 8193 bytes from the broker: longer than the longest";
    // The length is passed because the constructor would otherwise stop at the NUL and leave the
    // valid line "hex 01 02".
    QTest::newRow("a NUL") << QByteArray("hex 01 02\0 03 04 05", 18) << false << int(Refusal::NotText)
                           << "it holds a NUL byte";
    QTest::newRow("two lines") << QByteArray("frame 1\nframe 2") << false << int(Refusal::NotText)
                               << "it holds a line end";
    QTest::newRow("a carriage return inside")
        << QByteArray("text a\rb") << false << int(Refusal::NotText) << "it holds a line end";
    // One line end at the end is taken off, as in the accepted row above; the second then counts
    // as inside the line.
    QTest::newRow("two line ends at the end")
        << QByteArray("frame 1\n\n") << false << int(Refusal::NotText) << "it holds a line end";
    QTest::newRow("invalid UTF-8") << QByteArray("text \xFF\xFE") << false << int(Refusal::NotText)
                                   << "it is not UTF-8 text";
    // C0 AF is a two-byte spelling of "/", which UTF-8 allows only as the single byte 2F. A
    // decoder that accepted it would let one character have two forms.
    QTest::newRow("overlong UTF-8") << QByteArray("text \xC0\xAF") << false << int(Refusal::NotText)
                                    << "it is not UTF-8 text";
    // E2 announces three bytes and only two are there.
    QTest::newRow("cut UTF-8") << QByteArray("text \xE2\x82") << false << int(Refusal::NotText)
                               << "it is not UTF-8 text";
    QTest::newRow("not a command") << QByteArray("reboot") << false << int(Refusal::NotACommand)
                                   << "\"reboot\" from the broker: a line is";
    QTest::newRow("empty") << QByteArray() << false << int(Refusal::NotACommand) << "\"\" from the broker";
    // Refused as no command, although the local input knows files: otherwise anyone who may
    // publish to the topic could have this machine's files sent.
    QTest::newRow("a file") << QByteArray("file /etc/hostname") << false << int(Refusal::NotACommand)
                            << "files are sent only from this machine";
    // The escape character would start a terminal sequence that clears the screen; the warning
    // shows a question mark for it.
    QTest::newRow("a control character shown escaped")
        << QByteArray("\x1b[2Jreboot") << false << int(Refusal::NotACommand) << "\"?[2Jreboot\"";
    // As a Windows tool may send it: the mark is no part of the line.
    QTest::newRow("a byte order mark first") << QByteArray("\xEF\xBB\xBF"
                                                           "frame 16,1,2")
                                             << false << int(Refusal::None) << "";
    // A line or paragraph separator would break the warning's line.
    QTest::newRow("a line separator shown escaped") << QByteArray("re\xE2\x80\xA8"
                                                                  "boot\xE2\x80\xA9")
                                                    << false << int(Refusal::NotACommand) << "\"re?boot?\"";
}

// The return value of offer() says whether the host has to be woken to fetch a command. A refused
// line must neither wake it nor be found by take().
void TestMqttParts::remoteCommandChecks()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, retained);
    QFETCH(int, refusal);
    QFETCH(QString, message);
    CRemoteCommands commands(QStringLiteral("lab/rig1/send"));
    const bool wake = commands.offer(payload.constData(), payload.size(), retained);
    const SRemoteCommandCounts counts = commands.counts();
    QCOMPARE(counts.received, 1);
    SRemoteCommand taken;
    if (refusal == int(CRemoteCommands::Refusal::None)) {
        QVERIFY(wake);
        QVERIFY(commands.take(&taken));
        QVERIFY(commands.warning(0).isEmpty());
        return;
    }
    QVERIFY(!wake);
    QVERIFY(!commands.take(&taken));
    QCOMPARE(counts.refused(), 1);
    // Indexed by the value of Refusal, so the order here must follow that of the enumerators. The
    // 0 stands in the place of None. Together with refused() being 1, it shows that the line was
    // counted once and under the right reason.
    const qint64 byReason[] = {0, counts.retained, counts.tooLong, counts.notText, counts.notACommand};
    QCOMPARE(byReason[refusal], 1);
    const QString warning = commands.warning(0);
    QVERIFY2(warning.startsWith("not sent: ") && warning.contains(message), qPrintable(warning));
    QVERIFY(!warning.contains(QChar('\x1b')));
    // This warning also gives the remedy: publishing an empty retained message makes the broker
    // forget the one it holds, and the topic in the command is the one passed to the constructor.
    if (refusal == int(CRemoteCommands::Refusal::Retained))
        QVERIFY2(warning.contains("mosquitto_pub -r -n -t lab/rig1/send"), qPrintable(warning));
}

// Follows one object through overflow, warnings and the end of a run. The counts at the bottom are
// sums over all steps, so an offer added or removed anywhere changes them.
void TestMqttParts::remoteCommandsAreQueuedAndWarnedOfOnceASecond()
{
    CRemoteCommands commands(QStringLiteral("t"));
    const QByteArray line = "frame 1";
    // The host is woken once, until it has found the queue empty.
    QVERIFY(commands.offer(line.constData(), line.size(), false));
    // Together with the offer above, QueueCommands + 10 lines arrive. The queue takes
    // QueueCommands of them and ten overflow; all return false here, the queued ones because the
    // host has already been woken.
    for (int i = 1; i < CRemoteCommands::QueueCommands + 10; ++i)
        QVERIFY(!commands.offer(line.constData(), line.size(), false));
    SRemoteCommandCounts counts = commands.counts();
    QCOMPARE(counts.overflow, 10);
    QCOMPARE(counts.waiting(), CRemoteCommands::QueueCommands);

    // A flood of refusals: one warning, with the count, then none until a
    // second has passed.
    const QByteArray junk = "junk";
    for (int i = 0; i < 1000; ++i)
        commands.offer(junk.constData(), junk.size(), false);
    // The 1010 lines are the ten that overflowed and 1000 of junk. The one quoted is the first of
    // them, a valid "frame 1" that found the 64 places taken.
    const QString first = commands.warning(5000);
    QVERIFY2(first.startsWith("not sent: 1010 lines from the broker since the last warning; the first, \"frame 1\" "
                              "from the broker: 64 lines were waiting"),
             qPrintable(first));
    commands.offer(junk.constData(), junk.size(), false);
    // 999 ms after the last warning it is still held back, at 1000 ms it comes. The line refused
    // meanwhile is kept for it, and being alone it is reported without a count.
    QVERIFY(commands.warning(5999).isEmpty());
    QVERIFY2(commands.warning(6000).startsWith("not sent: \"junk\" from the broker"), "");
    // Time alone brings no warning: nothing has been refused since the last one.
    QVERIFY(commands.warning(9000).isEmpty());

    SRemoteCommand taken;
    QVERIFY(commands.take(&taken));
    QCOMPARE(taken.line, QStringLiteral("frame 1"));
    // Taking a line does not settle it. The host reports back with sent() or notSent(), and only
    // then do the counts add up.
    commands.sent();
    QVERIFY(commands.take(&taken));
    commands.notSent(taken, QStringLiteral("the port is closed"));
    commands.dropWaiting(QStringLiteral("the run ended first"));
    // This take that finds nothing is what arms the wake again, so the next offer returns true.
    QVERIFY(!commands.take(&taken));
    QVERIFY(commands.offer(line.constData(), line.size(), false)); // woken again
    commands.dropWaiting(QStringLiteral("the run ended first"));
    counts = commands.counts();
    QCOMPARE(counts.sent, 1);
    // One line refused by the port, the 62 still waiting at the first dropWaiting() and the one
    // offered after it: 64, as many as the queue holds.
    QCOMPARE(counts.notSent, CRemoteCommands::QueueCommands);
    QCOMPARE(counts.waiting(), 0);
    // refused() includes the lines that were queued but not sent: 10 overflowed, 1001 of junk and
    // those 64 make 1075, and with the one sent, the 1076 received.
    QCOMPARE(counts.received, counts.sent + counts.refused());
}

// Provides main() with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and has to be
// known first.
QTEST_GUILESS_MAIN(TestMqttParts)
#include "tst_mqttparts.moc"
