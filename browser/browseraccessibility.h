#pragma once

namespace browser {

// Whether the desktop says an assistive technology (a screen reader) is at work: its session bus
// has the accessibility bus, whose org.a11y.Status reports IsEnabled or ScreenReaderEnabled, or
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set. It is the rule by which Qt puts the program on the
// accessibility bus, read once now. Always true where the engine decides for itself (not Linux).
bool assistiveTechnologyActive();

// Lets the web engine show the pages' content (headings, links, text, form fields) to assistive
// technology when one is at work. The engine reads this once when it starts, so it must run
// before the first profile exists; the first BrowserProfile runs it. Once is enough.
void enableContentAccessibility();

} // namespace browser
