#pragma once

#include <memory>

namespace numbrel {

// What the open file `fd` is, as a Save needs to know before anything else.
struct FileFacts {
    bool regular = false; // a file of data; else a device, which is written as it is
    long long size = 0;
    unsigned long links = 1; // its names (hard links)
};
// 0 or the error number.
int DescribeFile(int fd, FileFacts& facts);

// Everything a regular file is besides its content and its name, as the system keeps it: on
// Linux its owner, group, permission bits, extended attributes (access control lists and
// capabilities among them) and inode flags (chattr's); on Windows its security descriptor
// (owner and access list), its attributes and its creation time. A new file that is to take
// an earlier one's place gets all of them, or it does not take its place (NewFile.h).
class FileAttributes {
public:
    FileAttributes();
    ~FileAttributes();
    FileAttributes(const FileAttributes&) = delete;
    FileAttributes& operator=(const FileAttributes&) = delete;

    struct Native; // each system's own (FileAttributes_linux.h, FileAttributes_win.h)
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// Reads the attributes of the open file `fd`; 0, or the error number of the first one that
// could not be read (who may open the file is then still known where it could be read).
int ReadAttributes(int fd, FileAttributes& attributes);

// Whether a file this process creates can be given the owner (and group) of `attributes`.
bool OwnerCanBeKept(const FileAttributes& attributes);

// After the file `fd` was written in place: gives back, where the saver may, what writing took
// from it (Linux: set-user-ID and set-group-ID bits, a capability).
void RestoreAfterWriting(int fd, const FileAttributes& attributes);

} // namespace numbrel
