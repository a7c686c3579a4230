// SPDX-License-Identifier: MIT
#include "cchannelseditor.h"

#include "cchannels.h"
#include "celidedlabel.h"
#include "cscopeplot.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Shows the channels as table rows and carries edits back to CChannels, which stays the one place
// where the values are kept. A typed change goes through edited() to CChannels::set(), and the row
// is then refilled from what is kept, whether the edit was taken or refused. Changes from
// elsewhere, such as a loaded file, reach the table by the changed signal and fill(). As filling
// sets off the same itemChanged signal as typing, m_filling tells the two apart. Whether a channel
// is shown is kept in the table alone and passed on by shownChanged.
constexpr int MessageMs = 5000;
const QString ChannelFilter = QStringLiteral("Channel files (*.json);;All files (*)");

QTableWidgetItem *checkItem(bool checked)
{
    auto *item = new QTableWidgetItem;
    // Without Qt::ItemIsEditable the cell takes a click on its box but opens no text editor.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A number typed in a cell, as the values are written everywhere.
bool readNumber(const QTableWidgetItem *item, double *number)
{
    bool ok = false;
    *number = item->text().trimmed().toDouble(&ok);
    return ok;
}

} // namespace

CChannelsEditor::CChannelsEditor(CChannels &channels, QWidget *parent)
    : QWidget(parent)
    , m_channels(channels)
    , m_table(new QTableWidget(CChannels::Count, ColumnCount, this))
    , m_reason(new CElidedLabel(this))
{
    m_table->setObjectName(QStringLiteral("channelTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Show"), QStringLiteral("Name"), QStringLiteral("Unit"),
                                        QStringLiteral("Scale"), QStringLiteral("Offset"), QStringLiteral("Signed")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_table->setColumnWidth(Shown, digit * 6);
    m_table->setColumnWidth(Name, digit * 16);
    m_table->setColumnWidth(Unit, digit * 7);
    m_table->setColumnWidth(Scale, digit * 9);
    m_table->setColumnWidth(Offset, digit * 9);
    m_table->setToolTip(QStringLiteral("value = word \u00d7 scale + offset, the word read as unsigned or signed"));
    m_reason->setObjectName(QStringLiteral("channelReason"));
    m_reason->setStyleSheet(QStringLiteral("color: #e05050;"));

    auto *load = new QPushButton(QStringLiteral("Load..."), this);
    load->setToolTip(QStringLiteral("Read the channels from a channel file"));
    auto *save = new QPushButton(QStringLiteral("Save..."), this);
    save->setToolTip(QStringLiteral("Write the channels to a channel file, to share"));
    auto *standard = new QPushButton(QStringLiteral("Standard"), this);
    standard->setToolTip(QStringLiteral("W1 to W8, the words as they come"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(load);
    buttons->addWidget(save);
    buttons->addWidget(standard);
    buttons->addWidget(m_reason, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // The rows must be filled before the connections below are made, as fill() creates the items
    // that setShown(), editChannel() and later calls of fill() use without a check.
    for (int c = 0; c < CChannels::Count; ++c)
        fill(c);
    connect(&m_channels, &CChannels::changed, this, &CChannelsEditor::fill);
    connect(m_table, &QTableWidget::itemChanged, this, &CChannelsEditor::edited);
    connect(load, &QPushButton::clicked, this, &CChannelsEditor::chooseLoad);
    connect(save, &QPushButton::clicked, this, &CChannelsEditor::chooseSave);
    connect(standard, &QPushButton::clicked, this, [this] {
        // The table needs no refill here: set() reports each channel that differs, and fill()
        // answers that signal.
        m_channels.setAll(CChannels::standard());
        showReason(QString());
    });
}

void CChannelsEditor::fill(int channel)
{
    // The items stay and only their contents change: an edit's own item is
    // refilled while its change is being reported.
    m_filling = true;
    // A reference into the kept channels, so the cells below show what CChannels holds and not
    // what was typed.
    const SChannel &meaning = m_channels.at(channel);
    // True only at the first call for a row. Later calls skip the block, so the Show box keeps its
    // state when names or scales change or a file is loaded.
    if (!m_table->item(channel, Shown)) {
        m_table->setItem(channel, Shown, checkItem(true));
        auto *name = new QTableWidgetItem;
        name->setData(Qt::DecorationRole, CScopePlot::channelColor(channel));
        name->setToolTip(QStringLiteral("Word %1").arg(channel + 1));
        m_table->setItem(channel, Name, name);
        for (int column : {Unit, Scale, Offset})
            m_table->setItem(channel, column, new QTableWidgetItem);
        m_table->setItem(channel, Signed, checkItem(false));
    }
    m_table->item(channel, Name)->setText(meaning.name);
    m_table->item(channel, Unit)->setText(meaning.unit);
    m_table->item(channel, Scale)->setText(valueText(meaning.scale));
    m_table->item(channel, Offset)->setText(valueText(meaning.offset));
    m_table->item(channel, Signed)->setCheckState(meaning.isSigned ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
}

void CChannelsEditor::setShown(int channel, bool shown)
{
    // Keeps edited() from sending shownChanged back to whoever called, which could otherwise go
    // round in a circle.
    m_filling = true;
    m_table->item(channel, Shown)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
}

void CChannelsEditor::editChannel(int channel)
{
    m_table->setCurrentCell(channel, Name);
    m_table->editItem(m_table->item(channel, Name));
}

void CChannelsEditor::edited(QTableWidgetItem *item)
{
    // Every setText() and setCheckState() in fill() that changes a cell lands here as well.
    // Without this return, a half-filled row would be written back to the channel, and fill()
    // would be entered again.
    if (m_filling)
        return;
    const int channel = item->row();
    // Not a field of SChannel: nothing is checked or stored in CChannels, and a channel file does
    // not carry it.
    if (item->column() == Shown) {
        emit shownChanged(channel, item->checkState() == Qt::Checked);
        return;
    }
    // A copy of the whole channel with one field replaced, since set() takes and checks a channel
    // as a whole.
    SChannel meaning = m_channels.at(channel);
    QString reason;
    switch (item->column()) {
    case Name:
        meaning.name = item->text().trimmed();
        break;
    case Unit:
        meaning.unit = item->text().trimmed();
        break;
    case Scale:
        // On failure the scale in the copy becomes 0, but the reason set here keeps the copy from
        // reaching set() below.
        if (!readNumber(item, &meaning.scale))
            reason = QStringLiteral("the scale is not a number");
        break;
    case Offset:
        if (!readNumber(item, &meaning.offset))
            reason = QStringLiteral("the offset is not a number");
        break;
    case Signed:
        meaning.isSigned = item->checkState() == Qt::Checked;
        break;
    default:
        break;
    }
    // A reason from above skips set(); otherwise set() fills in its own when it refuses. When the
    // value differs, set() has already refilled the row through the changed signal before it
    // returns.
    if (reason.isEmpty() && m_channels.set(channel, meaning, &reason)) {
        showReason(QString());
        // Still needed when set() finds no difference and sends no signal: "W1" typed with a blank
        // after it is trimmed to the kept name, and only this call takes the blank out of the
        // cell.
        fill(channel); // as it is kept: trimmed, the numbers as they are written
        return;
    }
    // The name comes from the kept channel, so a refused name is not shown as the channel's own.
    showReason(QStringLiteral("%1: %2").arg(m_channels.at(channel).name, reason));
    // Puts the kept value back over the refused text, so the table does not show a value that is
    // not in force.
    fill(channel);
}

void CChannelsEditor::showReason(const QString &reason)
{
    m_reason->setFullText(reason);
}

QString CChannelsEditor::reasonText() const
{
    return m_reason->fullText();
}

bool CChannelsEditor::loadFile(const QString &path, QString *error)
{
    if (!m_channels.load(path, error)) {
        // Reads *error, so unlike in CChannels::set() the pointer must not be null.
        showReason(*error);
        return false;
    }
    // A reason left from an earlier refused edit no longer applies once all channels come from the
    // file.
    showReason(QString());
    return true;
}

bool CChannelsEditor::saveFile(const QString &path, QString *error)
{
    if (!m_channels.save(path, error)) {
        showReason(*error);
        return false;
    }
    // A reason already beneath the table stays: saving changes no channel.
    return true;
}

void CChannelsEditor::chooseLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load channels"), QString(), ChannelFilter);
    QString error;
    // A cancelled dialog gives an empty path and ends here without a word. After a failure
    // loadFile() has shown the reason beneath the table, so the local error is not used again.
    if (!path.isEmpty() && loadFile(path, &error))
        emit message(QStringLiteral("channels loaded from %1").arg(QDir::toNativeSeparators(path)), MessageMs);
}

void CChannelsEditor::chooseSave()
{
    QFileDialog dialog(this, QStringLiteral("Save channels"), QStringLiteral("channels.json"), ChannelFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog adds the extension before it asks about replacing a file.
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    QString error;
    // The message is sent only on success; saveFile() shows a failure itself.
    if (saveFile(path, &error))
        emit message(QStringLiteral("channels saved to %1").arg(QDir::toNativeSeparators(path)), MessageMs);
}
