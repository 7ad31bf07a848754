# The sanitizer, fuzz and Windows trees. scripts/test.sh builds the whole suite with the
# sanitizers, the fuzz targets, and the Windows build with its tests, each in a build tree of its
# own, and names those trees to this one; their runs are then tests of this tree, so one CTest
# run covers all and its summary counts them. Each tree is brought up to date first. They are
# labelled sanitizer, fuzz and windows, so the everyday run in this tree,
# `ctest -L "unit|integration"`, leaves them out.
set(NUMBREL_SANITIZER_TREE "" CACHE PATH "A build tree configured with NUMBREL_SANITIZE=ON")
set(NUMBREL_FUZZ_TREE "" CACHE PATH "A build tree configured with clang++ and NUMBREL_FUZZ=ON")
set(NUMBREL_WINDOWS_TREE "" CACHE PATH "A build tree configured by scripts/build-windows.sh")
cmake_host_system_information(RESULT numbrel_cores QUERY NUMBER_OF_LOGICAL_CORES)

# <label>_build brings <tree> up to date, and <label>_suite then runs all of its tests, both
# labelled <label>.
function(numbrel_tree_suite label tree)
    add_test(NAME ${label}_build COMMAND ${CMAKE_COMMAND} --build ${tree})
    add_test(NAME ${label}_suite
             COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${tree}
                     --output-on-failure --no-tests=error -j${numbrel_cores})
    set_tests_properties(${label}_build PROPERTIES
        FIXTURES_SETUP ${label}_tree TIMEOUT 3600 LABELS ${label})
    set_tests_properties(${label}_suite PROPERTIES
        FIXTURES_REQUIRED ${label}_tree PROCESSORS ${numbrel_cores} TIMEOUT 3600 LABELS ${label})
endfunction()

if(NUMBREL_SANITIZER_TREE)
    numbrel_tree_suite(sanitizer ${NUMBREL_SANITIZER_TREE})
    # Leak checking stays on (no report comes from Qt's or fontconfig's own allocations), and
    # uses of stack memory after return and static initialisation order are checked as well.
    set_tests_properties(sanitizer_suite PROPERTIES
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1;UBSAN_OPTIONS=print_stacktrace=1")
endif()

if(NUMBREL_FUZZ_TREE)
    # One test per fuzz target: every target has its seed corpus in fuzz/corpus/<target>/.
    # The fuzzer's whole output, with its execution count, is kept in <tree>/fuzz/findings/.
    file(GLOB numbrel_fuzzers RELATIVE ${PROJECT_SOURCE_DIR}/fuzz/corpus
         ${PROJECT_SOURCE_DIR}/fuzz/corpus/*)
    add_test(NAME fuzz_build COMMAND ${CMAKE_COMMAND} --build ${NUMBREL_FUZZ_TREE} --target fuzzers)
    set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_tree TIMEOUT 3600 LABELS fuzz)
    foreach(fuzzer ${numbrel_fuzzers})
        add_test(NAME ${fuzzer}
                 COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${NUMBREL_FUZZ_TREE} -R ^${fuzzer}$
                         --output-on-failure --no-tests=error)
        set_tests_properties(${fuzzer} PROPERTIES
            FIXTURES_REQUIRED fuzz_tree TIMEOUT 3600 LABELS fuzz)
    endforeach()
endif()

if(NUMBREL_WINDOWS_TREE)
    # Its tests run under Wine, in a Wine prefix of their own.
    numbrel_tree_suite(windows ${NUMBREL_WINDOWS_TREE})
    # Its installer and zip, made from the tree once it is built; then the installer
    # installed into a fresh Wine prefix, the installed program taken through the same steps
    # as this tree's own program, the uninstaller run, and the installer taken through its
    # pages under a window manager.
    set(numbrel_windows_packages ${NUMBREL_WINDOWS_TREE}/packages)
    add_test(NAME windows_installer
             COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS$<SEMICOLON>ZIP
                     --config ${NUMBREL_WINDOWS_TREE}/CPackConfig.cmake
                     -B ${numbrel_windows_packages})
    set_tests_properties(windows_installer PROPERTIES
        FIXTURES_REQUIRED windows_tree FIXTURES_SETUP windows_installer
        TIMEOUT 900 LABELS windows)
    add_test(NAME windows_installed_program
             COMMAND /usr/bin/python3
                     ${PROJECT_SOURCE_DIR}/tests/windows/installed_program.py
                     $<TARGET_FILE:Numbrel>
                     ${numbrel_windows_packages}/KelvaneNumbrel-${PROJECT_VERSION}-win64.exe
                     ${NUMBREL_WINDOWS_TREE}/window_probe.exe
                     ${CMAKE_BINARY_DIR}/Testing/installed-program)
    set_tests_properties(windows_installed_program PROPERTIES
        FIXTURES_REQUIRED windows_installer TIMEOUT 900 LABELS windows)
endif()
