// SPDX-License-Identifier: MIT
#include "scopetheme.h"

#include "cscopeplot.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Switches the whole application between the desktop's look and a dark one, and remembers what to
// go back to. The first call of apply() records the style and palette in use, and later calls act
// when the theme changes. That record and the current choice live in one static object, which
// isDark() reads too; it answers false until the dark theme has been applied. apply() needs the
// QApplication to exist.
struct Desktop
{
    bool taken = false;
    QString style;
    QPalette palette;
    bool dark = false;
};

Desktop &desktop()
{
    // Built on the first call instead of during the program's static initialisation.
    static Desktop state;
    return state;
}

QPalette darkPalette()
{
    // Steps of the canvas' colour, so that the docks match the plot.
    const QColor ground = CScopePlot::CanvasColor;
    // lighter() scales the colour's HSV value by a percentage: a ground of value 20 gives about 30
    // here and 42 at 210. A pure black ground would stay black at every step.
    const QColor panel = ground.lighter(150);
    const QColor raised = ground.lighter(210);
    const QColor text = CScopePlot::CanvasTextColor;
    const QColor muted(130, 136, 146);
    QPalette palette;
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, ground);
    palette.setColor(QPalette::AlternateBase, ground.lighter(125));
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 120, 110));
    palette.setColor(QPalette::Light, raised.lighter(130));
    palette.setColor(QPalette::Midlight, raised);
    palette.setColor(QPalette::Mid, panel.darker(120));
    palette.setColor(QPalette::Dark, ground.darker(130));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 120, 170));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0, 200, 255));
    palette.setColor(QPalette::PlaceholderText, muted);
    // Has to follow the calls above, which set a role for every colour group, Disabled included,
    // and would overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    return palette;
}

} // namespace

namespace ScopeTheme {

void apply(bool dark)
{
    Desktop &state = desktop();
    if (!state.taken) {
        state.taken = true;
        // The name is kept, not the pointer, because setStyle() deletes the style it replaces.
        state.style = QApplication::style()->objectName();
        state.palette = QApplication::palette();
    }
    // Since dark starts as false, a first apply(false) records the desktop's look and changes
    // nothing.
    if (dark == state.dark)
        return;
    state.dark = dark;
    if (dark) {
        // Fusion draws with the palette alone, as a desktop's style may not.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    } else {
        QApplication::setStyle(QStyleFactory::create(state.style));
        QApplication::setPalette(state.palette);
    }
}

bool isDark()
{
    return desktop().dark;
}

} // namespace ScopeTheme
