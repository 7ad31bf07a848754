#pragma once

#include <QString>

#include <memory>

namespace numbrel {

class FileHandle;

// Where a path leads, for Save and Open alike: the name in a folder at which the path ends once
// every link on the way (and a link at its end) has been followed as the system would follow
// them for the program, so that the file a link names is written and read and the link stays.
// The name need not exist yet: a link that names nothing is followed to the name it gives,
// which Save then creates, as a shell redirect would.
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

// Follows `path`, with the system's protections: on Linux one step at a time, relative to the
// folder reached so far, so that a path of any length is followed (no step needs more than its
// own name), the rules of shared sticky folders holding whatever the machine's settings (a link
// in a sticky folder that everyone may write is followed only when the program's user or the
// folder's owner owns it); on Windows by the system's own open, links and junctions alike, to
// the final path of the file. 0 or the error number: a missing folder on the way is "Invalid
// filename".
int LocateFile(const QString& path, FileLocation& at);

// Opens the located file to save over it (for writing; on Windows for reading too), without
// ever waiting on it: what is no file of ours is refused at once, and so is a file the saver
// may not write (Linux: in a shared sticky folder, another user's file; Windows: a read-only
// one). A missing file is FileFailure::Missing. 0 or the error number.
int OpenLocatedForWriting(const FileLocation& at, FileHandle& file);

// Opens the located file for reading, as Open reads it and a Save copies its earlier content,
// without ever waiting on it: a pipe, a socket, a device that would keep the program waiting
// (Windows: every device) is refused at once, with the error number "File access denied" is
// given for. 0 or the error number.
int OpenLocatedForReading(const FileLocation& at, FileHandle& file);

// Whether the name of `at` is that of a regular file (not a folder, a device or a pipe), as a
// failure to open it tells what became of a file.
bool NamesRegularFile(const FileLocation& at);

// Whether `a` and `b` are open on the same file.
bool SameFile(int a, int b);

// Whether the name of `at` still leads to the file open as `fd`: after a wait for the lock,
// another saver may have put a new file in its place.
bool StillNamedBy(const FileLocation& at, int fd);

// Whether a file made beside `at` could be removed again (Linux: not in a folder that is
// append-only or immutable, chattr +a, +i). Where that cannot be read, the removal will tell.
bool TakesFilesBack(const FileLocation& at);

// Makes `other` the name of `at` with `ending` after it, in the same folder: a name too long for
// the folder is cut to make room for the ending and a mark of the whole name (CopyNames.h), so
// that the name belongs to this file alone.
void WithEnding(const FileLocation& at, const QString& ending, FileLocation& other);

// Where a copy of the earlier content of `at` goes when its own folder takes none: the saver's
// cache folder, the saver's alone (made where it is missing), under a name of this file's own,
// its name with a mark of its whole path (CopyNames.h), to which the copy's ending is added. An
// error number of the kind FileFailure::Unsupported where the system has none (Windows).
int LocateInCache(const FileLocation& at, FileLocation& copyAt);

// Where a copy of the earlier content of `at` with the ending `ending` would be in the cache
// folder, for messages, where a file is there under that name; else an empty text (also where
// the system has no cache folder). Makes nothing.
QString FoundInCache(const FileLocation& at, const QString& ending);

// The path of `at` for messages.
QString ShownPath(const FileLocation& at);

} // namespace numbrel
