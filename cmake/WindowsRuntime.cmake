# NUMBREL_WINDOWS_DLL_DIRS: where the DLLs a Windows program of this build loads are, Qt's folder
# and the compiler's runtime folders, for the tests under Wine and the program folder alike.
set(NUMBREL_WINDOWS_DLL_DIRS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where its ${dll} is")
    endif()
    get_filename_component(dll_dir ${dll_path} DIRECTORY)
    get_filename_component(dll_dir ${dll_dir} REALPATH)
    list(APPEND NUMBREL_WINDOWS_DLL_DIRS ${dll_dir})
endforeach()
list(REMOVE_DUPLICATES NUMBREL_WINDOWS_DLL_DIRS)
