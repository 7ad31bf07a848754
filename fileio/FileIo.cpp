#include "FileIo.h"

#include <algorithm>

namespace numbrel {

int CopyThroughBuffer(int from, int to, long long count, std::vector<char>& buffer,
                      long long& done) {
    if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
    while (count != 0) {
        const std::size_t want =
            count < 0
                ? buffer.size()
                : static_cast<std::size_t>(std::min(count, static_cast<long long>(buffer.size())));
        std::size_t got = 0;
        if (const int error = ReadSome(from, buffer.data(), want, got)) return error;
        if (got == 0) return 0;
        if (const int error = WriteAll(to, buffer.data(), got)) return error;
        done += static_cast<long long>(got);
        if (count > 0) count -= static_cast<long long>(got);
    }
    return 0;
}

} // namespace numbrel
