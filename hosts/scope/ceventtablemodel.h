// SPDX-License-Identifier: MIT
#ifndef CEVENTTABLEMODEL_H
#define CEVENTTABLEMODEL_H

#include "hostevent.h"

class CChannels;

#include <QAbstractTableModel>
#include <QFont>

#include <vector>

// The last frames or the last packets received, as rows: number, time and
// the fields of the one or the other. With channels (setChannels()), a
// frame's words are the channels' values under their names, the word
// itself in hex in the cell's tool tip.
//
// add() only stores the event, as often as events come; publish(), on the
// window's redraw timer, tells the views what changed since the last time in
// one step, dropping the oldest rows beyond maxRows(). So a flood of frames
// costs the views one update per redraw, and memory stays at twice maxRows()
// events.
//
// Main thread only.
class CEventTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Content { Frames, Packets };

    CEventTableModel(Content content, int maxRows, QObject *parent = nullptr);

    void add(const SHostEvent &event);
    void publish();
    void clear();
    void setChannels(const CChannels *channels);

    int maxRows() const { return m_maxRows; }
    // Events added since construction or clear(), rows dropped included.
    qint64 total() const { return m_added; }
    // The event shown in a row.
    const SHostEvent &eventAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const SHostEvent &event, qint64 number, int column) const;

    void channelChanged(int channel);

    const Content m_content;
    const CChannels *m_channels = nullptr;
    const int m_maxRows;
    const QFont m_fixedFont; // looked up once: each lookup asks the font configuration
    // A ring of twice maxRows: the rows shown and up to as many waiting.
    std::vector<SHostEvent> m_ring;
    qint64 m_added = 0; // events added: the next goes to m_ring[m_added % size]
    qint64 m_shownEnd = 0; // the events shown end here ...
    int m_shownRows = 0; // ... and are this many
};

#endif // CEVENTTABLEMODEL_H
