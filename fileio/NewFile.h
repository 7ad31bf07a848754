#pragma once

#include "FileHandle.h"

#include <QString>

#include <memory>

namespace numbrel {

class FileAttributes;
class FileLocation;

// A new file beside a file, complete only once it takes a name there: until then a crash
// leaves nothing behind. On Linux it has no name at all where the file system allows (and a
// hidden name of its own, ".NAME.<random>.tmp", removed again, elsewhere); on Windows it has a
// hidden name and is marked to be deleted when it is closed. Every step gives 0 or the error
// number; the destructor removes a file that was not published.
class NewFile {
public:
    // Who may open the new file:
    enum class Access {
        // As the system gives a new file in that folder (Linux: 0666 less the umask, with the
        // folder's default access list).
        AsNew,
        // To take the place of the file `earlier` is of: from its first byte no more open than
        // it (Linux: its owner and group, and the owner's permission bits of it alone; Windows:
        // its security descriptor); the rest once it is complete (giveAttributes). Refused, of
        // the kind FileFailure::Unsupported, where the file's attributes are not all known, or
        // where the new file would not have the earlier one's owner (Windows: a new file is
        // its creator's).
        Like,
        // A copy of it: exactly as open as the file, whoever could read it may read the copy and
        // no one else (Linux: its owner, group, permission bits and access list, no set-user-ID
        // bits; Windows: its access list, as the copy's own).
        SameAs,
        // The saver's alone: only the saver may open it.
        SaverOnly,
    };

    NewFile();
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file in the folder of `beside`, with the access `access` asks for (`earlier`:
    // the attributes of the file beside it, for Like and SameAs).
    int create(const FileLocation& beside, Access access, const FileAttributes* earlier = nullptr);
    int get() const { return fd_.get(); }

    // Once the content is written: gives the file the rest of `earlier`'s attributes (Like), and
    // checks that it has all of them; Unsupported where it cannot be made so.
    int giveAttributes(const FileAttributes& earlier);
    // Gives the file the time `earlier`'s content was last changed (a copy).
    int giveTimes(const FileAttributes& earlier);

    // Gives the complete file the name `at` (in its folder), only where that is free: of the
    // kind FileFailure::NameTaken, with the file kept unnamed, where something has it. On a
    // system whose own open does not follow a link that names nothing (Windows under Wine), such
    // a link is followed to the name it gives, which is created for the file.
    int publishNew(const FileLocation& at);
    // Gives the complete file the name `at` in place of the earlier file there, which is open as
    // `earlier`. On a system that cannot replace an open file (Windows) `earlier` is closed
    // first, and its lock with it: where the replacement then fails, `earlier` is no longer
    // valid.
    int publishOver(const FileLocation& at, FileHandle& earlier);

    // Removes the published file again (a copy that has done its work).
    int remove();
    // Closes the published file.
    int close() { return fd_.close(); }
    // Its name for messages, once published.
    QString shownPath() const;

    struct Native; // each system's own
private:
    FileHandle fd_;
    std::unique_ptr<Native> native_;
};

} // namespace numbrel
