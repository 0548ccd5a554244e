// ZelCfg: keys come from the process environment. The key "config_dir" is the
// variable FSCANNER_CONFIG_DIR: "FSCANNER_" and the key in upper case, with
// every character other than a letter or digit as "_". Values are UTF-8 (on
// Windows read from the wide environment, so that any directory name survives).
#include <cctype>
#include <string>

#include "host/zelcfg.h"
#include "platform/hostsupport/hostsupport.h"

String ZelCfg::getKey(const String& key) {
    std::string name = "FSCANNER_";
    for (const char* p = key.c_str(); *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        name += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    }
    std::string value;
    if (!platform::hostsupport::environment(name.c_str(), value)) value.clear();
    return String(value.c_str());
}
