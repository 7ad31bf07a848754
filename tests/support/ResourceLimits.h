#pragma once

// Lowered resource limits, for making the system refuse what it would otherwise give: file
// size, open files, address space.

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

// Lowers the soft limit of `resource` (RLIMIT_...) to `soft` for the life of the object.
class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t soft);
    ~ResourceLimit();
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;

    // Whether the limit is in force.
    bool ok() const { return ok_; }

private:
    int resource_;
    rlimit saved_{};
    bool ok_ = false;
};

// Files may grow to `bytes` and no further while the object lives: a write past that fails
// with EFBIG (SIGXFSZ, which would end the process, is ignored meanwhile), for root as for
// anyone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return limit_.ok(); }

private:
    void (*savedHandler_)(int);
    ResourceLimit limit_;
};

// The process's virtual memory size (VmSize) in bytes, or -1 when it cannot be read.
qint64 virtualSizeBytes();
