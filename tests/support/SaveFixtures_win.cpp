#include "SaveFixtures.h"

#include "WindowsPaths_win.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace save_test {

namespace {

// The path as the program's own Windows steps take it: longer than MAX_PATH too.
std::wstring wide(const QString& path) {
    std::wstring form;
    return numbrel::WidePath(path, form) == 0 ? form
                                              : QDir::toNativeSeparators(path).toStdWString();
}

// The Unix path Wine gives a Windows path, or an empty text on Windows itself.
QString unixPath(const QString& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* const name = toUnix(wide(path).c_str());
    if (!name) return {};
    const QString found = QString::fromLocal8Bit(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return found;
}

// Runs a command of the host system's shell that Wine runs on; its exit status, or -1. Wine
// starts a host program without a handle to wait on, so the command leaves its status in a file
// of its own, which is waited for.
int onHost(const QString& command) {
    QTemporaryDir dir;
    const QString status = dir.filePath(QStringLiteral("status"));
    const QString line =
        QStringLiteral("/bin/sh -c \"%1; echo $? >'%2.part' && mv '%2.part' '%2'\"")
            .arg(command, unixPath(status));
    std::wstring commandLine = line.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!dir.isValid() || !::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                            nullptr, nullptr, &startup, &process))
        return -1;
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);
    QFile done(status);
    for (QElapsedTimer waited; !done.exists(); QThread::msleep(10)) {
        if (!waited.isValid()) waited.start();
        if (waited.elapsed() > 60000) return -1;
    }
    return done.open(QIODevice::ReadOnly) ? done.readAll().trimmed().toInt() : -1;
}

} // namespace

bool makeHardLink(const QString& existing, const QString& name) {
    return ::CreateHardLinkW(wide(name).c_str(), wide(existing).c_str(), nullptr);
}

bool makeSymbolicLink(const QString& link, const QString& target) {
    const QString unixLink = unixPath(link);
    if (!unixLink.isEmpty())
        return onHost(QStringLiteral("ln -s '%1' '%2'").arg(target, unixLink)) == 0;
    // The target as it is given: relative to the link's folder.
    return ::CreateSymbolicLinkW(wide(link).c_str(),
                                 QDir::toNativeSeparators(target).toStdWString().c_str(),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
}

QString accessOf(const QString& path) {
    // Opened as the most accommodating program would, sharing everything: a file that even such
    // a program cannot open (one marked to be deleted) is open to no one.
    const HANDLE file = ::CreateFileW(wide(path).c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return QStringLiteral("<missing>");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    constexpr SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const bool read = ::GetSecurityInfo(file, SE_FILE_OBJECT, wanted, nullptr, nullptr, nullptr,
                                        nullptr, &descriptor) == ERROR_SUCCESS;
    ::CloseHandle(file);
    if (!read) return QStringLiteral("<unknown>");
    LPWSTR text = nullptr;
    const bool converted = ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, wanted, &text, nullptr);
    const QString form = converted ? QString::fromWCharArray(text) : QStringLiteral("<unknown>");
    if (text) ::LocalFree(text);
    ::LocalFree(descriptor);
    return form;
}

bool makePrivate(const QString& path) {
    // Wine gives a file the permission bits of the access list it is given, but not of this one
    // (others keep reading it): there the host system's own command does it.
    const QString unixName = unixPath(path);
    if (!unixName.isEmpty()) return onHost(QStringLiteral("chmod 600 '%1'").arg(unixName)) == 0;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(owner);
    PACL list = nullptr;
    bool made = ::SetEntriesInAclW(1, &entry, nullptr, &list) == ERROR_SUCCESS;
    std::wstring name = wide(path);
    made = made &&
           ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
    if (list) ::LocalFree(list);
    ::LocalFree(descriptor);
    return made;
}

quint64 identityOf(const QString& path) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return known ? (quint64{info.nFileIndexHigh} << 32) | info.nFileIndexLow : 0;
}

bool markFile(const QString& path) {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           ::SetFileAttributesW(wide(path).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

bool isMarked(const QString& path) {
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

} // namespace save_test
