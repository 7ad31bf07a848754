#pragma once

// A located file as Windows keeps it: its final path, once the system has followed the links
// and junctions on the way, in the "\\?\" form that has no length limit.

#include "FileLocation.h"

#include <string>

namespace numbrel {

struct FileLocation::Native {
    std::wstring folder; // with its last "\"
    std::wstring name;

    std::wstring path() const { return folder + name; }
};

} // namespace numbrel
