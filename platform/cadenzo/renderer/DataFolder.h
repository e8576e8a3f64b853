#pragma once
// The instrument's data folder, as the renderer checks it before the render.
#include <string>

namespace cadenzo {

// Empty when the data folder can be used, else why not. The folder may lack the bank (the
// default chip profile applies) and the rhythm samples (the rhythm voices are silent),
// but a path that is no folder would be the same as none, without a word.
std::string checkDataFolder(const std::string& folder);

// Empty when the folder has no bank or one the instrument reads, else what is wrong with
// it: the instrument passes over a bank it cannot read and plays the default profile.
std::string checkBank(const std::string& folder);

}  // namespace cadenzo
