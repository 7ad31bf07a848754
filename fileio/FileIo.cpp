/*
 * Builds bounded copying and reading on ReadSome, WriteAll and CopyBySystem, handing the first
 * error straight up.
 */
#include "FileIo.h"

#include <algorithm>

namespace numbrel {

namespace {

int copyThroughBuffer(int from, int to, long long count, std::vector<char>& buffer,
                      long long& done) {
    if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
    while (count != 0) {
        const std::size_t want =
            count < 0
                ? buffer.size()
                : static_cast<std::size_t>(std::min(count, static_cast<long long>(buffer.size())));
        std::size_t got = 0;
        if (const int error = ReadSome(from, buffer.data(), want, got)) return error;
        // Data that ends before `count` is no error; the caller sees it from the count copied.
        if (got == 0) return 0;
        if (const int error = WriteAll(to, buffer.data(), got)) return error;
        done += static_cast<long long>(got);
        // A negative count is never reduced, so such a copy ends only at the end of the data.
        if (count > 0) count -= static_cast<long long>(got);
    }
    return 0;
}

} // namespace

int CopyBytes(int from, int to, long long count, std::vector<char>& buffer, long long* copied) {
    long long done = 0;
    int error = CopyBySystem(from, to, count, done);
    // CopyBySystem has lowered `count` to what is left, and both positions have moved along: of 5
    // MiB with 2 copied, 3 go through the buffer.
    if (error == 0 && count != 0) error = copyThroughBuffer(from, to, count, buffer, done);
    if (copied) *copied = done;
    return error;
}

int ReadUpTo(int fd, std::vector<char>& data, std::size_t most, bool& tooLarge) {
    tooLarge = false;
    data.clear();
    std::size_t held = 0;
    for (;;) {
        // Up to one byte more than the limit, to see a file that is too large.
        if (held == data.size()) {
            if (held > most) {
                tooLarge = true;
                return 0;
            }
            // With `most` 100000 the sizes are 65536, then 100001. A file of exactly 100000 bytes
            // leaves one byte free and ends normally; one more byte fills it and sets `tooLarge`.
            data.resize(std::min(held * 2 + 65536, most + 1));
        }
        std::size_t got = 0;
        if (const int error = ReadSome(fd, data.data() + held, data.size() - held, got))
            return error;
        if (got == 0) break;
        held += got;
    }
    data.resize(held);
    return 0;
}

} // namespace numbrel
