#pragma once
// --trace and --trace-level: the provider reads its trace settings from
// "ZelTrace.properties" in the directory FSCANNER_CONFIG_DIR names. fscan
// writes that file into a private temporary directory, points the variable
// at it for the provider's start, and removes both afterwards.
#include <string>

namespace fscan {

class TraceSetup {
public:
    TraceSetup() = default;
    ~TraceSetup() { remove(); }
    TraceSetup(const TraceSetup&) = delete;
    TraceSetup& operator=(const TraceSetup&) = delete;

    // `file` empty: trace to stderr. `level` -1: 4 (everything). False with a
    // message when the settings cannot be written.
    bool prepare(const std::string& file, int level, std::string& error);
    // Removes the settings (the provider reads them when it starts).
    void remove();

private:
    std::string directory_;
    std::string propertiesFile_;
};

}  // namespace fscan
