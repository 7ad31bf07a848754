#pragma once

#include "NumbrelError.h"

#include <QString>

#include <functional>

namespace numbrel {

// Writes a file's whole content to the descriptor it is given, from the start; 0 or the error
// number of the write that failed. It may throw (std::bad_alloc), and it may be called a
// second time, on a fresh empty file.
using ContentWriter = std::function<int(int fd)>;

// How long a Save waits for another one of the same file to end before it gives up.
inline constexpr int kSaveWaitMilliseconds = 5000;

struct SaveOptions {
    // How long to wait for another Save of the same file (tests wait less).
    int waitMilliseconds = kSaveWaitMilliseconds;
};

// What SaveFileSafely throws where the file was saved and something beside it is for its
// owner to look at (what a save that did not finish left of the earlier content): a notice, not
// a failure, though it ends the command as a failure does.
class SavedWithNotice : public NumbrelError {
public:
    using NumbrelError::NumbrelError;
};

// Saves a file so that its earlier content is never lost, on any way out (an error, an
// exception, a size limit, a crash), and nothing about the file changes but its content. These
// promises are kept here once for every system; each system supplies the steps (fileio/:
// FileLocation, NewFile, FileAttributes, FileLock):
// - One save of a file at a time, across processes and windows: an existing file is locked
//   (FileLock.h) from before its earlier content is copied until its new content is complete
//   and flushed, and a new one from its creation. A save that finds the file locked waits up
//   to `options.waitMilliseconds` and then fails ("The file is being saved by another
//   program"), the file whole; one that waited, and finds that the other put a new file under
//   the name, saves over that one. Two saves of a name that has no file yet are one after the
//   other too. An Open of the file (ReadSelectionFile) takes the lock with other readers, so a
//   Save that finds only readers holding it all that time says so ("The file is being read by
//   another program"). A lock that another program takes over the file's content is none of
//   these, and stops no Save.
// - The path is followed as the system would follow it for the saver, to the file a link
//   names, which is written while the link stays (FileLocation.h: on Linux with the rules of
//   shared sticky folders whatever the machine's settings). A link that names nothing is
//   followed to the name it gives, which is created, as a shell redirect would.
// - A pipe, a socket or a disk is refused at once ("File access denied"); a character device
//   is written directly, and one that would keep the program waiting is refused the same way.
// - A regular file that the saver can recreate exactly (one name, an owner the saver can give
//   it, every attribute known) is replaced by a new file, which is never more open than the
//   earlier one and takes the file's name only once complete, so a failure or a crash leaves
//   the earlier file as it was and nothing beside it (NewFile.h).
// - Any other regular file is written again in place after a copy of its earlier content was
//   kept beside it as "NAME~" (exactly as open as the file; see EarlierCopy), or, where that
//   copy cannot be had (the folder takes no new file, would not let it be removed again, has
//   no room or no free backup name, or the copy cannot be made as open as the file and no
//   more), in the saver's cache folder for the saver alone where the system has one, or in
//   memory up to kInMemoryCopyBytes. The copy is put back when the writing fails, left where it
//   is after a crash, and removed after success. The file ends cut to the length of its new
//   content. A copy takes its name only once it is complete, with its access and its time, so
//   a copy never holds less than a whole earlier content.
// - What a save that did not finish left of the earlier content ("NAME~" found beside the file
//   where a copy was to go, or this file's own copy in the cache folder) is named once the save
//   is done, in a SavedWithNotice.
// - A write past the file-size limit fails like any other (I/O error 27), whatever the
//   process does with SIGXFSZ.
// - A failure that leaves an existing file as it was says so, the system's text first ("...;
//   the file was left unchanged", also where the file could not even be opened to be written;
//   "...; its earlier content was put back"); where no copy could be kept for want of room
//   (a full disk, a file-size limit), that failure's text comes first. An exception of the
//   content writer passes through as it is, after the earlier content has been put back.
// Failures are thrown as NumbrelError with the file failure texts.
void SaveFileSafely(const QString& path, const ContentWriter& writeContent,
                    const SaveOptions& options = {});

} // namespace numbrel
