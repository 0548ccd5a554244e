// Per-file cost of a compiled filter: the walker's column stores and one
// verdict from the stored tree, over a rotating set of realistic names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/patternset.h"

using namespace fscommon;

namespace {

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct File {
    std::u16string name;
    std::int64_t size;
    std::uint32_t attr;
};

// 1024 names: stems of 3 to 20 characters with common extensions.
const std::vector<File>& files() {
    static const std::vector<File> list = [] {
        const char* extensions[] = {".exe", ".dll", ".txt", ".h", ".cpp", ".json", ".png", ".sys", ".log", ".dat"};
        std::vector<File> result;
        std::uint32_t seed = 12345;
        for (int i = 0; i < 1024; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int stem = 3 + static_cast<int>((seed >> 16) % 18);
            std::string name;
            for (int c = 0; c < stem; ++c) name += static_cast<char>('a' + (seed >> (c % 16)) % 26);
            name += extensions[(seed >> 8) % 10];
            result.push_back({widen(name), static_cast<std::int64_t>(seed % 100000), 0x2092u | (seed & 0x20)});
        }
        return result;
    }();
    return list;
}

// With `filter` null, only the columns are stored: the baseline that the
// filters' own cost is measured against.
void evaluateFiles(benchmark::State& state, const std::u16string* filter) {
    ColumnSet set(filter != nullptr ? filter->c_str() : u"1", 0, FsConfig::kPlainColumns, nullptr);
    Field* name = set.column(Column::fileName);
    Field* shortName = set.column(Column::shortFileName);
    Field* size = set.column(Column::size);
    Field* attr = set.column(Column::attr);
    Field* md5 = set.column(Column::md5);
    const std::vector<File>& list = files();
    std::size_t next = 0;
    std::int64_t accepted = 0;
    for (auto _ : state) {
        const File& file = list[next];
        next = (next + 1) & 1023;
        setText(name, file.name.c_str());
        setText(shortName, u"");
        setInt64(size, file.size);
        setInt32(attr, file.attr);
        setText(md5, u"0");
        const int verdict = filter != nullptr ? set.verdict() : 0;
        accepted += verdict == 1 ? 1 : 0;
        benchmark::DoNotOptimize(verdict);
        benchmark::ClobberMemory();
    }
    state.counters["accepted"] = benchmark::Counter(static_cast<double>(accepted), benchmark::Counter::kAvgIterations);
}

void BM_TypicalFilter(benchmark::State& state) {
    static const std::u16string filters[] = {
        u"[SIZE] > 1000 && [FILENAME] == {\"*.exe\", \"*.dll\"}",
        u"[SIZE] > 1000",
        u"[FILENAME] == \"*.txt\"",
        u"([ATTR] & 32) == 32 || [SIZE] < 4096",
        u"[FILENAME] == {\"*.exe\" \"*.com\" \"*.bat\" \"*.cmd\" \"*.ps1\" \"*.vbs\" \"*.js\" \"*.msi\" \"*.scr\" "
        u"\"*.dll\"}",
    };
    state.SetLabel(std::string(filters[state.range(0)].begin(), filters[state.range(0)].end()));
    evaluateFiles(state, &filters[state.range(0)]);
}
BENCHMARK(BM_TypicalFilter)->DenseRange(0, 4);

void BM_StoreColumnsOnly(benchmark::State& state) { evaluateFiles(state, nullptr); }
BENCHMARK(BM_StoreColumnsOnly);

// Pattern lists of n items: half exact names, half extension patterns, of
// varying lengths; about one name in ten of the rotating set matches.
std::u16string patternList(int count) {
    std::u16string list = u"[FILENAME] == {";
    const std::vector<File>& names = files();
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0 && i / 2 < 100 && i % 20 == 0) {
            list += u"\"" + names[static_cast<std::size_t>(i / 2)].name + u"\" ";  // a name that occurs
        } else if (i % 2 == 0) {
            list += u"\"file" + widen(std::to_string(i)) + u".bin\" ";
        } else {
            list += u"\"*." + widen(std::string(1 + i % 5, 'q')) + widen(std::to_string(i)) + u"\" ";
        }
    }
    return list + u"}";
}

void BM_PatternList(benchmark::State& state) {
    const std::u16string filter = patternList(static_cast<int>(state.range(0)));
    evaluateFiles(state, &filter);
}
BENCHMARK(BM_PatternList)->Arg(1)->Arg(100)->Arg(10000);

// The same hundred extension tests as a chain of comparisons, for contrast.
void BM_HundredComparisons(benchmark::State& state) {
    std::u16string chain;
    for (int i = 0; i < 100; ++i)
        chain += (i ? u" || " : u"") + (u"[FILENAME] == \"*.q" + widen(std::to_string(i)) + u"\"");
    evaluateFiles(state, &chain);
}
BENCHMARK(BM_HundredComparisons);

// A string literal of 200 units, on either side of a comparison.
void BM_LongLiteral(benchmark::State& state) {
    const std::u16string literal = u"\"" + std::u16string(200, u'x') + u"\"";
    const std::u16string filters[] = {u"[FILENAME] == " + literal, literal + u" < [FILENAME]"};
    const std::u16string& filter = filters[state.range(0)];
    state.SetLabel(state.range(0) == 0 ? "[FILENAME] == \"x...\"" : "\"x...\" < [FILENAME]");
    evaluateFiles(state, &filter);
}
BENCHMARK(BM_LongLiteral)->Arg(0)->Arg(1);

// Pattern-list contents of n items in four shapes: one exact name repeated, one
// extension pattern repeated, distinct names that share their last 40 units,
// distinct short names.
enum PatternShape { repeatedName, repeatedSuffix, sharedTails, distinctNames };

std::u16string sharedTail() { return std::u16string(40, u't'); }

std::u16string patternContent(PatternShape shape, int count) {
    std::u16string content;
    for (int i = 0; i < count; ++i) {
        const std::u16string number = widen(std::to_string(i));
        switch (shape) {
            case repeatedName: content += u"\"setup.exe\" "; break;
            case repeatedSuffix: content += u"\"*.exe\" "; break;
            case sharedTails: content += u"\"" + number + sharedTail() + u"\" "; break;
            case distinctNames: content += u"\"file" + number + u".bin\" "; break;
        }
    }
    return content;
}

const char* shapeName(PatternShape shape) {
    switch (shape) {
        case repeatedName: return "one name repeated";
        case repeatedSuffix: return "one *.ext repeated";
        case sharedTails: return "names sharing their last 40 units";
        case distinctNames: return "distinct names";
    }
    return "";
}

// Sorting and compiling a pattern list, as reading its literal does.
void BM_PatternListBuild(benchmark::State& state) {
    const auto shape = static_cast<PatternShape>(state.range(0));
    const std::u16string content = patternContent(shape, static_cast<int>(state.range(1)));
    state.SetLabel(shapeName(shape));
    for (auto _ : state) {
        PatternSet set(content.c_str(), content.size());
        set.compile();
        benchmark::DoNotOptimize(set.ready());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_PatternListBuild)
    ->ArgsProduct({{repeatedName, repeatedSuffix, sharedTails, distinctNames}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternListBuild)->Args({repeatedName, 400000})->Unit(benchmark::kMillisecond)->Iterations(1);

// Looking up the members of a list of names that share their last 40 units.
void BM_SharedTailLookup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::u16string content = patternContent(sharedTails, count);
    PatternSet set(content.c_str(), content.size());
    set.compile();
    std::vector<std::u16string> names;
    for (int i = 0; i<count; i += count / 64> 0 ? count / 64 : 1)
        names.push_back(widen(std::to_string(i)) + sharedTail());
    std::size_t next = 0;
    for (auto _ : state) {
        const std::u16string& name = names[next];
        next = next + 1 == names.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(set.matches(name.c_str(), name.size()));
    }
}
BENCHMARK(BM_SharedTailLookup)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
