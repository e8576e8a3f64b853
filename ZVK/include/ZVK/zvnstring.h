#pragma once
// The common library's text types: byte strings holding UTF-8 text.
#include <map>
#include <string>
#include <vector>

namespace zelvane {

using zvnstring = std::string;
using zvnwstring = std::u32string;  // 32-bit characters; only the wide helpers use it
using StringList = std::vector<zvnstring>;
using WideStringList = std::vector<zvnwstring>;
using StringMap = std::map<zvnstring, zvnstring>;

}  // namespace zelvane
