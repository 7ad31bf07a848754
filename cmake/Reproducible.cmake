# The same commit gives the same packages, byte for byte, whoever builds them, in whatever
# folder, at whatever time (scripts/package-debian.sh and scripts/package-windows.sh; the test
# is tests/install/check-reproducible.sh). What would otherwise reach them:
#
# - The folders. The compiler writes the source and build folders into the debugging
#   information and into __FILE__, and the Linux linker's build id is a hash over all of it
#   (debugging information included, though the package strips it). Both folders are written
#   under fixed names; where the build folder lies inside the source folder the later map wins.
# - The clock. Time comes from the last commit: cpack sets SOURCE_DATE_EPOCH to it where the
#   environment does not give one (cmake/CPackProject.cmake); the Debian package's members and
#   the PE headers that strip writes take it from there, and every staged file takes it too
#   (cmake/CPackStaged.cmake). The pictures are compiled without file times (resources/), and
#   the installer keeps none (cmake/WindowsPackaging.cmake).
# - The user. cpack's own zip keeps the owner's user and group ids and the local time zone's
#   clock, so the zip is made again without them (cmake/CPackZip.cmake); and the scripts make
#   the packages under umask 022, which gives cpack's folders and members their permissions.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# The CPack variables, for cmake/Packaging.cmake and cmake/WindowsPackaging.cmake.
set(CPACK_NUMBREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackStaged.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackZip.cmake)
