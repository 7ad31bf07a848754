# Run at install time (install(CODE) sets the variables, then includes this file): copies into
# the program folder NUMBREL_DLL_DESTINATION the Qt plugins NUMBREL_PLUGINS (paths under
# NUMBREL_PLUGIN_DIR, into the same subfolders), and every DLL that NUMBREL_EXECUTABLE and the
# plugins import, directly or through one another, and that one of NUMBREL_DLL_DIRS holds, as
# each file's import table (NUMBREL_OBJDUMP -p) names them. Windows looks DLL names up without
# regard to case; so does this. A DLL that none of the folders holds is the system's own
# (KERNEL32.dll, USER32.dll, ...) and stays out, but a Qt or compiler runtime DLL missing there
# stops the install: the program would not start without it. A stripped install strips all
# it copies with NUMBREL_STRIP.
set(numbrel_dll_paths)
foreach(dir ${NUMBREL_DLL_DIRS})
    file(GLOB dlls ${dir}/*.dll)
    foreach(dll ${dlls})
        get_filename_component(name ${dll} NAME)
        string(TOLOWER ${name} name)
        if(NOT DEFINED numbrel_dll_${name})
            set(numbrel_dll_${name} ${dll})
        endif()
    endforeach()
endforeach()

set(numbrel_queue ${NUMBREL_EXECUTABLE})
set(numbrel_copied)
foreach(plugin ${NUMBREL_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    file(INSTALL ${NUMBREL_PLUGIN_DIR}/${plugin} DESTINATION ${NUMBREL_DLL_DESTINATION}/${folder})
    list(APPEND numbrel_queue ${NUMBREL_PLUGIN_DIR}/${plugin})
    list(APPEND numbrel_copied ${plugin})
endforeach()
set(numbrel_seen)
set(numbrel_found)
while(numbrel_queue)
    list(POP_FRONT numbrel_queue user)
    execute_process(COMMAND ${NUMBREL_OBJDUMP} -p ${user} OUTPUT_VARIABLE imports
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NUMBREL_OBJDUMP} could not read ${user}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${imports}")
    foreach(line ${names})
        string(REPLACE "DLL Name: " "" name "${line}")
        string(TOLOWER ${name} name)
        list(FIND numbrel_seen ${name} seen)
        if(seen GREATER -1)
            continue()
        endif()
        list(APPEND numbrel_seen ${name})
        if(DEFINED numbrel_dll_${name})
            list(APPEND numbrel_found ${numbrel_dll_${name}})
            list(APPEND numbrel_queue ${numbrel_dll_${name}})
        elseif(name MATCHES "^(qt6|lib)")
            message(FATAL_ERROR "${user} needs ${name}, which none of ${NUMBREL_DLL_DIRS} holds")
        endif()
    endforeach()
endwhile()

list(SORT numbrel_found)
file(INSTALL ${numbrel_found} DESTINATION ${NUMBREL_DLL_DESTINATION})
foreach(dll ${numbrel_found})
    get_filename_component(name ${dll} NAME)
    list(APPEND numbrel_copied ${name})
endforeach()
# The compiler's runtime and Qt's plugins come with their debugging information.
if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${numbrel_copied})
        execute_process(COMMAND ${NUMBREL_STRIP} --strip-unneeded
                                $ENV{DESTDIR}${NUMBREL_DLL_DESTINATION}/${file}
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
