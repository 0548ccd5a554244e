#pragma once
// How often the stand-in CPU throttle has paused, so tests can tell whether it acted.
long cpuThresholdPauses();
// How often the calling thread has passed a pause point while the throttle was
// on, so tests can tell where the provider's loops give it a chance.
long cpuThresholdCallsOnThisThread();
