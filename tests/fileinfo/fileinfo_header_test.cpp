// What a host sees of FsFileInfo: the header it includes declares only what
// such a host can use, the layout and inline reads. The library exports none
// of FsFileInfo's own operations (construction, the setters, the lazy fetch),
// so a host that could name them would fail to link.
#include <gtest/gtest.h>

#include <type_traits>

#include "fscanner/fsfileinfo.h"

namespace {

template <class T>
constexpr bool kCanFetch = requires(T& info) {
    info.updateInfo();
};
template <class T>
constexpr bool kCanFetchLazily = requires(T& info) {
    info.getSize();
    info.getAttributes();
};
template <class T>
constexpr bool kCanSetTexts = requires(T& info) {
    info.setPath(u"");
    info.setName(u"");
};
template <class T>
constexpr bool kCanSetNumbers = requires(T& info) {
    info.setSize(0);
    info.setAttributes(0);
    info.setAccessTime(0);
    info.setCreationTime(0);
    info.setModifyTime(0);
};
template <class T>
constexpr bool kCanReadName = requires(const T& info) {
    info.getName();
};

TEST(FileInfoHeaderTest, DeclaresOnlyWhatAHostCanLink) {
    EXPECT_FALSE(kCanFetch<FsFileInfo>);
    EXPECT_FALSE(kCanFetchLazily<FsFileInfo>);
    EXPECT_FALSE(kCanSetTexts<FsFileInfo>);
    EXPECT_FALSE(kCanSetNumbers<FsFileInfo>);
    // The provider makes and destroys these objects; a host only reads them.
    EXPECT_FALSE(std::is_default_constructible_v<FsFileInfo>);
    EXPECT_FALSE(std::is_destructible_v<FsFileInfo>);
    EXPECT_TRUE(kCanReadName<FsFileInfo>);
}

}  // namespace
