// SPDX-License-Identifier: MIT
// The client of a monitor built without MQTT (KESTRIX_WITH_MQTT off, or
// libmosquitto not found): every broker is refused with the reason, so that
// --mqtt ends the run with one line instead of publishing nothing.
#include "cmqttclient.h"

bool CMqttClient::isAvailable()
{
    return false;
}

CMqttClient::CMqttClient(const SMqttSettings &settings, Handlers handlers)
    : m_settings(settings)
    , m_handlers(std::move(handlers))
{
}

CMqttClient::~CMqttClient() = default;

void CMqttClient::setWill(const QByteArray &, const QByteArray &) { }

void CMqttClient::subscribeOnConnect(const QByteArray &topic)
{
    m_subscription = topic;
}

bool CMqttClient::connectToBroker(const QByteArray &, int, QString *error)
{
    *error = QStringLiteral("cannot connect to the broker %1: this kestrix-monitor was built without MQTT")
                 .arg(m_settings.url());
    return false;
}

bool CMqttClient::publish(const QByteArray &, const QByteArray &, bool, int *)
{
    return false;
}

bool CMqttClient::askForAnswer(int *)
{
    return false;
}

void CMqttClient::disconnect(Stop) { }
