/*
 * Keeps a file's earlier content while the file is rewritten in place, and can write it back. A
 * take fills either a copy file or memory, and records the length in size_ and the place in kind_,
 * which putBack(), remove() and path() then go by. Both file takes run through takeInto() and
 * differ in folder and access. The givenUp_ flag decides whether the destructor removes the copy.
 */
#include "EarlierCopy.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "FileLocation.h"

#include <algorithm>

namespace numbrel {

namespace {

constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;
constexpr int kMostNumberedNames = 100;

// The backup names of a file: "NAME~", then "NAME.~1~", "NAME.~2~", ...
QString copyEnding(int number) {
    return number == 0 ? QStringLiteral("~") : QStringLiteral(".~%1~").arg(number);
}

} // namespace

EarlierCopy::~EarlierCopy() {
    if (!givenUp_) remove();
}

int EarlierCopy::takeInto(const FileLocation& at, NewFile::Access access, int reader,
                          const FileAttributes& attributes, bool beside) {
    buffer_.resize(kCopyBlockBytes); // here, so that putting back allocates nothing
    file_.emplace();
    long long copied = 0;
    int error = file_->create(at, access, &attributes);
    if (error == 0) error = CopyBytes(reader, file_->get(), -1, buffer_, &copied);
    // The times follow the content, since writing would change the modification time again; the
    // flush precedes the naming, so a backup name never stands for unwritten data.
    if (error == 0) error = file_->giveTimes(attributes);
    if (error == 0) error = Flush(file_->get());
    if (error == 0) error = publishUnderBackupName(at, beside);
    if (error != 0) {
        file_.reset(); // and with it the unfinished copy
        return error;
    }
    size_ = copied;
    kind_ = Kind::File;
    return 0;
}

int EarlierCopy::publishUnderBackupName(const FileLocation& at, bool beside) {
    int error = 0;
    // Only a taken name leads to the next number, up to "NAME.~99~"; success or another failure
    // ends the search.
    for (int number = 0; number < kMostNumberedNames; ++number) {
        FileLocation name;
        WithEnding(at, copyEnding(number), name);
        error = file_->publishNew(name);
        if (KindOfFailure(error) != FileFailure::NameTaken) return error;
        if (number == 0 && beside && foundBeside_.isEmpty()) foundBeside_ = ShownPath(name);
    }
    return error; // every backup name is taken
}

int EarlierCopy::takeBeside(const FileLocation& at, int reader, const FileAttributes& attributes) {
    return takeInto(at, NewFile::Access::SameAs, reader, attributes, true);
}

int EarlierCopy::takeInCache(const FileLocation& at, int reader, const FileAttributes& attributes) {
    FileLocation cache;
    if (const int error = LocateInCache(at, cache)) return error;
    return takeInto(cache, NewFile::Access::SaverOnly, reader, attributes, false);
}

int EarlierCopy::takeInMemory(int reader, bool& tooLarge) {
    buffer_.clear();
    memory_.clear();
    if (const int error = ReadUpTo(reader, memory_, kInMemoryCopyBytes, tooLarge)) return error;
    // The result is 0 here too, with kind_ unchanged, so the caller must check tooLarge before
    // counting on a copy.
    if (tooLarge) return 0;
    size_ = static_cast<long long>(memory_.size());
    kind_ = Kind::Memory;
    return 0;
}

int EarlierCopy::putBack(int target, long long touched) {
    if (kind_ == Kind::Nothing) {
        if (const int error = CutFile(target, 0)) return error;
        givenUp_ = false;
        return 0;
    }
    // With 10 bytes kept and 4 touched, 4 are rewritten; with 15 touched, 10 are rewritten and the
    // cut below drops the other 5.
    const long long rewrite = std::min(touched, size_);
    int error = Rewind(target);
    if (error == 0 && kind_ == Kind::Memory)
        error = WriteAll(target, memory_.data(), static_cast<std::size_t>(rewrite));
    else if (error == 0 && kind_ == Kind::File)
        error = Rewind(file_->get());
    if (error == 0 && kind_ == Kind::File)
        error = CopyBytes(file_->get(), target, rewrite, buffer_);
    if (error == 0) error = CutFile(target, size_);
    if (error == 0) error = Flush(target);
    // Cleared only after the flush succeeds, so a failed restore leaves the copy file in place.
    if (error == 0) givenUp_ = false;
    return error;
}

int EarlierCopy::remove() {
    if (kind_ != Kind::File) return 0;
    if (const int error = file_->remove()) return error;
    // A second call now does nothing, while a failed removal keeps Kind::File and can be tried
    // again.
    kind_ = Kind::None;
    return 0;
}

QString EarlierCopy::path() const {
    return kind_ == Kind::File ? file_->shownPath() : QString();
}

QString LeftInCache(const FileLocation& at) {
    return FoundInCache(at, copyEnding(0));
}

} // namespace numbrel
