#pragma once

// A closed page's view frees its GL buffers (megabytes each with a software GL), but glibc keeps
// freed heap for itself; hand it back to the system once the closing has settled.
void trimHeapSoon();
