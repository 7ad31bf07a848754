#pragma once

// Runs test steps as an ordinary user, so that the cases that depend on the user hold both
// when the suite runs as root and when it runs as anyone else: as root, the steps run in a
// child process that has dropped to the unprivileged uid and gid 65534; otherwise they run
// directly. The steps report what they saw as text, which the test then compares.

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace ordinary_user {

inline constexpr uid_t kUid = 65534;
inline constexpr gid_t kGid = 65534;
// Another user, and that user's group: neither the one the steps run as nor root (ids that
// name no one, for files root gives away).
inline constexpr uid_t kOtherUid = 64998;
inline constexpr gid_t kOtherGid = 64998;

inline bool runningAsRoot() {
    return ::geteuid() == 0;
}

// The uid the steps run under.
inline uid_t uid() {
    return runningAsRoot() ? kUid : ::geteuid();
}

// Runs `steps` as an ordinary user; as root the child also gets the supplementary `groups`.
// Gives the steps' text, or a note in angle brackets when the child could not report it.
QString run(const std::function<QString()>& steps, const std::vector<gid_t>& groups = {});

// Runs the test functions `functions` of this test program again, in a copy of it that drops
// to the ordinary user before it starts, with a home and temporary folder of its own and the
// print server left unset (a test starts its own, which then runs as that user). True when it
// ran them and every one passed; `output` is what it printed, after its failures when any failed.
bool rerunTests(const QStringList& functions, QString& output);

} // namespace ordinary_user
