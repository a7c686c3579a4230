// SPDX-License-Identifier: MIT
#ifndef CREPLAYBAR_H
#define CREPLAYBAR_H

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// A replay's controls: what plays, Play and Pause, the speed (a quarter to a
// hundred times the recorded pace, or as fast as the line takes), Loop, and a
// slider over the capture's length that shows where the replay is and moves
// it when dragged or clicked. It only shows and asks; the window does.
//
// Main thread only.
class CReplayBar : public QWidget
{
    Q_OBJECT

public:
    explicit CReplayBar(QWidget *parent = nullptr);

    // A new replay, playing at the speed shown from the start.
    void setReplay(const QString &name, qint64 lengthUs);
    // Where it is; left alone while the slider is held.
    void setPosition(qint64 timeUs);
    void setPlaying(bool playing);
    bool isPlaying() const { return m_playing; }
    // Times the recorded pace; 0: as fast as the line takes.
    double speed() const;
    void setSpeed(double speed);
    bool loops() const;

    // "12.3 of 60.0 s"
    static QString positionText(qint64 timeUs, qint64 lengthUs);

signals:
    void playingChanged(bool playing);
    void speedChanged(double speed);
    void loopChanged(bool loop);
    void seekRequested(qint64 timeUs);

private:
    void showTime(qint64 timeUs);

    QLabel *m_name;
    QPushButton *m_play;
    QComboBox *m_speed;
    QCheckBox *m_loop;
    QSlider *m_position;
    QLabel *m_time;
    qint64 m_lengthUs = 0;
    bool m_playing = false;
    bool m_moving = false; // the slider is being set, not moved by hand
};

#endif // CREPLAYBAR_H
