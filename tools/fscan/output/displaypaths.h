#pragma once
// How the files' paths are shown: under each PATH as the user gave it, as
// find and fd print them, and not under the real path the walk took where
// the PATH goes through a symbolic link; or, with --relative, relative to
// the PATH whose walk found them, so that a manifest still serves once the
// tree has moved.
//
// A PATH is absolute in what fscan prints, as always: a native PATH is shown
// as its absolute form ("." and empty components dropped), or as its real
// path where it holds "..", whose meaning after a link only the real path
// keeps. With --relative every PATH must name a directory plainly: a native
// path, or a drive and directories without wildcards, media or folder
// variables (X:\data).
#include <string>
#include <vector>

#include "options/options.h"

namespace fscan {

class DisplayPaths {
public:
    // From the options' PATHs (the current directory when there are none);
    // false, with a message, when --relative meets a PATH that names no
    // directory plainly.
    bool prepare(const Options& options, std::string& error);

    // Whether show() may change anything.
    bool active() const { return !roots_.empty(); }
    bool relative() const { return relative_; }

    // A directory's native path, as the drive table gives it (no trailing
    // separator but for a root), rewritten in place as it is shown: under
    // the PATH given, or relative to it (empty for the PATH's own files).
    // A directory under no PATH is left as it is.
    void show(std::string& nativeDirectory) const;

private:
    struct Root {
        std::string real;   // native, without a trailing separator but for a root
        std::string shown;  // what stands for it; empty with --relative
    };
    bool addRoot(const std::string& argument, std::string& error);

    std::vector<Root> roots_;  // the longest real path first
    bool relative_ = false;
};

}  // namespace fscan
