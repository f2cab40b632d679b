#pragma once

// Teaches Qt's accessibility what the program's own widgets are, so assistive technology (a
// screen reader on the AT-SPI bus) sees a window as a frame and the page control's tab strip as
// a page tab list with its tabs. Needs the application object; safe to call again.
void installAccessibility();
