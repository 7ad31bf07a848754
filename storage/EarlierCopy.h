#pragma once

#include "NewFile.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace numbrel {

class FileAttributes;
class FileLocation;

// Where the folder of a file to be written in place takes no copy of its earlier content and
// no cache folder can be had either, a file up to this size is copied into memory instead; a
// larger one is refused.
inline constexpr std::size_t kInMemoryCopyBytes = std::size_t{64} << 20;

// The earlier content of a file that is written again in place, kept until the new content is
// complete: so that it can be put back when the writing fails, and so that its owner finds it
// after a crash. It is kept in a file named as desktops name backups, "NAME~" (or "NAME.~1~",
// "NAME.~2~", ... where that name is taken), with the file's modification time, so that of
// several copies the one with the earliest time holds the content from before the first save
// that did not finish. The copy is made unnamed and takes its name only once it is complete,
// with its access and its time. Its name belongs to this file alone: cut to fit with a mark of
// the whole name where the name is too long for the ending, and in the cache folder, where
// files of many folders meet, with a mark of the file's path (CopyNames.h).
// Each take...() gives 0 or the error number, and a copy file that was begun is gone again when
// one fails.
//
// The copy file is removed when the object goes, unless the file's content was given up for
// the new one (givenUp()) and has not been put back since: then the copy is all there is.
class EarlierCopy {
public:
    EarlierCopy() = default;
    ~EarlierCopy();
    EarlierCopy(const EarlierCopy&) = delete;
    EarlierCopy& operator=(const EarlierCopy&) = delete;

    // An empty file, or a system file whose size reads as 0 (it makes its content up as it is
    // read): there is nothing to keep or put back.
    void takeNothing() { kind_ = Kind::Nothing; }
    // Beside the file `at`, in its folder, exactly as open as the file (`attributes`, its own):
    // of the kind FileFailure::Unsupported or Refused where the saver cannot make it so,
    // NameTaken where every backup name is taken.
    int takeBeside(const FileLocation& at, int reader, const FileAttributes& attributes);
    // In the saver's cache folder, the saver's alone (LocateInCache).
    int takeInCache(const FileLocation& at, int reader, const FileAttributes& attributes);
    // In memory; `tooLarge` for a file larger than kInMemoryCopyBytes.
    int takeInMemory(int reader, bool& tooLarge);

    // The file is about to lose its earlier content: from here on the copy is kept unless it
    // has been put back.
    void givenUp() { givenUp_ = true; }
    // Writes the kept content back into `target`: its first `touched` bytes (the part the new
    // content may have written over; every byte beyond was left alone), then cuts the file to
    // the earlier length, and flushes it. Never writes past what the new content reached, so
    // it works under a file-size limit lower than the file, and allocates nothing, so it also
    // works where memory has run out. 0 or the error number.
    int putBack(int target, long long touched);
    // Removes the copy file; 0 or the error number.
    int remove();

    // The copy file's path, for messages; empty for a copy in memory or none.
    QString path() const;
    // The path of a file that already had the first backup name beside the file ("NAME~",
    // left by an earlier save that did not finish, or by hand), or an empty text.
    QString foundBeside() const { return foundBeside_; }

private:
    enum class Kind { None, Nothing, File, Memory };
    int takeInto(const FileLocation& at, NewFile::Access access, int reader,
                 const FileAttributes& attributes, bool beside);
    int publishUnderBackupName(const FileLocation& at, bool beside);

    Kind kind_ = Kind::None;
    std::optional<NewFile> file_;
    std::vector<char> memory_;
    long long size_ = 0;       // of the kept content
    std::vector<char> buffer_; // for copying where the file system cannot copy by itself
    QString foundBeside_;
    bool givenUp_ = false;
};

// The copy of the earlier content of `at` that a save that did not finish left in the cache
// folder under its first backup name, for messages; or an empty text.
QString LeftInCache(const FileLocation& at);

} // namespace numbrel
