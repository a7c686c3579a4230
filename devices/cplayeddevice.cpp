// SPDX-License-Identifier: MIT
#include "cplayeddevice.h"

#include "cptydevice.h"

CPlayedDevice::CPlayedDevice()
    : m_pty(std::make_unique<CPtyDevice>())
{
}

CPlayedDevice::~CPlayedDevice()
{
    // A derived device has stopped its thread already; this is for one that
    // failed before it could.
    stop();
}

bool CPlayedDevice::isValid() const
{
    return m_pty->isValid();
}

QString CPlayedDevice::errorString() const
{
    return m_pty->errorString();
}

QString CPlayedDevice::portName() const
{
    return m_pty->portName();
}

void CPlayedDevice::start()
{
    if (m_thread.joinable() || !m_pty->isValid())
        return;
    m_stopping = false;
    prepareToRun();
    m_thread = std::thread([this] { run(m_stopping); });
}

void CPlayedDevice::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    m_thread.join();
}

void CPlayedDevice::unplug()
{
    stop();
    m_pty->unplug();
}
