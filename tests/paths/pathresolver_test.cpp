// The path resolver against fake drive tables (fixed, remote, RAM-disk and
// CD-ROM drives), a fake current directory C:\work and a fake shell.
#include <gtest/gtest.h>

#include <algorithm>

#include "fscommon/paths/pathhelper.h"
#include "pathtesting.h"
#include "platform/seam.h"
#include "textconv.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

using Strings = std::vector<std::string>;

// Counts UTF-16 units without the terminator, so a text that fits a buffer of 260 has a length
// below 260.
std::size_t length(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

bool copyInto(const std::u16string& text, char16_t* buffer, std::size_t bufferLength) {
    // The terminator needs a place too: three characters take a buffer of four. A text that does
    // not fit leaves the buffer untouched.
    if (text.size() + 1 > bufferLength) return false;
    std::copy_n(text.c_str(), text.size() + 1, buffer);
    return true;
}

// Drive paths stay, a leading backslash takes C:, the rest is completed
// against C:\work; "." is the current directory.
char16_t* fakeFullPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength) {
    std::u16string result;
    // The first character is tested before the second is read, so an empty path is not read past
    // its terminator. The drive form comes back as it is; this fake does not resolve dots or
    // change separators.
    if (path[0] != 0 && path[1] == u':') {
        result = path;
    } else if (path[0] == u'\\') {
        result = u"C:" + std::u16string(path);
    } else if (std::u16string(path) == u"." || path[0] == 0) {
        result = uR"(C:\work)";
    } else {
        result = uR"(C:\work\)" + std::u16string(path);
    }
    // Null tells the caller that the completed path and its terminator exceed the buffer, which
    // the length tests below depend on.
    return copyInto(result, buffer, bufferLength) ? buffer : nullptr;
}

std::int32_t fakeFolder(std::uint32_t id, char16_t* buffer) {
    // Only folder 36 exists, and %CSIDL_WINDOWS% in the cases reaches it; every other id fails,
    // which gives the case of a folder that cannot be had. The function receives no length, so the
    // buffer is taken to hold 260 units.
    if (id == 36) return copyInto(uR"(C:\Windows)", buffer, 260) ? 0 : -1;
    return platform::kResultFail;
}

// The four lists that pathResolver fills. They belong to the test, which may put entries in
// beforehand to see what the resolver does with them.
struct Outputs {
    std::vector<PathEntry> parents, patterns, excluded, unresolved;
};

class PathResolverTest : public testing::Test {
protected:
    PathResolverTest() {
        // Both operations are replaced before a test body runs, so the results depend neither on
        // the real current directory nor on the folders of the machine.
        operations_->fullPath = &fakeFullPath;
        operations_->getFolderPath = &fakeFolder;
        // The order matters to the tests: one takes the first drive as C:, and
        // PrunedDrivesReachNoList erases the second as D:. Types 2, 4, 16 and 8 stand for fixed,
        // remote, RAM-disk and CD-ROM drives.
        drives_ = {fakeDrive(u"C:", u"NTFS", 2), fakeDrive(u"D:", u"FAT32", 2), fakeDrive(u"Z:", u"NTFS", 4),
                   fakeDrive(u"R:", u"RAMFS", 16), fakeDrive(u"E:", u"CDFS", 8)};
    }

    // Keys fold case (as where the file system does) unless a test says otherwise.
    Outputs resolve(const std::vector<FsPath>& paths, std::uint32_t defaultMedia = kLocalDriveGroup,
                    PathCase pathCase = PathCase::folded, bool caseSensitive = false) {
        // Starts from empty lists; a test that needs entries in them beforehand calls resolveInto
        // itself.
        Outputs out;
        resolveInto(paths, out, defaultMedia, pathCase, caseSensitive);
        return out;
    }
    void resolveInto(const std::vector<FsPath>& paths, Outputs& out, std::uint32_t defaultMedia = kLocalDriveGroup,
                     PathCase pathCase = PathCase::folded, bool caseSensitive = false) {
        // The roots are built anew from drives_ on each call, so a test can change the drives
        // first and the two arguments still agree.
        std::vector<FsPath> roots;
        helper_.buildRootList(drives_, roots);
        helper_.pathResolver(paths, drives_, roots, excludedRoots_, out.parents, out.patterns, out.excluded,
                             out.unresolved, defaultMedia, pathCase, caseSensitive);
    }

    platform::ScopedOperations operations_;
    PathHelper helper_;
    std::vector<DriveInfo> drives_;
    // Empty except in the test of pruned drives, which fills it with the roots that were dropped.
    std::vector<FsPath> excludedRoots_;
};

TEST_F(PathResolverTest, PatternOnOneDriveWithItsTracesAndTheFourLists) {
    ScopedTraceCapture trace(4);
    Outputs out;
    // The two prefilled lists are treated differently: the excluded list is emptied by the call,
    // while the unresolved list keeps the entry of the caller.
    out.excluded.push_back(entryOn(uR"(C:\old)", 1, drives_[0]));
    out.unresolved.push_back(entryOn(uR"(Q:\caller)", 0, DriveInfo()));
    resolveInto({FsPath(uR"(C:\Data\*.doc)", 0)}, out);

    // The parent is the directory before the wildcard and is marked recursive although the query
    // was flat. The pattern itself keeps the flag 0.
    EXPECT_EQ(describe(out.parents), (Strings{R"(C:\Data\ 1 C:)"}));
    EXPECT_EQ(describe(out.patterns), (Strings{R"(C:\Data\*.doc 0 C:)"}));
    EXPECT_TRUE(out.excluded.empty());
    EXPECT_EQ(describe(out.unresolved), (Strings{R"(Q:\caller 0 -)"}));
    // The whole sequence is compared, so a change in the wording, the order or the number of these
    // messages fails here. The entry of the caller has a default DriveInfo, which is traced as
    // type 0 with (null) for the file system.
    EXPECT_EQ(
        trace.messagesOf("pathResolver"),
        (Strings{
            "PathHelper::pathResolver - entering... [pathList size is 1]\n",
            R"(PathHelper::pathResolver - NEXT path, media: '$local', pathName: 'C:\Data\*.doc', recursive: 'false')"
            "\n",
            R"(PathHelper::pathResolver - real pathName is: '\Data\*.doc')"
            "\n",
            R"(PathHelper::pathResolver - pathName without driver: '\Data\*.doc', drive: 'C:')"
            "\n",
            "PathHelper::pathResolver - drive is 'C:'\n", "PathHelper::pathResolver - list info...\n",
            R"(PathHelper::pathResolver - resolved path ['C:\Data\*.doc'] [2] ['NTFS'])"
            "\n",
            R"(PathHelper::pathResolver - parent resolved path ['C:\Data\'] [2] ['NTFS'])"
            "\n",
            R"(PathHelper::pathResolver - unresolved path ['Q:\caller'] [0] ['(null)'])"
            "\n",
            "PathHelper::pathResolver - list info end\n", "PathHelper::pathResolver - exit.\n"}));
    // One query path leads to three successful checks of the drive, each tracing the root and the
    // file system in small letters.
    EXPECT_EQ(trace.count(R"(PathHelper::isValidPath - FOUND: 'c:' with fs name: 'ntfs' of type: 2)"
                          "\n"),
              3);
    for (const TraceRecord& record : trace.records()) {
        if (record.function == "pathResolver" || record.function == "isValidPath") {
            EXPECT_EQ(record.source, "src/fscanner/fscommon/pathhelper");
        }
    }
}

TEST_F(PathResolverTest, ListDumpNeedsTheMostDetailedLevel) {
    ScopedTraceCapture trace(3);
    resolve({FsPath(uR"(C:\Data\*.doc)", 0)});
    // Level 3 still records the messages on entering and leaving, as the next check shows, but not
    // the dump of the lists.
    EXPECT_FALSE(trace.contains("list info"));
    EXPECT_EQ(trace.count("PathHelper::pathResolver - exit.\n"), 1);
}

// The default media of the cases.
constexpr std::uint32_t kLocal = kLocalDriveGroup;
constexpr std::uint32_t kAll = kAllDrives;

struct ResolveCase {
    const char* name;
    std::u16string path;
    std::uint8_t recursive;
    // Used when the path names no media of its own. A prefix such as $remote:: takes its place, so
    // a case can reach Z: with the local group given here.
    std::uint32_t defaultMedia;
    Strings parents, patterns, unresolved;
};

void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, next to the one PathResolverTest already derives from.
class ResolveCaseTest : public PathResolverTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveCaseTest, GivesTheEntriesOfEachList) {
    const ResolveCase& c = GetParam();
    const Outputs out = resolve({FsPath(c.path.c_str(), c.recursive)}, c.defaultMedia);
    EXPECT_EQ(describe(out.parents), c.parents);
    EXPECT_EQ(describe(out.patterns), c.patterns);
    EXPECT_EQ(describe(out.unresolved), c.unresolved);
    // No case has excluded roots or prefilled lists, so an entry here could only come from the
    // query path itself.
    EXPECT_TRUE(out.excluded.empty());
}

// The part before the double colon limits the media and the part up to the next colon chooses
// drives within them: $local::$all:\* means all drives that are also local, C: and D:. A bare
// *.log takes each drive of the media, giving C:*.log with the parent C:\. A known drive outside
// the media ends in the unresolved list, as does an unknown media keyword, but an unknown drive
// letter or drive keyword ends in no list at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveCaseTest,
    testing::Values(
        ResolveCase{"MediaAndDriveWildcard", uR"($remote::?:\*)", 0, kLocal, {R"(Z:\ 1 Z:)"}, {R"(Z:\* 0 Z:)"}, {}},
        ResolveCase{
            "AllMediaStarDrive",
            uR"($all::*:\*.txt)",
            1,
            kLocal,
            {R"(C:\ 1 C:)", R"(D:\ 1 D:)", R"(E:\ 1 E:)", R"(R:\ 1 R:)", R"(Z:\ 1 Z:)"},
            {R"(C:\*.txt 1 C:)", R"(D:\*.txt 1 D:)", R"(E:\*.txt 1 E:)", R"(R:\*.txt 1 R:)", R"(Z:\*.txt 1 Z:)"},
            {}},
        ResolveCase{"OtherMediaTakesCdromAndRamDisk",
                    uR"($other::?:\x\*)",
                    1,
                    kLocal,
                    {R"(E:\x\ 1 E:)", R"(R:\x\ 1 R:)"},
                    {R"(E:\x\* 1 E:)", R"(R:\x\* 1 R:)"},
                    {}},
        ResolveCase{"DriveKeywordTakesEveryFixedDrive",
                    uR"($local:\Temp)",
                    1,
                    kLocal,
                    {R"(C:\Temp 1 C:)", R"(D:\Temp 1 D:)"},
                    {R"(C:\Temp 1 C:)", R"(D:\Temp 1 D:)"},
                    {}},
        ResolveCase{"DriveKeywordWithinTheMedia",
                    uR"($local::$all:\*)",
                    0,
                    kAll,
                    {R"(C:\ 1 C:)", R"(D:\ 1 D:)"},
                    {R"(C:\* 0 C:)", R"(D:\* 0 D:)"},
                    {}},
        ResolveCase{"BareWildcardTakesEveryDriveOfTheMedia",
                    u"*.log",
                    0,
                    kLocal,
                    {R"(C:\ 1 C:)", R"(D:\ 1 D:)"},
                    {R"(C:*.log 0 C:)", R"(D:*.log 0 D:)"},
                    {}},
        ResolveCase{"LeadingBackslashTakesTheCurrentDrive",
                    uR"(\top\x.txt)",
                    0,
                    kLocal,
                    {R"(C:\top\x.txt 0 C:)"},
                    {R"(C:\top\x.txt 0 C:)"},
                    {}},
        ResolveCase{"RelativePathCompletedAgainstTheCurrentDirectory",
                    uR"(sub\x)",
                    1,
                    kLocal,
                    {R"(C:\work\sub\x 1 C:)"},
                    {R"(C:\work\sub\x 1 C:)"},
                    {}},
        ResolveCase{"DriveLetterTakesTheRootSpelling",
                    uR"(c:\data\file.txt)",
                    0,
                    kLocal,
                    {R"(C:\data\file.txt 0 C:)"},
                    {R"(C:\data\file.txt 0 C:)"},
                    {}},
        ResolveCase{"FolderVariable",
                    uR"(%CSIDL_WINDOWS%\*.ini)",
                    0,
                    kLocal,
                    {R"(C:\Windows\ 1 C:)"},
                    {R"(C:\Windows\*.ini 0 C:)"},
                    {}},
        ResolveCase{"FolderThatCannotBeHadLeavesNothing", uR"(%CSIDL_SYSTEM%\*.dll)", 0, kLocal, {}, {}, {}},
        ResolveCase{"DriveOutsideTheDefaultMediaIsUnresolved", uR"(Z:\share)", 1, kLocal, {}, {}, {R"(Z:\share 1 -)"}},
        ResolveCase{"SameDriveWithItsMedia",
                    uR"($remote::Z:\share)",
                    1,
                    kLocal,
                    {R"(Z:\share 1 Z:)"},
                    {R"(Z:\share 1 Z:)"},
                    {}},
        ResolveCase{"CdromIsNotLocal", uR"(E:\x)", 0, kLocal, {}, {}, {R"(E:\x 0 -)"}},
        ResolveCase{"AllMediaByDefault", uR"(E:\x)", 0, kAll, {R"(E:\x 0 E:)"}, {R"(E:\x 0 E:)"}, {}},
        ResolveCase{"UnknownMediaIsUnresolved", uR"($cloud::C:\x)", 0, kLocal, {}, {}, {R"(C:\x 0 -)"}},
        ResolveCase{"EmptyMediaIsUnresolved", uR"(::C:\x)", 0, kLocal, {}, {}, {R"(C:\x 0 -)"}},
        ResolveCase{"UnknownDriveKeywordEndsInNoList", uR"($net:\x)", 0, kLocal, {}, {}, {}},
        ResolveCase{"UnknownDriveLetterEndsInNoList", uR"(Q:\x)", 0, kLocal, {}, {}, {}},
        ResolveCase{"RestNotStartingWithASeparatorIsUnresolved", uR"(C:a*)", 0, kLocal, {}, {}, {R"(C:a* 0 -)"}}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

TEST_F(PathResolverTest, TracesOfUnsupportedKeywords) {
    ScopedTraceCapture trace(4);
    // The first keyword stands before a double colon and is read as media, the second before a
    // single colon and is read as a drive, so each gets its own message.
    resolve({FsPath(uR"($cloud::C:\x)", 0), FsPath(uR"($net:\x)", 1)});
    EXPECT_EQ(trace.count("PathHelper::pathResolver - media type ['$cloud'] not supported!\n"), 1);
    EXPECT_EQ(trace.count("PathHelper::pathResolver - drive type ['$net:'] not supported!\n"), 1);
    // The path names no media, so the trace shows the default group by its keyword, $local.
    EXPECT_EQ(
        trace.count(R"(PathHelper::pathResolver - NEXT path, media: '$local', pathName: '$net:\x', recursive: 'true')"
                    "\n"),
        1);
}

TEST_F(PathResolverTest, OutputsComeInKeyOrderAndTheFirstOfAKeyWins) {
    const Outputs out =
        resolve({FsPath(uR"(D:\b\)", 0), FsPath(uR"(C:\z\)", 0), FsPath(uR"(C:\Data\*.doc)", 0),
                 FsPath(uR"(c:\data\*.DOC)", 1), FsPath(uR"(D:\b\)", 0), FsPath(uR"(Z:\u)", 0), FsPath(uR"(Z:\u)", 0)});
    EXPECT_EQ(describe(out.patterns), (Strings{R"(C:\Data\*.doc 1 C:)", R"(C:\z\ 0 C:)", R"(D:\b\ 0 D:)"}));
    EXPECT_EQ(describe(out.parents), (Strings{R"(C:\Data\ 1 C:)", R"(C:\z\ 0 C:)", R"(D:\b\ 0 D:)"}));
    // Unresolved paths are not merged by key; each repeat is reported again.
    EXPECT_EQ(describe(out.unresolved), (Strings{R"(Z:\u 0 -)", R"(Z:\u 0 -)"}));
}

TEST_F(PathResolverTest, RepeatsByTheCaseRuleOfKeys) {
    const std::vector<FsPath> paths{FsPath(uR"(C:\Data\*.doc)", 0), FsPath(uR"(c:\data\*.DOC)", 1),
                                    FsPath(uR"(C:\DATA\*.doc)", 0), FsPath(uR"(c:\Data\*.doc)", 0)};
    // Where case tells names apart every spelling is its own path; the typed
    // drive letter takes the drive's spelling, so the last is a repeat.
    const Outputs exact = resolve(paths, kLocalDriveGroup, PathCase::exact, false);
    // Capital letters sort before small ones, hence DATA, Data, data. The directories differ in
    // case, so each pattern also has a parent of its own.
    EXPECT_EQ(describe(exact.patterns),
              (Strings{R"(C:\DATA\*.doc 0 C:)", R"(C:\Data\*.doc 0 C:)", R"(C:\data\*.DOC 1 C:)"}));
    EXPECT_EQ(describe(exact.parents), (Strings{R"(C:\DATA\ 1 C:)", R"(C:\Data\ 1 C:)", R"(C:\data\ 1 C:)"}));
    // With exact keys case is kept already, and asking for a case-sensitive query changes nothing.
    EXPECT_EQ(describe(resolve(paths, kLocalDriveGroup, PathCase::exact, true).patterns), describe(exact.patterns));

    // Where case is folded the directories are one; a case-sensitive query
    // keeps the file-name patterns apart.
    const Outputs folded = resolve(paths, kLocalDriveGroup, PathCase::folded, true);
    // Three of the four paths share the key with *.doc and keep the spelling of the first. The
    // pattern *.DOC has a key of its own and comes first, since capitals sort lower.
    EXPECT_EQ(describe(folded.patterns), (Strings{R"(C:\data\*.DOC 1 C:)", R"(C:\Data\*.doc 0 C:)"}));
    EXPECT_EQ(describe(folded.parents), (Strings{R"(C:\Data\ 1 C:)"}));
}

TEST_F(PathResolverTest, SameKeyIsRecursiveWhenEitherPathIs) {
    for (const bool flatFirst : {true, false}) {
        std::vector<FsPath> paths{FsPath(uR"(C:\sub)", 0), FsPath(uR"(c:\SUB)", 1)};
        // Both orders are tried because the spelling follows the first path while the flag must
        // not depend on which came first.
        if (!flatFirst) std::reverse(paths.begin(), paths.end());
        const Outputs out = resolve(paths);
        // The reversed list begins with c:\SUB, whose drive letter is replaced by the spelling of
        // the root; the rest stays as typed.
        const std::string first = flatFirst ? R"(C:\sub)" : R"(C:\SUB)";
        EXPECT_EQ(describe(out.parents), (Strings{first + " 1 C:"}));
        EXPECT_EQ(describe(out.patterns), (Strings{first + " 1 C:"}));
    }
}

TEST_F(PathResolverTest, PrunedDrivesReachNoList) {
    // D: was dropped by its file system: it is among the excluded roots and
    // missing from the drives the resolver receives.
    std::vector<FsPath> roots;
    // Taken before D: is erased, so that the difference between the two root lists is exactly the
    // dropped drive.
    helper_.buildRootList(drives_, roots);
    drives_.erase(drives_.begin() + 1);
    std::vector<FsPath> keptRoots;
    helper_.buildRootList(drives_, keptRoots);
    helper_.subtractPathList(roots, keptRoots, excludedRoots_);
    // The three paths reach D: by letter, by wildcard and by keyword. The last two still resolve
    // on C:, and the path on D: is left out without being reported as unresolved.
    const Outputs out = resolve({FsPath(uR"(D:\x)", 1), FsPath(uR"(?:\y\*)", 1), FsPath(uR"($local:\z)", 1)});
    EXPECT_EQ(describe(out.parents), (Strings{R"(C:\y\ 1 C:)", R"(C:\z 1 C:)"}));
    EXPECT_EQ(describe(out.patterns), (Strings{R"(C:\y\* 1 C:)", R"(C:\z 1 C:)"}));
    EXPECT_TRUE(out.unresolved.empty());
}

TEST_F(PathResolverTest, NoDrivesLeaveEverythingUnresolvable) {
    drives_.clear();
    // With an empty drive table a typed letter, a bare wildcard and a keyword all find no drive.
    // Such paths reach no list, not even the unresolved one.
    const Outputs out = resolve({FsPath(uR"(C:\x)", 1), FsPath(u"*.log", 1), FsPath(uR"($all:\x)", 1)});
    EXPECT_TRUE(out.parents.empty());
    EXPECT_TRUE(out.patterns.empty());
    EXPECT_TRUE(out.unresolved.empty());
}

TEST_F(PathResolverTest, TextsThatWouldOutgrowTheBufferResolveNowhere) {
    // The query text and its expansion must fit 260 characters with the terminator.
    const std::u16string fits = uR"(C:\)" + std::u16string(256, u'a');
    EXPECT_EQ(resolve({FsPath(fits.c_str(), 0)}).patterns.size(), 1u);
    EXPECT_TRUE(resolve({FsPath((fits + u"a").c_str(), 0)}).unresolved.empty());
    EXPECT_TRUE(resolve({FsPath((fits + u"a").c_str(), 0)}).patterns.empty());

    // "$local:" and the completed rest \work\aaa... would be 261 characters.
    ScopedTraceCapture trace(4);
    const Outputs joined = resolve({FsPath((u"$local:" + std::u16string(248, u'a')).c_str(), 0)});
    EXPECT_TRUE(joined.patterns.empty());
    // The two messages show where the path is given up: after it is read, but before the completed
    // rest is joined to its drive part.
    EXPECT_TRUE(trace.contains("real pathName is"));
    EXPECT_FALSE(trace.contains("pathName without driver"));

    // A drive whose root is longer than the typed drive: only the joins that fit.
    drives_ = {fakeDrive(u"C:", u"NTFS", 2), fakeDrive(u"LONGROOT:", u"NTFS", 2)};
    // The rest has 252 characters. Joined to C: it makes 254 and fits; joined to the nine
    // characters of LONGROOT: it makes 261 and does not.
    const std::u16string rest = uR"(\)" + std::u16string(250, u'b') + u"*";
    const Outputs wildcard = resolve({FsPath((u"?:" + rest).c_str(), 0), FsPath((u"$local:" + rest).c_str(), 0)});
    // Both queries give the same pattern on C:, which counts once. ASSERT is needed because the
    // next line reads the first element.
    ASSERT_EQ(wildcard.patterns.size(), 1u);
    EXPECT_EQ(wildcard.patterns[0].drive.root(), std::u16string(u"C:"));
    for (const PathEntry& entry : wildcard.patterns) EXPECT_LT(length(entry.path.text()), 260u);
}

TEST(SearchPathTest, CutsBeforeTheFirstWildcard) {
    const struct {
        std::u16string pattern, expected;
    } cases[] = {
        {uR"(C:\data\*.txt)", uR"(C:\data\)"},
        {uR"(C:\*.txt)", uR"(C:\)"},
        {u"C:*.txt", uR"(C:\)"},
        {uR"(C:\a\b*\c\*.x)", uR"(C:\a\)"},
        {uR"(C:\data\file.txt)", uR"(C:\data\file.txt)"},
        {uR"(C:a\b?)", uR"(C:a\)"},
        {u"*", uR"(\)"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        char16_t out[260];
        EXPECT_TRUE(buildSearchPath(c.pattern.c_str(), out, 260));
        EXPECT_EQ(std::u16string(out), c.expected) << toUtf8(c.pattern);
    }
    char16_t small[4];
    EXPECT_TRUE(buildSearchPath(uR"(C:\*)", small, 4));
    EXPECT_FALSE(buildSearchPath(uR"(C:\a\*)", small, 4));
    EXPECT_EQ(small[0], 0);
}

TEST(ResolverKeysTest, FoldOnlyAsciiLettersAndOnlyWhereTheRuleSays) {
    // The letter Ä keeps its case while B is lowered.
    EXPECT_EQ(lowerAscii(u"C:\\ÄB"), u"c:\\Äb");
    // A drive key is the root followed directly by the file system, both in small letters; an
    // entry key ends with the same text.
    EXPECT_EQ(makeDriveKey(u"C:", u"NTFS"), u"c:ntfs");
    const DriveInfo drive = fakeDrive(u"C:", u"NTFS", 2);
    const struct {
        const char16_t* text;
        PathCase pathCase;
        bool caseSensitive;
        std::u16string expected;
    } cases[] = {
        {uR"(C:\Data\ÄB)", PathCase::folded, false, uR"(c:\data\Äbc:ntfs)"},
        {uR"(C:\Data\*.DOC)", PathCase::folded, false, uR"(c:\data\*.docc:ntfs)"},
        {uR"(C:\Data\*.DOC)", PathCase::folded, true, uR"(c:\data\*.DOCc:ntfs)"},
        {uR"(C:\Data\Sub)", PathCase::folded, true, uR"(c:\data\subc:ntfs)"},
        {uR"(C:\Da?a\Sub)", PathCase::folded, true, uR"(c:\da?a\subc:ntfs)"},
        {u"C:*.LOG", PathCase::folded, true, u"c:*.LOGc:ntfs"},
        {uR"(C:\Data\*.DOC)", PathCase::exact, false, uR"(c:\Data\*.DOCc:ntfs)"},
        {uR"(C:\Data\*.DOC)", PathCase::exact, true, uR"(c:\Data\*.DOCc:ntfs)"},
        {uR"(\Data)", PathCase::exact, false, uR"(\Datac:ntfs)"},
    };
    // With folded keys and a case-sensitive query only a last component that holds a wildcard
    // keeps its case: *.DOC stays, while Sub is lowered even below Da?a. With exact keys the drive
    // letter alone is lowered, so C: and c: still give one key.
    for (const auto& c : cases) {
        EXPECT_EQ(makeEntryKey(entryOn(c.text, 1, drive), c.pathCase, c.caseSensitive), c.expected) << toUtf8(c.text);
    }
    // A default entry has neither text nor drive and gives an empty key.
    EXPECT_EQ(makeEntryKey(PathEntry{}, PathCase::folded, false), u"");
}

TEST_F(PathResolverTest, ValidPathTakesTheLongestDrivePrefix) {
    ScopedTraceCapture trace(4);
    // The keys must have the form that makeDriveKey gives, root and file system in small letters.
    // One root is the beginning of the other, so C:\MNT:\x fits both drives.
    const PathHelper::DrivesByKey drives{{u"c:ntfs", fakeDrive(u"C:", u"NTFS", 2)},
                                         {u"c:\\mnt:ntfs", fakeDrive(u"C:\\mnt:", u"NTFS", 4)}};
    const PathHelper::FileSystemNames names{u"ntfs"};
    EXPECT_TRUE(helper_.isValidPath(drives, names, kLocalDriveGroup, uR"(C:\x)"));
    // The longer root is found although the path writes it in capitals, and its type 4 belongs to
    // the remote group.
    EXPECT_TRUE(helper_.isValidPath(drives, names, kRemoteDriveGroup, uR"(C:\MNT:\x)"));
    EXPECT_FALSE(helper_.isValidPath(drives, names, kLocalDriveGroup, uR"(C:\mnt:\x)"));  // the first hit decides
    // A mask of 0 allows no drive type and is turned down with the message on invalid media, which
    // the other calls do not cause.
    EXPECT_FALSE(helper_.isValidPath(drives, names, 0, uR"(C:\x)"));
    // Keys are looked up with the file system names given, so without a name even a known root is
    // not found.
    EXPECT_FALSE(helper_.isValidPath(drives, {}, kLocalDriveGroup, uR"(C:\x)"));
    EXPECT_FALSE(helper_.isValidPath(drives, names, kAllDrives, uR"(D:\x)"));
    // Two calls meet this drive but only one is traced as found: the call with the local group
    // hits it, and its type does not fit.
    EXPECT_EQ(trace.count(R"(PathHelper::isValidPath - FOUND: 'c:\mnt:' with fs name: 'ntfs' of type: 4)"
                          "\n"),
              1);
    EXPECT_EQ(trace.count("PathHelper::isValidPath - media not valid!\n"), 1);
    // The mask for all drives is traced as 31, the sum of the five type bits 1, 2, 4, 8 and 16.
    EXPECT_EQ(trace.count(R"(PathHelper::isValidPath - looking for: 'D:\x', drive type: 31)"
                          "\n"),
              1);
}

}  // namespace
