#include "SafeFileWriter.h"

#include "EarlierCopy.h"
#include "FileAttributes.h"
#include "FileErrors.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "FileLock.h"
#include "NewFile.h"
#include "SaveFailures.h"

#include <initializer_list>

// The choice between the ways a file can be saved, for every system: each step below is one of
// the system's own (fileio/) and gives 0 or an error number, whose kind (FileFailure) decides
// what is tried next; the failure texts are made here and in SaveFailures.cpp.

namespace numbrel {

namespace {

bool isOf(int error, std::initializer_list<FileFailure> kinds) {
    const FileFailure kind = KindOfFailure(error);
    for (const FileFailure wanted : kinds)
        if (kind == wanted) return true;
    return false;
}

// Errors of creating a file that mean the folder will not take one like it here (a system
// folder answers that there is no such file).
bool folderRefuses(int error) {
    return isOf(error, {FileFailure::Missing, FileFailure::Refused, FileFailure::Unsupported});
}

// Errors of keeping a copy somewhere that mean the next place is to be tried: the place takes
// no file, not one of this size, no file open to exactly whoever may open the file, or has no
// free name.
bool copyGoesElsewhere(int error) {
    return isOf(error, {FileFailure::Missing, FileFailure::Refused, FileFailure::NoRoom,
                        FileFailure::NameTaken, FileFailure::Unsupported});
}

// Saves a file where there was none. False, with nothing changed, where another saver gave
// the name a file meanwhile: that one is then saved over as any existing file.
bool saveNewFile(const FileLocation& at, const ContentWriter& writeContent) {
    NewFile file;
    if (const int error = file.create(at, NewFile::Access::AsNew)) ThrowFileError(error);
    // Locked from the start, so that a saver that opens it as soon as it has its name waits
    // until it is complete.
    if (const int error = TryLockFile(file.get(), LockMode::Exclusive)) ThrowFileError(error);
    if (const int error = writeContent(file.get())) ThrowFileError(error);
    if (const int error = Flush(file.get())) ThrowFileError(error);
    if (const int error = file.publishNew(at)) {
        if (KindOfFailure(error) == FileFailure::NameTaken) return false;
        ThrowFileError(error);
    }
    // Looked for while the lock is held (see rewriteInPlace).
    const QString inCache = LeftInCache(at);
    if (const int error = file.close()) FailClosing(error);
    NoteCopiesFound({}, inCache);
    return true;
}

enum class Replaced {
    Yes,
    No,        // nothing changed: the file is to be written in place, still locked
    LockLetGo, // nothing changed, but the file's lock had to be let go for the replacement
};

// Replaces the earlier file, open and locked as `target`, by a new one with the same
// attributes.
Replaced replaceWhole(const FileLocation& at, FileHandle& target, const FileAttributes& attributes,
                      const ContentWriter& writeContent) {
    NewFile file;
    if (const int error = file.create(at, NewFile::Access::Like, &attributes)) {
        if (folderRefuses(error)) return Replaced::No;
        FailUnchanged(error);
    }
    if (const int error = TryLockFile(file.get(), LockMode::Exclusive)) FailUnchanged(error);
    if (const int error = writeContent(file.get())) FailUnchanged(error);
    if (file.giveAttributes(attributes) != 0) return Replaced::No;
    if (const int error = Flush(file.get())) FailUnchanged(error);
    if (const int error = file.publishOver(at, target)) {
        // A file that is a mount point of its own, one the folder will not let go, or (Windows)
        // one another program holds open.
        if (isOf(error, {FileFailure::Refused, FileFailure::Busy}))
            return target.valid() ? Replaced::No : Replaced::LockLetGo;
        FailUnchanged(error);
    }
    // Looked for while the new file's lock is held (see rewriteInPlace).
    const QString inCache = LeftInCache(at);
    if (const int error = file.close()) FailClosing(error);
    NoteCopiesFound({}, inCache);
    return Replaced::Yes;
}

// Keeps a copy of the earlier content of the file open as `target` in the first place that
// takes it: beside it, exactly as open as the file; else in the cache folder or in memory, the
// saver's alone.
void keepEarlierContent(const FileLocation& at, int target, const FileFacts& facts,
                        const FileAttributes& attributes, bool besideIt, EarlierCopy& copy) {
    if (facts.size == 0) {
        copy.takeNothing();
        return;
    }
    FileHandle reader;
    if (const int error = OpenLocatedForReading(at, reader)) {
        if (KindOfFailure(error) == FileFailure::Refused) FailSave(kCannotCopyText);
        FailUnchanged(error);
    }
    if (!SameFile(reader.get(), target)) FailSave(kCannotCopyText); // replaced meanwhile

    // The last place that had no room for the copy (a full disk, a file-size limit): why, where
    // memory cannot take the copy either.
    int noRoom = 0;
    const auto tried = [&](int error) {
        if (KindOfFailure(error) == FileFailure::NoRoom) noRoom = error;
        return error == 0;
    };
    if (besideIt) {
        const int error = copy.takeBeside(at, reader.get(), attributes);
        if (tried(error)) return;
        if (!copyGoesElsewhere(error)) FailUnchanged(error);
    }
    if (Rewind(reader.get()) == 0 && tried(copy.takeInCache(at, reader.get(), attributes))) return;
    if (const int error = Rewind(reader.get())) FailUnchanged(error);
    bool tooLarge = false;
    if (const int error = copy.takeInMemory(reader.get(), tooLarge)) FailUnchanged(error);
    if (tooLarge) FailTooLargeToCopy(noRoom);
}

// Writes the regular file `target` again in place, keeping a copy of its earlier content
// until the new content is complete. The new content is written over the earlier one and the
// file then cut to its length, so that a disk with no room and a file-size limit below the
// file's size stop only content that would not have fitted anyway.
void rewriteInPlace(const FileLocation& at, FileHandle& target, const FileFacts& facts,
                    const FileAttributes& attributes, bool besideIt,
                    const ContentWriter& writeContent) {
    EarlierCopy copy;
    keepEarlierContent(at, target.get(), facts, attributes, besideIt, copy);

    long long touched = 0;
    int error = WriteOverEarlier(copy, target.get(), writeContent, touched);
    if (error == 0) error = Flush(target.get());
    if (error != 0) {
        const int putBackError = copy.putBack(target.get(), touched);
        FailSave(AfterFailedWrite(copy, putBackError, FileErrorText(error)));
    }

    RestoreAfterWriting(target.get(), attributes);
    // The copy goes, and copies left by earlier saves are looked for, while the lock is still
    // held: a save waiting for this one must not find this one's copy and take it for one left
    // by a save that did not finish, nor this one take a copy the next one is making.
    const int removeError = copy.remove();
    const QString inCache = LeftInCache(at);
    const int closeError = target.close(); // and with it the lock
    if (closeError != 0) FailClosing(closeError);
    if (removeError != 0) FailCopyLeft(removeError, copy.path());
    NoteCopiesFound(copy.foundBeside(), inCache);
}

} // namespace

void SaveFileSafely(const QString& path, const ContentWriter& writeContent,
                    const SaveOptions& options) {
    const FileSizeLimitAsError sizeLimitIsAnError;
    const SaveWait wait(options.waitMilliseconds);
    // Written in place from the start once a replacement could not take the file's name after
    // its lock was let go (Windows, where another program holds the file open).
    bool inPlace = false;
    // Once more each time another saver put a file of its own under the name meanwhile.
    for (;;) {
        // Afresh each time: what the path names may have changed meanwhile.
        FileLocation at;
        if (const int error = LocateFile(path, at)) ThrowFileError(error);
        FileHandle target;
        if (const int error = OpenLocatedForWriting(at, target)) {
            if (KindOfFailure(error) == FileFailure::Missing && at.named()) {
                if (saveNewFile(at, writeContent)) return;
                if (wait.leftMilliseconds() == 0) FailSave(kBeingSavedText);
                continue;
            }
            // A file that may not be written now (its permissions, an inode flag, a read-only
            // mount, another program's lease or sharing) was not touched.
            if (NamesRegularFile(at)) FailUnchanged(error);
            ThrowFileError(error);
        }
        FileFacts facts;
        if (const int error = DescribeFile(target.get(), facts)) ThrowFileError(error);
        if (!facts.regular) {
            // A character device: there is nothing to replace or keep.
            if (const int error = writeContent(target.get())) ThrowFileError(error);
            if (const int error = target.close()) ThrowFileError(error);
            return;
        }
        if (const int error =
                LockFile(target.get(), LockMode::Exclusive, wait.leftMilliseconds())) {
            if (error == kLockHeld) FailSave(kBeingSavedText);
            if (error == kLockHeldByReaders) FailSave(kBeingReadText);
            FailUnchanged(error);
        }
        if (!StillNamedBy(at, target.get())) {
            if (wait.leftMilliseconds() == 0) FailSave(kBeingSavedText);
            continue;
        }
        // As the saver before left it.
        if (const int error = DescribeFile(target.get(), facts)) ThrowFileError(error);
        // A file whose attributes cannot all be read cannot be recreated exactly.
        FileAttributes attributes;
        const bool attributesRead = ReadAttributes(target.get(), attributes) == 0;
        const bool besideIt = at.named() && TakesFilesBack(at);
        if (!inPlace && besideIt && attributesRead && facts.links == 1 &&
            OwnerCanBeKept(attributes)) {
            const Replaced replaced = replaceWhole(at, target, attributes, writeContent);
            if (replaced == Replaced::Yes)
                return; // the earlier file, and its lock, go with `target`
            if (replaced == Replaced::LockLetGo) {
                inPlace = true;
                continue;
            }
        }
        rewriteInPlace(at, target, facts, attributes, besideIt, writeContent);
        return;
    }
}

} // namespace numbrel
