// SPDX-License-Identifier: MIT
#ifndef CCHANNELSEDITOR_H
#define CCHANNELSEDITOR_H

#include <QWidget>

class CChannels;
class CElidedLabel;
class QTableWidget;
class QTableWidgetItem;

// The eight channels as a table to edit: shown or not, name (in the
// channel's colour), unit, scale, offset, signed. An edit is taken when it
// passes the same checks as a channel file, and put back with the reason
// beneath otherwise. Load and Save read and write a channel file (see
// CChannels) to share with a team; Standard puts W1 to W8 back.
//
// Main thread only.
class CChannelsEditor : public QWidget
{
    Q_OBJECT

public:
    enum Column { Shown, Name, Unit, Scale, Offset, Signed, ColumnCount };

    explicit CChannelsEditor(CChannels &channels, QWidget *parent = nullptr);

    void setShown(int channel, bool shown);
    // Starts editing the channel's name.
    void editChannel(int channel);
    // False with a one-line reason, which also shows beneath the table.
    bool loadFile(const QString &path, QString *error);
    bool saveFile(const QString &path, QString *error);
    QString reasonText() const;
    QTableWidget *table() const { return m_table; }

public slots:
    void chooseLoad();
    void chooseSave();

signals:
    void shownChanged(int channel, bool shown);
    void message(const QString &text, int timeoutMs);

private:
    void fill(int channel);
    void edited(QTableWidgetItem *item);
    void showReason(const QString &reason);

    CChannels &m_channels;
    QTableWidget *m_table;
    CElidedLabel *m_reason;
    bool m_filling = false; // the table is being set, not edited
};

#endif // CCHANNELSEDITOR_H
