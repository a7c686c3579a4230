// SPDX-License-Identifier: MIT
#include "cscrollfollower.h"

#include <QScrollBar>

CScrollFollower::CScrollFollower(QScrollBar *bar, std::function<void()> moveToEnd, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_moveToEnd(std::move(moveToEnd))
{
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_moving)
            m_following = value >= m_bar->maximum();
    });
    // New lines, a resize, a horizontal bar coming or going: still at the end
    // while following.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { keepAtEnd(); });
}

bool CScrollFollower::showsEnd() const
{
    return m_bar->value() >= m_bar->maximum();
}

void CScrollFollower::endMove()
{
    m_moving = false;
    keepAtEnd();
}

void CScrollFollower::keepAtEnd()
{
    if (m_following)
        toEnd();
}

void CScrollFollower::toEnd()
{
    // Also from within a move of the view's own, which goes on after it.
    const bool wasMoving = m_moving;
    m_moving = true;
    if (m_moveToEnd)
        m_moveToEnd();
    m_bar->setValue(m_bar->maximum());
    m_moving = wasMoving;
}
