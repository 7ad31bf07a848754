# The Windows program folder and what is made of it: Numbrel.exe with, beside it, every DLL it
# loads that Windows does not have (Qt's and the compiler's runtime), Qt's Windows platform
# plugin and its native style in the subfolders Qt looks in, and the licence; then a 64-bit
# installer (cpack -G NSIS) and the same folder as a zip (cpack -G ZIP).

# Qt finds its plugins in subfolders beside the executable when there is no qt.conf.
set(numbrel_qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
set(numbrel_windows_plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll)
foreach(plugin ${numbrel_windows_plugins})
    if(NOT EXISTS ${numbrel_qt_plugins}/${plugin})
        message(FATAL_ERROR "The Windows program needs Qt's ${plugin}, which is not in "
                            "${numbrel_qt_plugins}")
    endif()
endforeach()

# The plugins, and the DLLs that the executable and the plugins import, and those these import
# in turn, from Qt's folder and the compiler's runtime folders (cmake/WindowsDlls.cmake reads
# the import tables at install time).
include(${PROJECT_SOURCE_DIR}/cmake/WindowsRuntime.cmake)
find_program(NUMBREL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
install(CODE "
    set(NUMBREL_OBJDUMP \"${NUMBREL_MINGW_OBJDUMP}\")
    set(NUMBREL_EXECUTABLE \"$<TARGET_FILE:Numbrel>\")
    set(NUMBREL_PLUGIN_DIR \"${numbrel_qt_plugins}\")
    set(NUMBREL_PLUGINS \"${numbrel_windows_plugins}\")
    set(NUMBREL_STRIP \"${CMAKE_STRIP}\")
    set(NUMBREL_DLL_DIRS \"${NUMBREL_WINDOWS_DLL_DIRS}\")
    set(NUMBREL_DLL_DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WindowsDlls.cmake\")
")

install(TARGETS Numbrel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_PACKAGE_NAME KelvaneNumbrel)
set(CPACK_PACKAGE_VENDOR "Kelvane Numbrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "lists every six-number combination of a lottery selection")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kelvane.example/numbrel")
set(CPACK_PACKAGE_FILE_NAME KelvaneNumbrel-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kelvane Numbrel")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Kelvane Numbrel")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The Start menu entry "Kelvane Numbrel" starts Numbrel.exe.
set(CPACK_PACKAGE_EXECUTABLES Numbrel "Kelvane Numbrel")

# A 64-bit installer (NSIS makes 32-bit ones unless told), into the 64-bit Program Files, for
# every user of the machine, drawn at the screen's own scale; the installer, the uninstaller
# and the entry in Apps and Features carry the program's icon. It keeps no file's time (NSIS
# would keep each one's, among them that of a page's settings that cpack writes as it makes
# the installer): the files it installs take the time of their installing. Its version
# information is the program's, as Explorer shows it in the file's properties, and so is the
# name at the foot of its pages; its page headers show their picture at the right. Its last
# page offers "Run Kelvane Numbrel", checked, which has Explorer start the program, so that it
# runs as the user who is logged on, not with the rights the installer was given.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
SetDateSave off
VIProductVersion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0
VIFileVersion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0
VIAddVersionKey ProductName \"Kelvane Numbrel\"
VIAddVersionKey ProductVersion \"${PROJECT_VERSION}\"
VIAddVersionKey FileVersion \"${PROJECT_VERSION}\"
VIAddVersionKey CompanyName \"${CPACK_PACKAGE_VENDOR}\"
VIAddVersionKey LegalCopyright \"${NUMBREL_COPYRIGHT}\"
VIAddVersionKey FileDescription \"Kelvane Numbrel Setup\"
BrandingText \"Kelvane Numbrel ${PROJECT_VERSION}\"
!define MUI_HEADERIMAGE_RIGHT
!include FileFunc.nsh
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram
Function RunProgram
    Exec '\"$WINDIR\\explorer.exe\" \"$INSTDIR\\Numbrel.exe\"'
FunctionEnd")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Kelvane Numbrel")
set(CPACK_NSIS_PACKAGE_NAME "Kelvane Numbrel")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME Numbrel.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/windows/numbrel.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/windows/numbrel.ico)
# The program's own art (resources/windows/, made by resources/tools/render-art.sh) at the side
# of the welcome and finish pages and at the right of every page's header.
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP
    ${PROJECT_SOURCE_DIR}/resources/windows/installer-welcome.bmp)
set(CPACK_NSIS_MUI_HEADERIMAGE ${PROJECT_SOURCE_DIR}/resources/windows/installer-header.bmp)
set(CPACK_NSIS_URL_INFO_ABOUT ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
# Apps and Features shows the size of the program folder, as measured once it is installed.
set(numbrel_uninstall_key
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "\${GetSize} '$INSTDIR' '/S=0K' $0 $1 $2
IntFmt $0 '0x%08X' $0
WriteRegDWORD SHCTX '${numbrel_uninstall_key}' 'EstimatedSize' '$0'")
# The uninstall leaves no registry key behind: the program's own under the vendor's, which
# CPack's uninstaller would remove only later, and the vendor's key, empty without it. (The
# Start menu folder is read from the uninstall entry, which goes last.)
set(numbrel_vendor_key "Software\\${CPACK_PACKAGE_VENDOR}")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "DeleteRegKey SHCTX '${numbrel_vendor_key}\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'
DeleteRegKey /ifempty SHCTX '${numbrel_vendor_key}'")
# The zip holds the program folder itself, which runs from wherever it is unpacked
# (cmake/CPackProject.cmake asks it of the zip alone: the installer installs the folder's
# content).
set(CPACK_GENERATOR NSIS ZIP)
# cpack gets every value as it stands here, backslashes and all.
set(CPACK_VERBATIM_VARIABLES ON)

include(CPack)
