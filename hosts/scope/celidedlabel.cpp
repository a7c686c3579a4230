// SPDX-License-Identifier: MIT
#include "celidedlabel.h"

#include <QResizeEvent>

#include <cmath>

namespace {

// Keeps the whole text in m_full and gives QLabel only the part that fits the current width.
// elide() works that part out again whenever the text, the explanation or the size changes. The
// size hints are measured from m_full, not from the cut text, so a shortened label still asks for
// its full width and can grow back.
constexpr int MinimumCharacters = 6;

} // namespace

CElidedLabel::CElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // Text that looks like markup is shown as it stands; QLabel would otherwise guess the format.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CElidedLabel::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    updateGeometry();
    elide();
}

void CElidedLabel::setExplanation(const QString &text)
{
    m_explanation = text;
    elide();
}

void CElidedLabel::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize CElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Rounded up: the text's width is a fraction of a pixel, which the
    // eliding counts.
    int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + 1 + margins.left()
                + margins.right() + 2 * margin();
    // Negative means no limit; 0 or more only ever lowers the width.
    if (m_preferredWidth >= 0)
        width = std::min(width, m_preferredWidth);
    return QSize(width, QLabel::minimumSizeHint().height());
}

QSize CElidedLabel::minimumSizeHint() const
{
    // A text shorter than six average characters needs only its own width.
    const int shortest = std::min(fontMetrics().averageCharWidth() * MinimumCharacters, sizeHint().width());
    return QSize(shortest, QLabel::minimumSizeHint().height());
}

void CElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void CElidedLabel::elide()
{
    const QMargins margins = contentsMargins();
    const int room = width() - margins.left() - margins.right() - 2 * margin();
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, room));
    // Setting the same text again would only cause needless layout work.
    if (shown != text())
        QLabel::setText(shown);
    QStringList tip;
    if (!m_explanation.isEmpty())
        tip.append(m_explanation);
    if (shown != m_full)
        tip.append(m_full);
    setToolTip(tip.join(QStringLiteral("\n\n")));
}
