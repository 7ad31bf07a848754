#pragma once

// Test steps in a child process of their own: for steps that change what the process is (its
// user, its mounts) or that may die, so that the test itself goes on unchanged.

#include <QString>

#include <array>
#include <functional>

namespace child_process {

// Runs `steps` in a forked child and gives the text they return, or a note in angle brackets
// when they threw or the child could not report (it ended abnormally). The child ends without
// exit handlers: they belong to the test.
QString report(const std::function<QString()>& steps);

// A mount namespace of the process's own, whose mounts nobody else sees and which go with it:
// entered directly where the process may (root), else inside a user namespace that maps only
// the process's user and group to themselves, so that files stay theirs. Made in the parent;
// enter() makes system calls only, on what the constructor prepared, so it may also run
// between fork and exec.
class PrivateMounts {
public:
    PrivateMounts();
    // nullptr once entered, or what could not be done.
    const char* enter() const noexcept;

private:
    std::array<char, 64> uidMap_{};
    std::array<char, 64> gidMap_{};
};

} // namespace child_process
