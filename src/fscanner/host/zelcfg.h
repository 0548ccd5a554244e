#pragma once
#include "host/base.h"

// Configuration service of the host (libzelcfg).
class ZelCfg {
public:
    // The value of `key`, or an empty string when the key is unknown.
    static String getKey(const String& key);
};
