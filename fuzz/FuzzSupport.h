#pragma once

// Shared by the fuzz targets: a failed property aborts with a message (libFuzzer keeps the
// input as a crash artifact), a scratch folder in memory, and small reference readings of the
// selection text and the selection file written straight from their rules, to compare with.

#include "Selection.h"
#include "SelectionFileRules.h"
#include "WindowSeams.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz {

[[noreturn]] inline void propertyFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) ::fuzz::propertyFailed(#condition, __FILE__, __LINE__);                  \
    } while (0)

// A folder of its own for the files a target writes, in memory where the system has a tmpfs
// at /dev/shm, so a run costs no disk writes. Removed with what is in it at exit.
class ScratchDir {
public:
    static ScratchDir& instance() {
        static ScratchDir dir;
        return dir;
    }
    QString path(const char* name) const {
        return QString::fromLocal8Bit(root_) + QLatin1Char('/') + QLatin1String(name);
    }
    // Writes `bytes` as the whole content of the file `name`.
    QString write(const char* name, const std::uint8_t* bytes, std::size_t size) const {
        const QString file = path(name);
        std::FILE* out = std::fopen(file.toLocal8Bit().constData(), "wb");
        FUZZ_CHECK(out != nullptr);
        FUZZ_CHECK(size == 0 || std::fwrite(bytes, 1, size, out) == size);
        FUZZ_CHECK(std::fclose(out) == 0);
        return file;
    }

    ~ScratchDir() {
        const std::string command = "rm -rf '" + root_ + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }

private:
    ScratchDir() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/numbrel-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        root_ = pattern;
    }
    std::string root_;
};

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The answer a Yes/No box gets from two bits of script: Yes, No, or closed by its title bar.
inline numbrel::MessageAnswer answerFromBits(unsigned bits) {
    switch (bits & 3u) {
    case 1:
        return numbrel::MessageAnswer::No;
    case 2:
        return numbrel::MessageAnswer::None;
    default:
        return numbrel::MessageAnswer::Yes;
    }
}

// ---- The selection text, read by its rules ----

enum class ParseEnd { GoOn, Stop, ConversionFailure };

struct ExpectedParse {
    ParseEnd end = ParseEnd::GoOn;
    QStringList messages; // texts of the boxes, in order
    numbrel::SelectionNumbers numberList;
    bool fastChecked = false;
    int commaCount = 0;
};

// What a Start's parse of `lines` must do, from the rules of the selection text: the check
// pass, the limits and their questions, then the conversion pass.
ExpectedParse ExpectParse(const QStringList& lines, bool slowChecked,
                          std::deque<numbrel::MessageAnswer> answers,
                          const numbrel::SelectionNumbers& before);

// ---- The selection file, read by its rules (SelectionFileRules.h) ----

using ::ExpectedFile;
using ::ExpectFile;

} // namespace fuzz
