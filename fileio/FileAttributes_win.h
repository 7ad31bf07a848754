#pragma once

// The attributes of a file as Windows keeps them, which a new file that takes its place gets
// (NewFile_win.cpp).

#include "FileAttributes.h"

#include <vector>

#include <windows.h>

namespace numbrel {

struct FileAttributes::Native {
    BY_HANDLE_FILE_INFORMATION info{}; // attributes and times
    bool infoKnown = false;
    // The file's security descriptor, owner and access list (self-relative), where it could be
    // read: who may open the file is then known.
    std::vector<char> descriptor;
};

// A security descriptor with `earlier`'s access list, for a new file that is to be exactly as
// open as it from its first byte: inherited from the folder where the earlier file's list is
// (so it keeps following the folder's), its own where that is. Valid while `earlier` lives.
struct AccessLike {
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};
int MakeAccessLike(const FileAttributes::Native& earlier, AccessLike& access);

// Whether the new file `fd` has the owner of the earlier file: a new file is whoever creates it
// (the user, or for a program run as administrator the administrators' group).
bool HasOwnerOf(int fd, const FileAttributes::Native& earlier);

// Gives the new file `fd`, which takes the earlier file's place, the earlier file's attributes
// (archive, hidden, system, not indexed) and its creation time; 0 or the error code.
int GiveBasicAttributes(int fd, const FileAttributes::Native& earlier);

} // namespace numbrel
