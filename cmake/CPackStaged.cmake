# Run by cpack once the files are installed into its staging folder and before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): every file and folder takes the package's time
# (cmake/CPackProject.cmake), as the zip made again from them keeps it (cmake/CPackZip.cmake).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    file(GLOB_RECURSE numbrel_staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
    execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH}
                            ${CPACK_TEMPORARY_DIRECTORY} ${numbrel_staged}
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
