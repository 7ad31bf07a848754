#include "FileAttributes_win.h"

#include "WindowsPaths_win.h"

#include <aclapi.h>

#include <memory>

namespace numbrel {

namespace {

// The attributes a replaced file keeps (the others are the system's own, or its kind).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int lastError() {
    return static_cast<int>(::GetLastError());
}

} // namespace

FileAttributes::FileAttributes() : native_(std::make_unique<Native>()) {}
FileAttributes::~FileAttributes() = default;

int DescribeFile(int fd, FileFacts& facts) {
    // The standard information alone: the whole of GetFileInformationByHandle also asks for the
    // volume's serial number, which is slow where the system asks its mount manager for it
    // (Wine), and Open and Save ask for these facts more than once.
    FILE_STANDARD_INFO info{};
    if (!::GetFileInformationByHandleEx(HandleOf(fd), FileStandardInfo, &info, sizeof info))
        return lastError();
    facts.regular = !info.Directory;
    facts.size = info.EndOfFile.QuadPart;
    facts.links = info.NumberOfLinks;
    return 0;
}

int ReadAttributes(int fd, FileAttributes& attributes) {
    FileAttributes::Native& native = attributes.native();
    native.infoKnown = ::GetFileInformationByHandle(HandleOf(fd), &native.info) != 0;
    if (!native.infoKnown) return lastError();
    constexpr SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetKernelObjectSecurity(HandleOf(fd), wanted, nullptr, 0, &size);
    native.descriptor.resize(size);
    if (size == 0 ||
        !::GetKernelObjectSecurity(HandleOf(fd), wanted, native.descriptor.data(), size, &size)) {
        native.descriptor.clear();
        return lastError();
    }
    return 0;
}

bool OwnerCanBeKept(const FileAttributes&) {
    // Whom a new file belongs to is seen once it is made (HasOwnerOf).
    return true;
}

bool HasOwnerOf(int fd, const FileAttributes::Native& earlier) {
    PSID earlierOwner = nullptr;
    BOOL defaulted = FALSE;
    if (earlier.descriptor.empty() ||
        !::GetSecurityDescriptorOwner(const_cast<char*>(earlier.descriptor.data()), &earlierOwner,
                                      &defaulted) ||
        !earlierOwner)
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool same =
        ::GetSecurityInfo(HandleOf(fd), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        ::EqualSid(owner, earlierOwner);
    if (descriptor) ::LocalFree(descriptor);
    return same;
}

void RestoreAfterWriting(int, const FileAttributes&) {
    // Writing takes nothing from a file on Windows.
}

int MakeAccessLike(const FileAttributes::Native& earlier, AccessLike& access) {
    if (earlier.descriptor.empty()) return ERROR_NOT_SUPPORTED;
    const PSECURITY_DESCRIPTOR from = const_cast<char*>(earlier.descriptor.data());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorDacl(from, &present, &list, &defaulted) ||
        !::GetSecurityDescriptorControl(from, &control, &revision) ||
        !::InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&access.descriptor, present, list, FALSE))
        return lastError();
    constexpr SECURITY_DESCRIPTOR_CONTROL kept = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
    if (!::SetSecurityDescriptorControl(&access.descriptor, kept, control & kept))
        return lastError();
    access.attributes = {sizeof access.attributes, &access.descriptor, FALSE};
    return 0;
}

// The attributes and the creation time, on the new file `fd` that takes the earlier one's
// place (NewFile_win.cpp).
int GiveBasicAttributes(int fd, const FileAttributes::Native& earlier) {
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = earlier.info.ftCreationTime.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(earlier.info.ftCreationTime.dwHighDateTime);
    basic.FileAttributes = earlier.info.dwFileAttributes & kKeptAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &basic, sizeof basic)
               ? 0
               : lastError();
}

} // namespace numbrel
