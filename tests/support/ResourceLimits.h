#pragma once

// Lowered resource limits, for making the system refuse what it would otherwise give: file
// size, open files, address space.

#include <QtGlobal>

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

// Files may grow to `bytes` and no further while the object lives, for root as for anyone.
// SIGXFSZ keeps the disposition the process has: a write past the limit ends a test process
// unless the code under test makes it an error, as the program's own storage code does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : limit_(RLIMIT_FSIZE, bytes) {}

    bool ok() const { return limit_.ok(); }

private:
    ResourceLimit limit_;
};

// The process's virtual memory size (VmSize) in bytes, or -1 when it cannot be read.
qint64 virtualSizeBytes();
