#pragma once

// The failure texts of a Save, the same on every platform, and of an Open that meets a Save;
// and the wait for another Save of the same file.

#include "FileIo.h"
#include "NumbrelError.h"
#include "SafeFileWriter.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>

namespace numbrel {

// How long a Save may still wait for another one, from the moment this was made.
class SaveWait {
public:
    explicit SaveWait(int milliseconds)
        : deadline_(Clock::now() + std::chrono::milliseconds(milliseconds)) {}
    int leftMilliseconds() const {
        // Rounded up, so that the waits it is given add up to no less than the whole.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline_;
};

extern const QString kCannotCopyText;
extern const QString kBeingSavedText;
extern const QString kBeingReadText;
// An Open that waited for a Save of the file all the time it may wait.
extern const QString kOpenWhileSavedText;

// No copy of the earlier content could be kept on disk, and the file is too large to keep one
// in memory: `noRoom`, where not 0, is the error of a copy that found no room (a full disk, a
// file-size limit), whose text then comes first.
[[noreturn]] void FailTooLargeToCopy(int noRoom);

[[noreturn]] void FailSave(const QString& text);
// A failure before anything of the file was touched.
[[noreturn]] void FailUnchanged(int error);
// The file is complete and flushed, so a close that fails afterwards lost nothing of it.
[[noreturn]] void FailClosing(int error);

// What to say when writing the new content failed with `what`, once `putBackError` tells
// whether the earlier content was put back: where it was not, the text says where it is kept.
// An exception's text (`putBackNoted` false) is left as it is where nothing more is to be said,
// so that the exception itself can go on. `Copy` has remove() (0 or the error number) and
// path() (empty for a copy in memory or none).
template <typename Copy>
QString AfterFailedWrite(Copy& copy, int putBackError, const QString& what,
                         bool putBackNoted = true) {
    if (putBackError == 0) {
        // Put back in full: the copy has done its work. One that cannot be removed is named.
        if (copy.remove() == 0)
            return putBackNoted ? what + QStringLiteral("; its earlier content was put back")
                                : what;
        return QStringLiteral("%1; a copy of the earlier content is left in %2")
            .arg(what, copy.path());
    }
    if (copy.path().isEmpty())
        return QStringLiteral("%1; the earlier content could not be put back").arg(what);
    return QStringLiteral("%1; the earlier content could not be put back and is kept in %2")
        .arg(what, copy.path());
}

// In the handler of an exception of the content writer, once the earlier content was put back
// or not (`putBackError`): the exception goes on as it is where nothing more is to be said.
template <typename Copy> [[noreturn]] void FailAfterException(Copy& copy, int putBackError) {
    const std::exception_ptr failure = std::current_exception();
    const QString what = FailureMessage(failure);
    const QString text = AfterFailedWrite(copy, putBackError, what, false);
    if (text == what) std::rethrow_exception(failure);
    FailSave(text);
}

// How far the new content reached in `target`: every byte beyond is still the earlier one.
inline long long ReachedIn(int target) {
    const long long at = FilePosition(target);
    return at < 0 ? LLONG_MAX : at;
}

// Writes the new content over the earlier content of `target` from its start, `copy` holding
// the earlier one, and cuts the file to the new length. Where the writer throws, the earlier
// content is put back first. 0 or the error number of the step that failed; `touched` is how
// much of the earlier content is to be put back then.
template <typename Copy>
int WriteOverEarlier(Copy& copy, int target, const ContentWriter& writeContent,
                     long long& touched) {
    copy.givenUp();
    int error = Rewind(target);
    try {
        if (error == 0) error = writeContent(target);
    } catch (...) {
        // Put back before anything else, memory having perhaps run out.
        FailAfterException(copy, copy.putBack(target, ReachedIn(target)));
    }
    touched = ReachedIn(target);
    if (error == 0) {
        error = CutFile(target, touched);
        touched = LLONG_MAX; // cut: all of the earlier content is to be put back
    }
    return error;
}

// After a save in place: the copy of the earlier content could not be removed.
[[noreturn]] void FailCopyLeft(int removeError, const QString& copyPath);
// Once the file is saved: names, in a SavedWithNotice, what a save that did not finish left of
// the earlier content (empty texts where nothing): a copy already beside the file (`beside`,
// which may also have been put there by hand), and this file's own copy in the cache folder.
void NoteCopiesFound(const QString& beside, const QString& inCache);

} // namespace numbrel
