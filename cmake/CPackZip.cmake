# Run by cpack after it has made each package (CPACK_POST_BUILD_SCRIPTS). cpack's zip keeps
# the owner's user and group ids with each entry and each file's time in the local time zone,
# so the zip is made again from the same staged folder with Info-ZIP's zip, which leaves the
# ids out (-X): the entries in name order, each with its file's time, the package's
# (cmake/CPackStaged.cmake), in UTC.
foreach(package ${CPACK_PACKAGE_FILES})
    if(package MATCHES "\\.zip$")
        get_filename_component(staged ${CPACK_TEMPORARY_DIRECTORY} NAME)
        file(REMOVE ${package})
        execute_process(COMMAND find ${staged}
                        COMMAND env LC_ALL=C sort
                        COMMAND env TZ=UTC0 zip -X -9 -q -@ ${package}
                        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
