// SPDX-License-Identifier: MIT
#ifndef SCOPETHEME_H
#define SCOPETHEME_H

// The window's colours: the desktop's own, or a dark theme on the plot's
// ground, for the whole application. The desktop's style and palette are
// taken the first time, to go back to.
//
// Main thread only.
namespace ScopeTheme {

void apply(bool dark);
bool isDark();

} // namespace ScopeTheme

#endif // SCOPETHEME_H
