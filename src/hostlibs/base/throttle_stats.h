#pragma once
// How often the stand-in CPU throttle has paused, so tests can tell whether it acted.
long cpuThresholdPauses();
