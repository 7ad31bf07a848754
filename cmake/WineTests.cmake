# The Windows build's tests run under Wine, as CTest runs them through the toolchain's emulator,
# in a Wine prefix of the test run's own (made by the fixture wine_prefix, and removed with its
# server at the end). NUMBREL_WINE_TEST_ENVIRONMENT is what each test's ENVIRONMENT starts with.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The Windows tests run under Wine, which was not found: install it "
                        "(`bash scripts/install-deps.sh --windows`) or configure with "
                        "-DBUILD_TESTING=OFF.")
endif()

# In CTest's own folder of the tree, which whoever runs the tests can write to.
set(numbrel_wine_prefix ${CMAKE_BINARY_DIR}/Testing/wine-prefix)
set(numbrel_wine_script ${PROJECT_SOURCE_DIR}/tests/support/wine-prefix.sh)
add_test(NAME wine_prefix_start COMMAND bash ${numbrel_wine_script} start ${numbrel_wine_prefix})
add_test(NAME wine_prefix_stop COMMAND bash ${numbrel_wine_script} stop ${numbrel_wine_prefix})
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix)

# The DLLs the tests load come from Qt's folder and the compiler's runtime folders, which Wine
# searches when they are on WINEPATH (Windows paths: Wine's drive Z: is the root folder).
include(${PROJECT_SOURCE_DIR}/cmake/WindowsRuntime.cmake)
set(numbrel_dll_dirs ${NUMBREL_WINDOWS_DLL_DIRS})
set(numbrel_wine_path)
foreach(dir ${numbrel_dll_dirs})
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND numbrel_wine_path "${dir}")
endforeach()
# One list item for CTest, its semicolons kept.
string(REPLACE ";" "\\;" numbrel_wine_path "${numbrel_wine_path}")

# On Windows, Qt's offscreen platform takes its fonts from one folder, not from the system: the
# Liberation faces the layout is measured with (Debian's fonts-liberation2).
set(numbrel_wine_fonts /usr/share/fonts/truetype/liberation2)
if(NOT EXISTS ${numbrel_wine_fonts}/LiberationSans-Regular.ttf)
    message(FATAL_ERROR "The Windows tests need the Liberation fonts in ${numbrel_wine_fonts}: "
                        "`bash scripts/install-deps.sh --windows` installs them.")
endif()
string(REPLACE "/" "\\" numbrel_wine_fonts "Z:${numbrel_wine_fonts}")

# Qt's variables reach a program under Wine with WINE in front of their names. The second one
# keeps QtTest's output on stderr, where CTest reads it, and not on the debugger's channel.
set(NUMBREL_WINE_TEST_ENVIRONMENT
    "WINEPREFIX=${numbrel_wine_prefix}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "WINEPATH=${numbrel_wine_path}"
    "WINEQT_QPA_PLATFORM=offscreen"
    "WINEQT_QPA_FONTDIR=${numbrel_wine_fonts}"
    "WINEQT_FORCE_STDERR_LOGGING=1")
