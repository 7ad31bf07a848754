// What Windows itself tells of a file and of another program's window, for
// tests/windows/installed_program.py, which runs this under Wine beside the program it tests:
//
//   window_probe version FILE      the file's version information, as Explorer reads it: one
//                                  line "NAME=VALUE" for each string of its first translation,
//                                  then "FixedFileVersion=A.B.C.D"
//   window_probe controls TITLE    the controls of the shown window whose title begins with
//                                  TITLE (a wizard's title changes with its page), one line each,
//                                  fields separated by tabs: class, id, left, top, width and
//                                  height on the screen, what it is ("bitmap", "checked",
//                                  "unchecked" or "-"), its text on one line
//   window_probe press TITLE ID TEXT
//                                  presses the button ID of that window, if it reads TEXT (so
//                                  that a wizard whose page changed meanwhile is left alone)
//
// Lines are UTF-8. It ends with 1, saying why on standard error, where there is no such file,
// window or button, and with 2 when called otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), bytes, nullptr,
                        nullptr);
    return out;
}

void print(const std::wstring& line) {
    const std::string bytes = utf8(line) + '\n';
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int fail(const std::wstring& why) {
    std::fputs((utf8(why) + '\n').c_str(), stderr);
    return 1;
}

int version(const wchar_t* file) {
    const DWORD size = GetFileVersionInfoSizeW(file, nullptr);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, info.data()))
        return fail(std::wstring(L"no version information in ") + file);
    struct Translation {
        WORD language, codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation))
        return fail(L"the version information has no translation");
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion",
                                L"LegalCopyright", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        if (VerQueryValueW(info.data(), (std::wstring(block) + name).c_str(),
                           reinterpret_cast<void**>(&value), &length) &&
            value)
            print(std::wstring(name) + L'=' + std::wstring(value, wcsnlen(value, length)));
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
        return fail(L"the version information has no fixed part");
    wchar_t numbers[64];
    swprintf(numbers, 64, L"FixedFileVersion=%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
    print(numbers);
    return 0;
}

HWND shownWindow(const wchar_t* title) {
    struct Search {
        const wchar_t* title;
        HWND found;
    } search{title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            wchar_t text[256];
            GetWindowTextW(window, text, 256);
            if (!IsWindowVisible(window) ||
                wcsncmp(text, search->title, wcslen(search->title)) != 0)
                return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring kind(HWND control, const std::wstring& className) {
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (className == L"Static" && (style & SS_TYPEMASK) == SS_BITMAP) return L"bitmap";
    const LONG type = style & BS_TYPEMASK;
    DWORD_PTR state = 0;
    if (className == L"Button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) &&
        SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state))
        return state == BST_CHECKED ? L"checked" : L"unchecked";
    return L"-";
}

int controls(const wchar_t* title) {
    HWND window = shownWindow(title);
    if (!window) return fail(std::wstring(L"no window titled ") + title);
    EnumChildWindows(
        window,
        [](HWND control, LPARAM) -> BOOL {
            if (!IsWindowVisible(control)) return TRUE;
            wchar_t className[64];
            GetClassNameW(control, className, 64);
            // Asked of the window's own thread, which may be busy for a while; a control that
            // does not answer in time shows no text and no state.
            wchar_t buffer[1024] = {};
            DWORD_PTR copied = 0;
            SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                                SMTO_ABORTIFHUNG, 2000, &copied);
            std::wstring text(buffer, std::size_t(copied));
            for (wchar_t& c : text)
                if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
            RECT rect;
            GetWindowRect(control, &rect);
            wchar_t place[96];
            swprintf(place, 96, L"%d\t%ld\t%ld\t%ld\t%ld", GetDlgCtrlID(control), rect.left,
                     rect.top, rect.right - rect.left, rect.bottom - rect.top);
            print(std::wstring(className) + L'\t' + place + L'\t' + kind(control, className) +
                  L'\t' + text);
            return TRUE;
        },
        0);
    return 0;
}

int press(const wchar_t* title, int id, const wchar_t* text) {
    HWND window = shownWindow(title);
    if (!window) return fail(std::wstring(L"no window titled ") + title);
    HWND button = GetDlgItem(window, id);
    wchar_t now[256] = {};
    if (button) GetWindowTextW(button, now, 256);
    if (!button || !IsWindowEnabled(button) || wcscmp(now, text) != 0)
        return fail(L"the window has no button " + std::to_wstring(id) + L" reading " + text +
                    L" to press");
    // Posted, not sent: the window may take its time over what the button starts.
    return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : fail(L"the button could not be pressed");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"version" && argc == 3) return version(argv[2]);
    if (verb == L"controls" && argc == 3) return controls(argv[2]);
    if (verb == L"press" && argc == 5) return press(argv[2], _wtoi(argv[3]), argv[4]);
    std::fputs("usage: window_probe version FILE | controls TITLE | press TITLE ID TEXT\n",
               stderr);
    return 2;
}
