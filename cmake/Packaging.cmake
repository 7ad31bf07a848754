# What an installed program brings along besides its executable (installed by app/): the
# launcher, the AppStream metainfo, the icon in every size of the hicolor theme and the
# licence; then the Debian package built from the same install rules (cpack -G DEB).
include(GNUInstallDirs)

set(NUMBREL_APP_ID za.kelvane.Numbrel)
set(NUMBREL_PACKAGE_NAME kelvane-numbrel)

install(FILES ${PROJECT_SOURCE_DIR}/desktop/${NUMBREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${NUMBREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(NUMBREL_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/resources/numbrel.png DESTINATION ${NUMBREL_ICON_DIR}/32x32/apps)
foreach(size 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/numbrel.png
            DESTINATION ${NUMBREL_ICON_DIR}/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/numbrel.svg DESTINATION ${NUMBREL_ICON_DIR}/scalable/apps)

# Debian looks for the licence at /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${NUMBREL_PACKAGE_NAME}
        RENAME copyright)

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
