// SPDX-License-Identifier: MIT
#include "cterminalview.h"

#include "cscrollfollower.h"
#include "eventformat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

// Gathers events in add() and turns them into lines in flush(), so the text widget is touched once
// per batch however many events arrive. Both share the pending list and its two byte counters,
// which flush() resets. The mode and the Times box are read while flushing, so changing them
// affects only lines written later, not those already shown. The scroll follower is told about the
// append, so it can tell that movement from the user's.
CTerminalView::CTerminalView(QWidget *parent)
    : QWidget(parent)
    , m_mode(new QComboBox(this))
    , m_timestamps(new QCheckBox(QStringLiteral("Times"), this))
    , m_text(new QPlainTextEdit(this))
    , m_follower(new CScrollFollower(m_text->verticalScrollBar(), nullptr, this))
{
    // The order counts: setMode() and mode() take index 0 as Hex and index 1 as Text.
    m_mode->addItem(QStringLiteral("Hex"));
    m_mode->addItem(QStringLiteral("Text"));
    m_timestamps->setChecked(true);
    auto *clear = new QPushButton(QStringLiteral("Clear"), this);
    m_text->setReadOnly(true);
    m_text->setMaximumBlockCount(MaxLines);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setUndoRedoEnabled(false);

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Show as"), this));
    bar->addWidget(m_mode);
    bar->addWidget(m_timestamps);
    bar->addStretch();
    bar->addWidget(clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    layout->addWidget(m_text);
    // Only written text goes; events still pending appear at the next flush.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_text->clear();
        m_follower->follow();
    });
}

bool CTerminalView::isFollowing() const
{
    return m_follower->isFollowing();
}

bool CTerminalView::showsEnd() const
{
    return m_follower->showsEnd();
}

void CTerminalView::setMode(Mode mode)
{
    m_mode->setCurrentIndex(mode == Mode::Hex ? 0 : 1);
}

CTerminalView::Mode CTerminalView::mode() const
{
    return m_mode->currentIndex() == 0 ? Mode::Hex : Mode::Text;
}

QString CTerminalView::text() const
{
    return m_text->toPlainText();
}

void CTerminalView::add(const SHostEvent &event)
{
    const bool in = event.kind == SHostEvent::Kind::BytesIn;
    if (!in && event.kind != SHostEvent::Kind::BytesOut) {
        // Notes take their place among the bytes in order of arrival and do not count towards the
        // byte limit.
        m_pending.append({event.timeMs, false, QByteArray(), EventFormat::text(event)});
        return;
    }
    // Past the limit only the count is kept: nobody reads megabytes a second.
    if (m_pendingBytes >= MaxBytesPerFlush) {
        m_skippedBytes += event.bytes.size();
        return;
    }
    // Keeps the part that still fits: with 1000 bytes pending and 100 arriving, 24 are kept and 76
    // counted as skipped.
    QByteArray bytes = event.bytes.left(MaxBytesPerFlush - m_pendingBytes);
    m_skippedBytes += event.bytes.size() - bytes.size();
    m_pendingBytes += bytes.size();
    m_pending.append({event.timeMs, in, std::move(bytes), QString()});
}

void CTerminalView::flush()
{
    if (m_pending.isEmpty() && m_skippedBytes == 0)
        return;
    QStringList lines;
    for (const Pending &chunk : m_pending) {
        // A note is written without the time and direction that byte lines get here.
        if (!chunk.note.isEmpty()) {
            lines.append(EventFormat::printable(chunk.note));
            continue;
        }
        QString prefix = chunk.in ? QStringLiteral("rx ") : QStringLiteral("tx ");
        if (m_timestamps->isChecked())
            prefix = QDateTime::fromMSecsSinceEpoch(chunk.timeMs).toString(QStringLiteral("HH:mm:ss.zzz ")) + prefix;
        if (mode() == Mode::Text) {
            lines.append(prefix + EventFormat::escapedText(chunk.bytes));
            continue;
        }
        // Further rows line up under the first: with times on, the indent is 16 blanks, 13 for the
        // time and 3 for the direction.
        const QString indent(prefix.size(), QLatin1Char(' '));
        const QStringList rows = EventFormat::hexRows(chunk.bytes);
        for (int i = 0; i < rows.size(); ++i)
            lines.append((i == 0 ? prefix : indent) + rows[i]);
    }
    // One total for the whole batch, placed last wherever the bytes were dropped.
    if (m_skippedBytes > 0)
        lines.append(QStringLiteral("... %1 more bytes not shown").arg(m_skippedBytes));
    m_pending.clear();
    m_pendingBytes = 0;
    m_skippedBytes = 0;

    m_follower->beginMove(); // old lines giving way move the bar, not the user
    // The newlines split the joined text into separate blocks, which the line limit counts one by
    // one.
    m_text->appendPlainText(lines.join(QLatin1Char('\n')));
    m_follower->endMove();
}
