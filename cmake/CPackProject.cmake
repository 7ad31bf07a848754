# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).

# The Windows zip holds the program folder itself.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

# The package's time is the last commit's, unless SOURCE_DATE_EPOCH says otherwise. cpack's
# archives take it from the environment, and so do the programs cpack runs (strip, which
# writes it into each PE header).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_program(NUMBREL_GIT git)
    set(numbrel_epoch "")
    if(NUMBREL_GIT)
        execute_process(COMMAND ${NUMBREL_GIT} -C ${CPACK_NUMBREL_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE numbrel_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
    endif()
    if(numbrel_epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} ${numbrel_epoch})
    else()
        message(WARNING "${CPACK_NUMBREL_SOURCE_DIR} is not a git checkout, and SOURCE_DATE_EPOCH "
                        "is not set: the package takes the time of its making, and another "
                        "build of the same source will not be the same")
    endif()
endif()
