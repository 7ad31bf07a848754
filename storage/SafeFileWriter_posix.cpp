#include "SafeFileWriter.h"

#include "EarlierCopy.h"
#include "FileAccess.h"
#include "FileAttributes.h"
#include "FileErrors.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "FileLock.h"
#include "NewFile.h"
#include "NumbrelError.h"
#include "SaveFailures.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The choice between the ways a file can be saved. Each step below gives 0 or an error
// number; the failure texts are made here and in SaveFailures.cpp.

namespace numbrel {

namespace {

// Errors of creating a file that mean the folder will not take one here (a system folder
// answers ENOENT).
bool folderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
}

// Errors of keeping a copy somewhere that mean the next place is to be tried: the place takes
// no file, not one of this size, no file open to exactly whoever may open the file (EPERM;
// ENOTSUP where it keeps no access lists), or has no free name (EEXIST).
bool copyGoesElsewhere(int error) {
    return folderRefuses(error) || error == ENOSPC || error == EDQUOT || error == EFBIG ||
           error == EEXIST || error == ENOTSUP;
}

// Whether a file made in `folder` could be removed again: not in a folder that is append-only
// or immutable (chattr +a, +i). Where that cannot be read, the removal itself will tell.
bool takesFilesBack(int folder) {
    const FileHandle opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!opened.valid() || ::ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) != 0) return true;
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}

// Saves a file where there was none. False, with nothing changed, where another saver gave
// the name a file meanwhile: that one is then saved over as any existing file.
bool saveNewFile(const FileLocation& at, const ContentWriter& writeContent) {
    NewFile file(at.folder.get(), at.name);
    if (const int error = file.create(0666)) ThrowFileError(error);
    if (const int error = writeContent(file.get())) ThrowFileError(error);
    if (::fsync(file.get()) != 0) ThrowFileError(errno);
    if (const int error = file.publishNew()) {
        if (error == EEXIST) return false;
        ThrowFileError(error);
    }
    if (const int error = file.close()) FailClosing(error);
    return true;
}

// Replaces the earlier file by a new one with the same attributes. False, with nothing
// changed, where the new file cannot be made the same or cannot take the file's name.
bool replaceWhole(const FileLocation& at, const FileAttributes& attributes,
                  const ContentWriter& writeContent) {
    NewFile file(at.folder.get(), at.name);
    // Never more open than the earlier file while it is written.
    if (const int error = file.create(attributes.mode & 0600)) {
        if (folderRefuses(error)) return false;
        FailUnchanged(error);
    }
    if (GiveOwner(file.get(), attributes) != 0) return false;
    if (const int error = writeContent(file.get())) FailUnchanged(error);
    if (GiveAttributes(file.get(), attributes) != 0 || !HasAttributes(file.get(), attributes))
        return false;
    if (::fsync(file.get()) != 0) FailUnchanged(errno);
    if (const int error = file.publish()) {
        // A file that is a mount point of its own (EBUSY), or one the folder will not let go.
        if (error == EACCES || error == EPERM || error == EBUSY || error == EXDEV) return false;
        FailUnchanged(error);
    }
    if (const int error = file.close()) FailClosing(error);
    return true;
}

// Keeps a copy of the earlier content of `target` in the first place that takes it: beside
// it, open to exactly whoever may open the file; else in the cache folder or in memory, the
// saver's alone.
void keepEarlierContent(const FileLocation& at, const struct stat& info, bool besideIt,
                        EarlierCopy& copy) {
    if (info.st_size == 0) {
        copy.takeNothing();
        return;
    }
    FileHandle reader;
    if (const int error = OpenLocated(at, O_RDONLY, reader)) {
        if (error == EACCES || error == EPERM) FailSave(kCannotCopyText);
        FailUnchanged(error);
    }
    struct stat readInfo {};
    if (::fstat(reader.get(), &readInfo) != 0 || readInfo.st_dev != info.st_dev ||
        readInfo.st_ino != info.st_ino)
        FailSave(kCannotCopyText); // replaced by another file meanwhile

    EarlierCopy::Access access{info.st_uid, info.st_gid, info.st_mode & 0777, {}};
    // A list that cannot be read cannot be given to the copy: not beside the file, then.
    if (besideIt && ReadAccessList(reader.get(), access.accessList) == 0) {
        const int error = copy.takeBeside(at.folder.get(), at.name, reader.get(), info, access);
        if (error == 0) return;
        if (!copyGoesElsewhere(error)) FailUnchanged(error);
    }
    const QByteArray name = at.named() ? at.name : QByteArrayLiteral("unnamed");
    if (::lseek(reader.get(), 0, SEEK_SET) == 0 && copy.takeInCache(name, reader.get(), info) == 0)
        return;
    if (::lseek(reader.get(), 0, SEEK_SET) != 0) FailUnchanged(errno);
    const int error = copy.takeInMemory(reader.get());
    if (error == EFBIG) FailSave(kTooLargeToCopyText);
    if (error != 0) FailUnchanged(error);
}

// Writes the regular file `target` again in place, keeping a copy of its earlier content
// until the new content is complete. The new content is written over the earlier one and the
// file then cut to its length, so that a disk with no room and a file-size limit below the
// file's size stop only content that would not have fitted anyway.
void rewriteInPlace(const FileLocation& at, FileHandle& target, const struct stat& info,
                    const FileAttributes& attributes, bool besideIt,
                    const ContentWriter& writeContent) {
    EarlierCopy copy;
    keepEarlierContent(at, info, besideIt, copy);

    long long touched = 0;
    int error = WriteOverEarlier(copy, target.get(), writeContent, touched);
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    if (error != 0) {
        const int putBackError = copy.putBack(target.get(), touched);
        FailSave(AfterFailedWrite(copy, putBackError, FileErrorText(error)));
    }

    RestoreAfterWriting(target.get(), attributes);
    const int closeError = target.close(); // and with it the lock
    const int removeError = copy.remove();
    if (closeError != 0) FailClosing(closeError);
    if (removeError != 0) FailCopyLeft(removeError, copy.path());
    if (!copy.foundBeside().isEmpty()) FailFoundBeside(copy.foundBeside());
}

// Saves over the regular file `target`, which this saver has locked.
void saveOver(const FileLocation& at, FileHandle& target, const struct stat& info,
              const ContentWriter& writeContent) {
    // A file whose attributes cannot all be read cannot be recreated exactly.
    FileAttributes attributes;
    const bool attributesRead = ReadAttributes(target.get(), attributes) == 0;
    const bool sideFiles = at.named() && takesFilesBack(at.folder.get());
    if (sideFiles && attributesRead && info.st_nlink == 1 && OwnerCanBeKept(info) &&
        replaceWhole(at, attributes, writeContent))
        return; // the earlier file, and with it the lock, goes as `target` is closed
    rewriteInPlace(at, target, info, attributes, sideFiles, writeContent);
}

} // namespace

void SaveFileSafely(const QString& path, const ContentWriter& writeContent) {
    const FileSizeLimitAsError sizeLimitIsAnError;
    const QByteArray fullPath = QFile::encodeName(path);
    if (fullPath.isEmpty()) FailSave(FileOpenErrorText(ENOENT, path));
    FileLocation at;
    if (const int error = LocateForSaving(fullPath, at)) ThrowFileError(error);

    const SaveWait wait;
    // Once more each time another saver put a file of its own under the name meanwhile.
    for (;;) {
        // Opening for writing is the test that the file may be written.
        FileHandle target;
        if (const int error = OpenLocated(at, O_WRONLY, target)) {
            if (error != ENOENT || !at.named()) ThrowFileError(error);
            if (saveNewFile(at, writeContent)) return;
            if (wait.leftMilliseconds() == 0) FailSave(kBeingSavedText);
            continue;
        }
        struct stat info {};
        if (::fstat(target.get(), &info) != 0) ThrowFileError(errno);
        if (!S_ISREG(info.st_mode)) {
            // A character device: there is nothing to replace or keep.
            if (const int error = writeContent(target.get())) ThrowFileError(error);
            if (const int error = target.close()) ThrowFileError(error);
            return;
        }
        if (const int error = LockForSaving(target.get(), wait.leftMilliseconds())) {
            if (error == kLockHeld) FailSave(kBeingSavedText);
            FailUnchanged(error);
        }
        if (at.named() && !StillNamedBy(at.folder.get(), at.name.constData(), target.get())) {
            if (wait.leftMilliseconds() == 0) FailSave(kBeingSavedText);
            continue;
        }
        // As the saver before left it.
        if (::fstat(target.get(), &info) != 0) ThrowFileError(errno);
        saveOver(at, target, info, writeContent);
        return;
    }
}

} // namespace numbrel
