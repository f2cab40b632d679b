#pragma once

// Watches the GUI thread for stalls: a precise 5 ms timer on it, whose late ticks are the time
// the event loop was held up. When CUILING_STALL_LOG names a file, appends to it, every 100 ms
// or so, a line "<steady-clock ms> <longest gap between ticks in ms>". The steady clock is
// CLOCK_MONOTONIC, so another process can place the lines on its own time line.
namespace stallmeter {

// Needs the application object; returns false when the variable is unset or the file fails.
bool startFromEnvironment();

// When CUILING_PAINT_LOG names a file, writes to it "<steady-clock ms> startup <class>" at once
// (the application object is being made), "<steady-clock ms> paint <class>" at the first paint
// event of the first top-level widget and "<steady-clock ms> flushed <class>" once the event
// loop is back after it, that is after the backing store went to the screen. Needs the
// application object and nothing else, so it can start before the event loop does.
void watchFirstPaint();

// CLOCK_MONOTONIC in ms, the clock of every line above.
double steadyMs();

} // namespace stallmeter
