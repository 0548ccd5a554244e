#pragma once
namespace fscan {

// The text of fscan --help.
extern const char kHelpText[];

}  // namespace fscan
