// SPDX-License-Identifier: MIT
#include "creplaybar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <limits>

namespace {

// The speeds offered, as the combo box shows them; 0 is as fast as the line takes.
const double Speeds[] = {0.25, 0.5, 1, 2, 5, 10, 100, 0};

// Any speed not above zero reads as "max", so 0.25 gives "0.25x", 1 gives "1x" and 0 gives "max".
QString speedText(double speed)
{
    return speed > 0 ? QStringLiteral("%1x").arg(speed) : QStringLiteral("max");
}

} // namespace

CReplayBar::CReplayBar(QWidget *parent)
    : QWidget(parent)
    , m_name(new QLabel(this))
    , m_play(new QPushButton(QStringLiteral("Pause"), this))
    , m_speed(new QComboBox(this))
    , m_loop(new QCheckBox(QStringLiteral("Loop"), this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
{
    m_name->setObjectName(QStringLiteral("replayName"));
    m_play->setObjectName(QStringLiteral("replayPlay"));
    m_speed->setObjectName(QStringLiteral("replaySpeed"));
    m_speed->setToolTip(QStringLiteral("Times the recorded pace; max: as fast as the line takes"));
    // Each entry carries its number as item data, which speed() and setSpeed() work with; the text
    // is for show only.
    for (double speed : Speeds)
        m_speed->addItem(speedText(speed), speed);
    // Needs the entries above: the speed is looked up among them.
    setSpeed(1);
    m_loop->setObjectName(QStringLiteral("replayLoop"));
    m_loop->setToolTip(QStringLiteral("Play it again from the start once it ends"));
    m_position->setObjectName(QStringLiteral("replayPosition"));
    m_position->setToolTip(QStringLiteral("Where the replay is in the capture; drag or click to move it"));
    m_position->setMinimumWidth(200);
    m_time->setObjectName(QStringLiteral("replayTime"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Replay"), this));
    layout->addWidget(m_name);
    layout->addWidget(m_play);
    layout->addWidget(m_speed);
    layout->addWidget(m_loop);
    layout->addWidget(m_position, 1);
    layout->addWidget(m_time);

    // The state changes before the signal, so listeners get the new one. setPlaying() itself emits
    // nothing, so calling it from code does not echo back.
    connect(m_play, &QPushButton::clicked, this, [this] {
        setPlaying(!m_playing);
        emit playingChanged(m_playing);
    });
    // activated comes only from the user's choice, so setSpeed() raises no speedChanged.
    connect(m_speed, QOverload<int>::of(&QComboBox::activated), this, [this] { emit speedChanged(speed()); });
    connect(m_loop, &QCheckBox::toggled, this, &CReplayBar::loopChanged);
    // Dragged, it moves the replay once let go; clicked or stepped with the
    // keys, at once.
    connect(m_position, &QSlider::sliderReleased, this,
            [this] { emit seekRequested(static_cast<qint64>(m_position->value()) * 1000); });
    // Also runs when code sets the value, which m_moving marks so that playback progress is not
    // taken for a seek. During a drag only the label follows.
    connect(m_position, &QSlider::valueChanged, this, [this](int ms) {
        showTime(static_cast<qint64>(ms) * 1000);
        if (!m_moving && !m_position->isSliderDown())
            emit seekRequested(static_cast<qint64>(ms) * 1000);
    });
}

void CReplayBar::setReplay(const QString &name, qint64 lengthUs)
{
    m_name->setText(name);
    m_lengthUs = lengthUs;
    // Set before the range, since a shorter one can pull the value down and so emit valueChanged.
    m_moving = true;
    // Milliseconds: a slider's int holds 24 days of them.
    m_position->setRange(0, static_cast<int>(qMin<qint64>(lengthUs / 1000, std::numeric_limits<int>::max())));
    // A twentieth of the length: 60 s gives steps of 3000 ms. Under 20 ms the division gives 0,
    // hence the floor of 1.
    m_position->setPageStep(qMax(1, m_position->maximum() / 20));
    m_position->setValue(0);
    m_moving = false;
    // A slider already at 0 emits nothing, which would leave the previous length in the label.
    showTime(0);
    setPlaying(true);
}

void CReplayBar::setPosition(qint64 timeUs)
{
    // Otherwise playback would pull the handle away from the user's hand.
    if (m_position->isSliderDown())
        return;
    m_moving = true;
    m_position->setValue(static_cast<int>(qMin<qint64>(timeUs / 1000, m_position->maximum())));
    m_moving = false;
    // Shown again from the microseconds: the slider is silent while its millisecond stays the
    // same, and stops at its maximum.
    showTime(timeUs);
}

void CReplayBar::setPlaying(bool playing)
{
    m_playing = playing;
    m_play->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

double CReplayBar::speed() const
{
    return m_speed->currentData().toDouble();
}

void CReplayBar::setSpeed(double speed)
{
    // A speed not on offer, such as 3, falls back to 1x.
    const int index = m_speed->findData(speed);
    m_speed->setCurrentIndex(index >= 0 ? index : m_speed->findData(1.0));
}

bool CReplayBar::loops() const
{
    return m_loop->isChecked();
}

// 12345678 of 60000000 microseconds gives "12.3 of 60.0 s".
QString CReplayBar::positionText(qint64 timeUs, qint64 lengthUs)
{
    return QStringLiteral("%1 of %2 s").arg(timeUs / 1e6, 0, 'f', 1).arg(lengthUs / 1e6, 0, 'f', 1);
}

void CReplayBar::showTime(qint64 timeUs)
{
    m_time->setText(positionText(timeUs, m_lengthUs));
}
