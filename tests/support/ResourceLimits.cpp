/*
 * Lowers a soft limit and restores the saved pair on destruction, if the lowering worked; also
 * reads the process's size from /proc.
 */
#include "ResourceLimits.h"

#include <QFile>

ResourceLimit::ResourceLimit(int resource, rlim_t soft) : resource_(resource) {
    if (::getrlimit(resource_, &saved_) != 0) return;
    rlimit limited = saved_;
    limited.rlim_cur = soft;
    ok_ = ::setrlimit(resource_, &limited) == 0;
}

ResourceLimit::~ResourceLimit() {
    if (ok_) ::setrlimit(resource_, &saved_);
}

qint64 virtualSizeBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The figure is in kB: "VmSize: 2048 kB" gives 2048 << 10 = 2097152 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ')[0].toLongLong() << 10;
    return -1;
}
