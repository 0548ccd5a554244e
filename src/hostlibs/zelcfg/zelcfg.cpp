// ZelCfg: keys come from the process environment. The key "config_dir" is the
// variable FSCANNER_CONFIG_DIR: "FSCANNER_" and the key in upper case, with
// every character other than a letter or digit as "_".
#include <cctype>
#include <cstdlib>
#include <string>

#include "host/zelcfg.h"

String ZelCfg::getKey(const String& key) {
    std::string name = "FSCANNER_";
    for (const char* p = key.c_str(); *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        name += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    }
    const char* value = std::getenv(name.c_str());
    return String(value != nullptr ? value : "");
}
