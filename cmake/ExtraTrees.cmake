# The sanitizer and fuzz trees. scripts/test.sh builds the whole suite with the sanitizers, and
# the fuzz targets, each in a build tree of its own, and names those trees to this one; their
# runs are then tests of this tree, so one CTest run covers all and its summary counts them.
# Each tree is brought up to date first. They are labelled sanitizer and fuzz, so the everyday
# run in this tree, `ctest -L "unit|integration"`, leaves them out.
set(NUMBREL_SANITIZER_TREE "" CACHE PATH "A build tree configured with NUMBREL_SANITIZE=ON")
set(NUMBREL_FUZZ_TREE "" CACHE PATH "A build tree configured with clang++ and NUMBREL_FUZZ=ON")
cmake_host_system_information(RESULT numbrel_cores QUERY NUMBER_OF_LOGICAL_CORES)

if(NUMBREL_SANITIZER_TREE)
    add_test(NAME sanitizer_build COMMAND ${CMAKE_COMMAND} --build ${NUMBREL_SANITIZER_TREE})
    add_test(NAME sanitizer_suite
             COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${NUMBREL_SANITIZER_TREE}
                     --output-on-failure --no-tests=error -j${numbrel_cores})
    set_tests_properties(sanitizer_build PROPERTIES
        FIXTURES_SETUP sanitizer_tree TIMEOUT 3600 LABELS sanitizer)
    # Leak checking stays on (no report comes from Qt's or fontconfig's own allocations), and
    # uses of stack memory after return and static initialisation order are checked as well.
    set_tests_properties(sanitizer_suite PROPERTIES
        FIXTURES_REQUIRED sanitizer_tree PROCESSORS ${numbrel_cores} TIMEOUT 3600 LABELS sanitizer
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
