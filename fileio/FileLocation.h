#pragma once

#include <QString>

#include <memory>

namespace numbrel {

class FileHandle;

// Where a Save writes: the name in a folder at which the path ends once every link on the way
// (and a link at its end) has been followed as the system would follow them for the saver, so
// that the file a link names is written and the link stays. The name need not exist yet: a
// link that names nothing is followed to the name it gives, which Save then creates, as a shell
// redirect would.
class FileLocation {
public:
    FileLocation();
    ~FileLocation();
    FileLocation(const FileLocation&) = delete;
    FileLocation& operator=(const FileLocation&) = delete;

    // Whether the file has a name in a folder: not so for a file reached through a link to an
    // open file that has none any more (Linux: /proc/self/fd/N of a deleted file), beside which
    // nothing can be made.
    bool named() const;

    struct Native; // each system's own (FileLocation_linux.h, FileLocation_win.h)
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// Follows `path`, with the system's protections: on Linux one step at a time, the rules of
// shared sticky folders holding whatever the machine's settings (a link in a sticky folder
// that everyone may write is followed only when the saver or the folder's owner owns it); on
// Windows by the system's own open, links and junctions alike, to the final path of the file.
// 0 or the error number: a missing folder on the way is "Invalid filename".
int LocateForSaving(const QString& path, FileLocation& at);

// Opens the located file to save over it (for writing; on Windows for reading too), without
// ever waiting on it: what is no file of ours is refused at once, and so is a file the saver
// may not write (Linux: in a shared sticky folder, another user's file; Windows: a read-only
// one). A missing file is FileFailure::Missing. 0 or the error number.
int OpenLocatedForWriting(const FileLocation& at, FileHandle& file);

// Opens the located file for reading (its earlier content, to copy it); 0 or the error number.
int OpenLocatedForReading(const FileLocation& at, FileHandle& file);

// Whether `a` and `b` are open on the same file.
bool SameFile(int a, int b);

// Whether the name of `at` still leads to the file open as `fd`: after a wait for the lock,
// another saver may have put a new file in its place.
bool StillNamedBy(const FileLocation& at, int fd);

// Whether a file made beside `at` could be removed again (Linux: not in a folder that is
// append-only or immutable, chattr +a, +i). Where that cannot be read, the removal will tell.
bool TakesFilesBack(const FileLocation& at);

// Makes `other` the name of `at` with `ending` after it, in the same folder: a name too long for
// the folder is cut to make room for the ending.
void WithEnding(const FileLocation& at, const QString& ending, FileLocation& other);

// Where a copy of the earlier content of `at` goes when its own folder takes none: the saver's
// cache folder, the saver's alone, under the file's name. An error number of the kind
// FileFailure::Unsupported where the system has none (Windows).
int LocateInCache(const FileLocation& at, FileLocation& copyAt);

// The path of `at` for messages.
QString ShownPath(const FileLocation& at);

} // namespace numbrel
