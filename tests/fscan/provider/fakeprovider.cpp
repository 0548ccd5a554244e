// A stand-in provider for fscan's tests. It writes down everything fscan
// hands it and reports a scripted list of files with a scripted result.
//
// FSCAN_FAKE_RECORD names the file it appends its record to, one item a line,
// fields separated by tabs:
//   create   <config_dir> <ZelTrace.properties text, or "-" when absent>
//   configure <column mask> <"null" or "crc32=A,B;q32=;md5=...">  (hex values)
//   query    <time budget> <"null" or "set": the reserved argument>
//   scan | exclude <path text> <recursive flag>
//   keep | drop <file-system name>
//   cpu <text>   case <0|1>   filter <text>
// FSCAN_FAKE_SCRIPT names a file of lines:
//   create null                                  createProvider gives null
//   result <n>                                   executeQuery returns n
//   file <dir> <name> <validMask hex> <size> <attributes> <access> <creation> <modify> <device>
//   many <count> <dir> <name>                    count files <name><i>, 100 in each directory <dir><i / 100>
//   problem <kind> <reason> <error> <list> <index> <entry> <path> <entryPath> <detail>
//                                                one record to the function fsReportProblems registered, in
//                                                script order (numbers decimal, texts escaped, "-" for none)
//   details <kind> <computed hex> <readResult> <crc32 hex> <q32 hex> <md5 hex> <sha256 hex> <bytesRead>
//                                                what fsVisitedFileDetails gives for the next file line
//   noextensions                                 fsRequestDigests and fsVisitedFileDetails refuse (-1)
//   filtercheck <verdict> <message> <offset>     what fsCheckFilter answers (else -1, no answer)
//   noproblems                                   fsReportProblems refuses (-1), as for a provider it does not know
// After the script it records "done <files reported>". fsRequestDigests
// records "digests <bits>", a scripted fsCheckFilter "filtercheck <text>";
// there is no fsScanProgress.
// Texts in both files escape every UTF-16 unit outside printable ASCII, and
// "%", as %XXXX (four hex digits).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfileinfo.h"
#include "fscanner/fsfiltercheck.h"
#include "fscanner/fsproblems.h"
#include "fscanner/fsprovider.h"
#include "fscanner/fsrecords.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "host/zelcfg.h"

namespace {

// The file information object, as far as this stand-in fills it.
class FakeFileInfo final : public FsFileInfo {
public:
    FakeFileInfo() = default;
    ~FakeFileInfo() override {
        std::free(path);
        std::free(name);
    }
};

char16_t* duplicate(const std::u16string& text) {
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return copy;
}

std::string escape(const char16_t* text) {
    std::string out;
    if (text == nullptr) return "%null";
    for (; *text != 0; ++text) {
        if (*text >= 0x20 && *text < 0x7F && *text != u'%') {
            out += static_cast<char>(*text);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%%%04X", static_cast<unsigned>(*text));
            out += hex;
        }
    }
    return out;
}

std::u16string unescape(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 4 < text.size()) {
            out += static_cast<char16_t>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else {
            out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

std::u16string asciiToUtf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::vector<std::vector<std::string>> readScript() {
    std::vector<std::vector<std::string>> lines;
    const char* name = std::getenv("FSCAN_FAKE_SCRIPT");
    std::FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
    if (file == nullptr) return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            if (!line.empty()) lines.push_back(split(line));
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(split(line));
    std::fclose(file);
    return lines;
}

void record(const std::string& line) {
    const char* name = std::getenv("FSCAN_FAKE_RECORD");
    std::FILE* file = name != nullptr ? std::fopen(name, "ab") : nullptr;
    if (file == nullptr) return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

std::string describe(const FsSignatureLists* lists) {
    if (lists == nullptr) return "null";
    std::string text = "crc32=";
    for (std::uint32_t value : lists->crc32) text += hex32(value) + ",";
    text += ";q32=";
    for (std::uint32_t value : lists->q32) text += hex32(value) + ",";
    text += ";md5=";
    for (const FsMd5Digest& digest : lists->md5) {
        for (std::uint8_t byte : digest.bytes) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
            text += pair;
        }
        text += ",";
    }
    return text;
}

std::string readWhole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "-";
    std::string text;
    int c;
    while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

// The host's problem function, as fsReportProblems registered it.
FsProblemFunction gReport = nullptr;
void* gReportContext = nullptr;

// A problem line: kind, reason, error, list, index, entry, path, entry path,
// detail (numbers decimal, texts escaped, "-" for none).
void reportProblem(const std::vector<std::string>& line) {
    if (gReport == nullptr) return;
    const auto number = [&](std::size_t i) { return i < line.size() ? std::atoi(line[i].c_str()) : 0; };
    std::u16string texts[3];
    const char16_t* pointers[3] = {};
    for (std::size_t t = 0; t < 3; ++t) {
        const std::size_t i = 7 + t;
        if (i >= line.size() || line[i] == "-") continue;
        texts[t] = unescape(line[i]);
        pointers[t] = texts[t].c_str();
    }
    FsProblem problem{};
    problem.size = sizeof problem;
    problem.kind = static_cast<std::uint32_t>(number(1));
    problem.reason = static_cast<std::uint32_t>(number(2));
    problem.error = static_cast<std::uint32_t>(number(3));
    problem.list = number(4);
    problem.index = number(5);
    problem.entry = number(6);
    problem.path = pointers[0];
    problem.entryPath = pointers[1];
    problem.detail = pointers[2];
    gReport(gReportContext, &problem);
}

// The details of the file being visited, from the script's last details line.
FsFileDetails gDetails{};
bool gDetailsScripted = false;
bool gVisiting = false;

bool scriptSays(const char* word) {
    for (const auto& line : readScript()) {
        if (line[0] == word) return true;
    }
    return false;
}

void hexBytes(const std::string& text, std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && 2 * i + 1 < text.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::strtoul(text.substr(2 * i, 2).c_str(), nullptr, 16));
    }
}

void scriptDetails(const std::vector<std::string>& line) {
    gDetails = FsFileDetails{};
    gDetails.size = sizeof gDetails;
    gDetails.kind = static_cast<std::uint32_t>(std::strtoul(line[1].c_str(), nullptr, 10));
    gDetails.computed = static_cast<std::uint32_t>(std::strtoul(line[2].c_str(), nullptr, 16));
    gDetails.requested = 15;
    gDetails.readResult = std::atoi(line[3].c_str());
    gDetails.crc32 = static_cast<std::uint32_t>(std::strtoul(line[4].c_str(), nullptr, 16));
    gDetails.q32 = static_cast<std::uint32_t>(std::strtoul(line[5].c_str(), nullptr, 16));
    hexBytes(line[6], gDetails.md5, 16);
    hexBytes(line[7], gDetails.sha256, 32);
    gDetails.bytesRead = std::strtoull(line[8].c_str(), nullptr, 10);
    gDetailsScripted = true;
}

// Files in bulk, for measuring what the host spends per file.
int reportMany(FsFileVisitor* visitor, const std::vector<std::string>& line) {
    const long count = std::atol(line[1].c_str());
    const std::u16string directory = unescape(line[2]);
    const std::u16string name = unescape(line[3]);
    FakeFileInfo info;
    for (long i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            std::free(info.path);
            info.path = duplicate(directory + asciiToUtf16(std::to_string(i / 100)) + u"\\");
        }
        std::free(info.name);
        info.name = duplicate(name + asciiToUtf16(std::to_string(i)));
        info.validMask = 0x1C3;
        info.size = i;
        info.attributes = 0x2092;
        info.accessTime = info.creationTime = info.modifyTime = 1700000000 + i;
        visitor->visitFile(&info);
    }
    return static_cast<int>(count);
}

class FakeProvider : public FsProvider {
public:
    int init(void*) override { return 0; }

    int configure(const FsConfig* config) override {
        record("configure\t" + std::to_string(config->columnMask) + "\t" + describe(config->signatureLists));
        return 0;
    }

    int executeQuery(FsFileVisitor* visitor, FsQuery* query, void* reserved, int timeBudgetMs) override {
        record("query\t" + std::to_string(timeBudgetMs) + "\t" + (reserved == nullptr ? "null" : "set"));
        for (const FsPath& path : *query->scanPaths()) {
            record("scan\t" + escape(path.text()) + "\t" + std::to_string(path.recursive()));
        }
        for (const FsPath& path : *query->excludedPaths()) {
            record("exclude\t" + escape(path.text()) + "\t" + std::to_string(path.recursive()));
        }
        for (const FsString& name : *query->fileSystemsToKeep()) record("keep\t" + escape(name.text()));
        for (const FsString& name : *query->fileSystemsToDrop()) record("drop\t" + escape(name.text()));
        record("cpu\t" + escape(asciiToUtf16(query->cpuThrottleSetting()).c_str()));
        record(std::string("case\t") + (query->caseSensitive() ? "1" : "0"));
        record("filter\t" + escape(query->filterExpression()));

        int result = 0;
        int reported = 0;
        for (const auto& line : readScript()) {
            if (line[0] == "result" && line.size() > 1) result = std::atoi(line[1].c_str());
            if (line[0] == "many" && line.size() > 3) reported += reportMany(visitor, line);
            if (line[0] == "problem" && line.size() > 6) reportProblem(line);
            if (line[0] == "details" && line.size() > 8) scriptDetails(line);
            if (line[0] != "file" || line.size() < 10) continue;
            FakeFileInfo info;
            info.path = duplicate(unescape(line[1]));
            info.name = duplicate(unescape(line[2]));
            info.validMask = static_cast<std::uint32_t>(std::strtoul(line[3].c_str(), nullptr, 16));
            info.size = std::strtoll(line[4].c_str(), nullptr, 10);
            info.attributes = static_cast<std::uint32_t>(std::strtoul(line[5].c_str(), nullptr, 10));
            info.accessTime = std::strtoll(line[6].c_str(), nullptr, 10);
            info.creationTime = std::strtoll(line[7].c_str(), nullptr, 10);
            info.modifyTime = std::strtoll(line[8].c_str(), nullptr, 10);
            info.device = static_cast<std::uint32_t>(std::strtoul(line[9].c_str(), nullptr, 10));
            gVisiting = true;
            visitor->visitFile(&info);
            gVisiting = false;
            gDetailsScripted = false;
            ++reported;
        }
        getCcLogFs()->traceMAX(__LINE__, "tests/fscan/fakeprovider", "executeQuery",
                               "FakeProvider::executeQuery - reported %d files\n", reported);
        record("done\t" + std::to_string(reported));
        return result;
    }
};

}  // namespace

extern "C" FSCANNER_API int fsRequestDigests(FsProvider*, uint32_t digests) {
    if (scriptSays("noextensions")) return -1;
    record("digests\t" + std::to_string(digests));
    return 0;
}

extern "C" FSCANNER_API int fsVisitedFileDetails(FsFileDetails* details) {
    if (!gVisiting || details == nullptr || scriptSays("noextensions")) return -1;
    if (gDetailsScripted) {
        *details = gDetails;
    } else {
        *details = FsFileDetails{};
        details->size = sizeof *details;
        details->kind = kFsFileKindRegular;
    }
    return 0;
}

extern "C" FSCANNER_API int fsCheckFilter(const char16_t* filter, FsFilterCheck* check) {
    for (const auto& line : readScript()) {
        if (line[0] != "filtercheck" || line.size() < 4 || check == nullptr) continue;
        record("filtercheck\t" + escape(filter));
        *check = FsFilterCheck{};
        check->size = sizeof *check;
        check->verdict = std::atoi(line[1].c_str());
        check->message = static_cast<std::uint32_t>(std::strtoul(line[2].c_str(), nullptr, 10));
        check->offset = static_cast<std::uint32_t>(std::strtoul(line[3].c_str(), nullptr, 10));
        std::snprintf(check->messageText, sizeof check->messageText, "scripted message %s", line[2].c_str());
        return check->verdict;
    }
    return -1;
}

extern "C" FSCANNER_API int fsReportProblems(FsProvider*, FsProblemFunction report, void* context) {
    if (scriptSays("noproblems")) return -1;
    gReport = report;
    gReportContext = context;
    return 0;
}

extern "C" FSCANNER_API FsProvider* createProvider(void*) {
    // Tracing starts as the real provider's does.
    const String configDirectory = ZelCfg::getKey(String("config_dir"));
    String properties = configDirectory;
    properties.concat(File::pathSeparator);
    properties.concat("ZelTrace.properties");
    CcLogWrapper::initialize(properties.c_str());
    record(std::string("create\t") + configDirectory.c_str() + "\t" +
           escape(asciiToUtf16(readWhole(properties.c_str())).c_str()));
    for (const auto& line : readScript()) {
        if (line[0] == "create" && line.size() > 1 && line[1] == "null") return nullptr;
    }
    return new FakeProvider;
}
