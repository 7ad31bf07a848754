# The Windows build: x86_64 executables made with Debian's MinGW-w64 g++ (the posix threads
# flavour, which std::thread needs). Configure against the Qt that scripts/windows-qt.sh gives:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=<qt>/lib/cmake/Qt6/qt.toolchain.cmake
#         -DQT_CHAINLOAD_TOOLCHAIN_FILE=<this file> -DQT_HOST_PATH=/usr
#         -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
# scripts/build-windows.sh does exactly that.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(numbrel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${numbrel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${numbrel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${numbrel_mingw}-windres)
set(CMAKE_AR /usr/bin/${numbrel_mingw}-ar)
set(CMAKE_RANLIB /usr/bin/${numbrel_mingw}-ranlib)

# Libraries, headers and CMake packages come from the MinGW tree and the prefixes named to the
# configure (the Windows Qt); programs (moc, rcc, uic, wine) from the machine itself.
set(CMAKE_FIND_ROOT_PATH /usr/${numbrel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run through Wine, unless the configure names an emulator of its own (an
# empty one: none).
find_program(NUMBREL_WINE NAMES wine wine64)
if(NUMBREL_WINE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NUMBREL_WINE})
endif()
