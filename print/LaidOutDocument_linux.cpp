#include "LaidOutDocument.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "NumbrelError.h"

#include <QDir>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace numbrel {

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// A larger pipe lets the engine write on while the copier catches up.
constexpr int kPipeBytes = 1024 * 1024;
// Every PDF document ends with this marker, at most followed by an end of line.
constexpr char kEndMarker[] = "%%EOF";
constexpr qsizetype kEndBytes = 16;

QString incomplete(const QString& why) {
    return QStringLiteral("The print job's document is incomplete: %1").arg(why);
}

} // namespace

LaidOutDocument::LaidOutDocument() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ThrowFileError(errno);
    copierEnd_ = FileHandle(ends[0]);
    engineEnd_ = FileHandle(ends[1]);
    stop_ = FileHandle(::eventfd(0, EFD_CLOEXEC));
    if (!stop_.valid()) ThrowFileError(errno);
    ::fcntl(copierEnd_.get(), F_SETPIPE_SZ, kPipeBytes); // a smaller pipe works too
    copier_ = std::thread([this] { copy(); });
}

LaidOutDocument::~LaidOutDocument() {
    stopCopying();
}

QString LaidOutDocument::path() const {
    // The engine opens a pipe of its own on the same pipe through this name.
    return QStringLiteral("/proc/self/fd/%1").arg(engineEnd_.get());
}

void LaidOutDocument::stopCopying() {
    if (!copier_.joinable()) return;
    engineEnd_.reset();
    const std::uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) != sizeof one) {
        // Cannot fail on an eventfd that is far from full; the copier still ends when the
        // engine's end closes, which it has.
    }
    copier_.join();
}

void LaidOutDocument::copy() {
    const FileSizeLimitAsError sizeLimitIsAnError; // "I/O error 27" past a file-size limit
    std::array<char, kBlockBytes> block;
    pollfd waits[2] = {{copierEnd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (bool stopping = false;;) {
        if (!stopping) {
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
                failure_ = errno;
                return;
            }
            stopping = waits[1].revents != 0;
        }
        // Takes all there is. Once the engine is done, all it wrote is in the pipe already,
        // so an empty pipe is the end of the document even if some other copy of its end
        // were still open.
        for (;;) {
            std::size_t got = 0;
            const int error = ReadSome(copierEnd_.get(), block.data(), block.size(), got);
            if (error == EAGAIN) break;
            if (error != 0) {
                failure_ = error;
                return;
            }
            if (got == 0) return;
            take(block.data(), got);
        }
        if (stopping) return;
    }
}

void LaidOutDocument::take(const char* data, std::size_t size) {
    received_ += static_cast<qint64>(size);
    const qsizetype kept = std::min<qsizetype>(kEndBytes, static_cast<qsizetype>(size));
    end_.append(data + size - kept, kept);
    end_.remove(0, std::max<qsizetype>(0, end_.size() - kEndBytes));
    // After a failed write the rest is still read, and dropped, so that the engine never
    // waits on a full pipe.
    if (failure_ == 0) failure_ = WriteAll(file_.descriptor(), data, size);
}

void LaidOutDocument::finish() {
    stopCopying();
    if (failure_ != 0)
        throw NumbrelError(
            QStringLiteral("The print job could not be written to the temporary folder \"%1\": %2")
                .arg(QDir::toNativeSeparators(QDir::tempPath()), FileErrorText(failure_)));
    const qint64 size = file_.size();
    if (size != received_)
        throw NumbrelError(incomplete(QStringLiteral("the temporary file holds %1 of its %2 bytes")
                                          .arg(size)
                                          .arg(received_)));
    if (!end_.trimmed().endsWith(kEndMarker))
        throw NumbrelError(incomplete(QStringLiteral("it has no end")));
}

} // namespace numbrel
