# What an installed program brings along besides its executable (installed by app/): the
# launcher, the AppStream metainfo, the icon in every size of the hicolor theme, the manual
# page, the change logs and the licence; then the Debian package built from the same install
# rules (cpack -G DEB).
include(GNUInstallDirs)

set(NUMBREL_APP_ID za.kelvane.Numbrel)
set(NUMBREL_PACKAGE_NAME kelvane-numbrel)

install(FILES ${PROJECT_SOURCE_DIR}/desktop/${NUMBREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${NUMBREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons carry the application id, as the launcher and the metainfo name them.
set(NUMBREL_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/resources/numbrel.png
        DESTINATION ${NUMBREL_ICON_DIR}/32x32/apps RENAME ${NUMBREL_APP_ID}.png)
foreach(size 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/numbrel.png
            DESTINATION ${NUMBREL_ICON_DIR}/${size}x${size}/apps RENAME ${NUMBREL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/numbrel.svg
        DESTINATION ${NUMBREL_ICON_DIR}/scalable/apps RENAME ${NUMBREL_APP_ID}.svg)

# The manual page and the two change logs go in compressed the way Debian wants them: gzip at
# its best compression, without the file's name or time (so the package builds the same twice).
set(NUMBREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${NUMBREL_PACKAGE_NAME})
set(numbrel_gzipped)
foreach(pair "docs/Numbrel.1|Numbrel.1.gz" "CHANGELOG.md|changelog.gz"
             "cmake/debian/changelog|changelog.Debian.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/gz/${target}
        COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source}
                ${CMAKE_BINARY_DIR}/gz/${target}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        COMMENT "Compressing ${source}" VERBATIM)
    list(APPEND numbrel_gzipped ${CMAKE_BINARY_DIR}/gz/${target})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/gz)
add_custom_target(numbrel_docs ALL DEPENDS ${numbrel_gzipped})
install(FILES ${CMAKE_BINARY_DIR}/gz/Numbrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/gz/changelog.gz ${CMAKE_BINARY_DIR}/gz/changelog.Debian.gz
        DESTINATION ${NUMBREL_DOC_DIR})

# Findings of Debian's package checker that do not apply to this package, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${NUMBREL_PACKAGE_NAME})

# Debian looks for the licence at /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${NUMBREL_DOC_DIR} RENAME copyright)

# A stripped install (cpack strips, as does `cmake --install --strip`) also drops the
# compiler's identification notes, as Debian's own packaging does.
if(CMAKE_OBJCOPY)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:Numbrel>\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endif()

set(CPACK_PACKAGE_NAME ${NUMBREL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Kelvane Numbrel developers")
set(CPACK_PACKAGE_CONTACT "Kelvane Numbrel developers <numbrel@kelvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "lists every six-number combination of a lottery selection")
# One line of the control file per line here; CPack indents them.
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvane Numbrel is a desktop tool for players of a six-from-forty-nine number
lottery. Type a selection of up to 49 numbers and it lists every six-number
combination of them, with the count and the cost. It makes quick picks, saves
and opens selections as text files, and prints them.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kelvane.example/numbrel")
set(CPACK_STRIP_FILES ON)

# The Debian revision comes from the newest entry of the Debian change log, whose upstream
# part must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog numbrel_debian_entry LIMIT_COUNT 1)
if(NOT numbrel_debian_entry MATCHES "^${NUMBREL_PACKAGE_NAME} \\(${PROJECT_VERSION}-([0-9]+)\\)")
    message(FATAL_ERROR "cmake/debian/changelog starts with '${numbrel_debian_entry}': its newest "
                        "entry must be for ${NUMBREL_PACKAGE_NAME} ${PROJECT_VERSION}-<revision>")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries come from the executable's own links when dpkg-shlibdeps is there to read
# them; the platform plugins and the font the layout is measured with are loaded at run time,
# so they are named by hand.
set(NUMBREL_RUNTIME_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
find_program(NUMBREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NUMBREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${NUMBREL_RUNTIME_DEPENDS}")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6, libqt6gui6, libqt6core6, libqt6printsupport6, libcups2, ${NUMBREL_RUNTIME_DEPENDS}")
endif()

include(CPack)
