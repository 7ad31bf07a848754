#include "SafeFileWriter.h"

#include "EarlierCopy.h"
#include "FileAttributes.h"
#include "FileErrors.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "NewFile.h"
#include "NumbrelError.h"

#include <QFile>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The choice between the ways a file can be saved. Each step below gives 0 or an error
// number; the failure texts are made here, and only here.

namespace numbrel {

namespace {

[[noreturn]] void fail(const QString& text) {
    throw NumbrelError(text);
}

const QString kCannotCopyText =
    QStringLiteral("The file cannot be read, so no copy of it could be kept while it is written "
                   "again; it was left unchanged");
const QString kTooLargeToCopyText =
    QStringLiteral("The file's folder takes no new files and the file is too large to keep a "
                   "copy of it in memory while it is written again; it was left unchanged");

// The file is complete and flushed, so a close that fails afterwards lost nothing of it.
[[noreturn]] void failClosing(int error) {
    fail(QStringLiteral("%1 on closing the file, after its new content had been written in full")
             .arg(FileErrorText(error)));
}

// Errors of creating a file that mean the folder will not take one here (a system folder
// answers ENOENT).
bool folderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
}

// Whether a file made in `folder` could be removed again: not in a folder that is append-only
// or immutable (chattr +a, +i). Where that cannot be read, the removal itself will tell.
bool takesFilesBack(int folder) {
    const FileHandle opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!opened.valid() || ::ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) != 0) return true;
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}

void saveNewFile(const FileLocation& at, const ContentWriter& writeContent) {
    NewFile file(at.folder.get(), at.name);
    if (const int error = file.create(0666)) ThrowFileError(error);
    if (const int error = writeContent(file.get())) ThrowFileError(error);
    if (::fsync(file.get()) != 0) ThrowFileError(errno);
    if (const int error = file.publish()) ThrowFileError(error);
    if (const int error = file.close()) failClosing(error);
}

// Replaces the earlier file by a new one with the same attributes. False, with nothing
// changed, where the new file cannot be made the same or cannot take the file's name.
bool replaceWhole(const FileLocation& at, const FileAttributes& attributes,
                  const ContentWriter& writeContent) {
    NewFile file(at.folder.get(), at.name);
    // Never more open than the earlier file while it is written.
    if (const int error = file.create(attributes.mode & 0600)) {
        if (folderRefuses(error)) return false;
        ThrowFileError(error);
    }
    if (GiveOwner(file.get(), attributes) != 0) return false;
    if (const int error = writeContent(file.get())) ThrowFileError(error);
    if (GiveAttributes(file.get(), attributes) != 0 || !HasAttributes(file.get(), attributes))
        return false;
    if (::fsync(file.get()) != 0) ThrowFileError(errno);
    if (const int error = file.publish()) {
        // A file that is a mount point of its own (EBUSY), or one the folder will not let go.
        if (error == EACCES || error == EPERM || error == EBUSY || error == EXDEV) return false;
        ThrowFileError(error);
    }
    if (const int error = file.close()) failClosing(error);
    return true;
}

// Keeps a copy of the earlier content of `target` in the first place that takes it.
void keepEarlierContent(const FileLocation& at, const struct stat& info,
                        const FileAttributes& attributes, bool besideIt, EarlierCopy& copy) {
    if (info.st_size == 0) {
        copy.takeNothing();
        return;
    }
    FileHandle reader;
    if (const int error = OpenLocated(at, O_RDONLY, reader)) {
        if (error == EACCES || error == EPERM) fail(kCannotCopyText);
        ThrowFileError(error);
    }
    struct stat readInfo {};
    if (::fstat(reader.get(), &readInfo) != 0 || readInfo.st_dev != info.st_dev ||
        readInfo.st_ino != info.st_ino)
        fail(kCannotCopyText); // replaced by another file meanwhile

    if (besideIt) {
        const int error = copy.takeBeside(at.folder.get(), at.name, reader.get(), attributes);
        if (error == 0) return;
        if (!folderRefuses(error)) ThrowFileError(error);
    }
    const QByteArray name = at.named() ? at.name : QByteArrayLiteral("unnamed");
    if (::lseek(reader.get(), 0, SEEK_SET) == 0 &&
        copy.takeInCache(name, reader.get(), attributes) == 0)
        return;
    if (::lseek(reader.get(), 0, SEEK_SET) != 0) ThrowFileError(errno);
    const int error = copy.takeInMemory(reader.get());
    if (error == EFBIG) fail(kTooLargeToCopyText);
    if (error != 0) ThrowFileError(error);
}

// What to say when writing the new content failed with `what`, once `putBackError` tells
// whether the earlier content was put back: where it was not, the text says where it is kept.
QString afterFailedWrite(EarlierCopy& copy, int putBackError, const QString& what) {
    if (putBackError == 0) {
        // Put back in full: the copy has done its work. One that cannot be removed is named.
        if (copy.remove() == 0) return what;
        return QStringLiteral("%1; a copy of the earlier content is left in %2")
            .arg(what, copy.path());
    }
    if (copy.path().isEmpty())
        return QStringLiteral("%1; the earlier content could not be put back").arg(what);
    return QStringLiteral("%1; the earlier content could not be put back and is kept in %2")
        .arg(what, copy.path());
}

// Writes the regular file `target` again in place, keeping a copy of its earlier content
// until the new content is complete.
void rewriteInPlace(const FileLocation& at, FileHandle& target, const struct stat& info,
                    const FileAttributes& attributes, bool besideIt,
                    const ContentWriter& writeContent) {
    // Content that could not be written back is no copy.
    const long long sizeLimit = FileSizeLimitBytes();
    if (sizeLimit >= 0 && info.st_size > sizeLimit) ThrowFileError(EFBIG);
    EarlierCopy copy;
    keepEarlierContent(at, info, attributes, besideIt, copy);

    copy.givenUp();
    int error = 0;
    if (::ftruncate(target.get(), 0) != 0 || ::lseek(target.get(), 0, SEEK_SET) < 0) error = errno;
    try {
        if (error == 0) error = writeContent(target.get());
    } catch (...) {
        // Put back before anything else, memory having perhaps run out.
        const int putBackError = copy.putBack(target.get());
        const std::exception_ptr failure = std::current_exception();
        const QString what = FailureMessage(failure);
        const QString text = afterFailedWrite(copy, putBackError, what);
        if (text == what) std::rethrow_exception(failure);
        fail(text);
    }
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    if (error != 0) {
        const int putBackError = copy.putBack(target.get());
        fail(afterFailedWrite(copy, putBackError, FileErrorText(error)));
    }

    RestoreAfterWriting(target.get(), attributes);
    const int closeError = target.close();
    const int removeError = copy.remove();
    if (closeError != 0) failClosing(closeError);
    if (removeError != 0)
        fail(QStringLiteral("The file was saved, but the copy of its earlier content could not "
                            "be removed (%1); it is left in %2")
                 .arg(FileErrorText(removeError), copy.path()));
}

} // namespace

void SaveFileSafely(const QString& path, const ContentWriter& writeContent) {
    const FileSizeLimitAsError sizeLimitIsAnError;
    const QByteArray fullPath = QFile::encodeName(path);
    if (fullPath.isEmpty()) fail(FileOpenErrorText(ENOENT, path));
    FileLocation at;
    if (const int error = LocateForSaving(fullPath, at)) ThrowFileError(error);

    // Opening for writing is the test that the file may be written.
    FileHandle target;
    if (const int error = OpenLocated(at, O_WRONLY, target)) {
        if (error != ENOENT || !at.named()) ThrowFileError(error);
        saveNewFile(at, writeContent);
        return;
    }
    struct stat info {};
    if (::fstat(target.get(), &info) != 0) ThrowFileError(errno);
    if (!S_ISREG(info.st_mode)) {
        // A character device: there is nothing to replace or keep.
        if (const int error = writeContent(target.get())) ThrowFileError(error);
        if (const int error = target.close()) ThrowFileError(error);
        return;
    }
    // A file whose attributes cannot all be read cannot be recreated exactly.
    FileAttributes attributes;
    const bool attributesRead = ReadAttributes(target.get(), attributes) == 0;
    const bool sideFiles = at.named() && takesFilesBack(at.folder.get());
    if (sideFiles && attributesRead && info.st_nlink == 1 && OwnerCanBeKept(info) &&
        replaceWhole(at, attributes, writeContent))
        return;
    rewriteInPlace(at, target, info, attributes, sideFiles, writeContent);
}

} // namespace numbrel
