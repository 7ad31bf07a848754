# The hardening Debian's dpkg-buildflags asks of packaged programs (with bindnow), applied to
# every optimised configuration: fortified libc calls, a stack protector, a read-only
# relocation table bound at start-up, and a position-independent executable. Debug builds stay
# unoptimised, where fortification has no effect, and the sanitizer and fuzz builds bring
# checks of their own that the fortified calls would get in the way of.
include(CheckPIESupported)

if(NOT NUMBREL_HARDENING OR NUMBREL_SANITIZE OR NUMBREL_FUZZ)
    return()
endif()

# Qt compiles with -fPIC; the executables are linked as PIE.
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(numbrel_optimised "$<NOT:$<CONFIG:Debug>>")
# A packager's own flags (dpkg-buildflags' CPPFLAGS in CXXFLAGS) win over ours.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions("$<${numbrel_optimised}:_FORTIFY_SOURCE=2>")
endif()
add_compile_options("$<${numbrel_optimised}:-fstack-protector-strong>"
                    "$<${numbrel_optimised}:-Werror=format-security>")
if(MINGW)
    # Windows images have no relocation table to protect, and the PE counterparts of a PIE and
    # a non-executable stack are asked for by name: address space layout randomisation (64-bit
    # wide) and data execution prevention. MinGW's fortified calls and stack protector live in
    # libssp, which the driver links when it sees the protector's flag.
    add_link_options("$<${numbrel_optimised}:-fstack-protector-strong>"
                     "$<${numbrel_optimised}:LINKER:--dynamicbase,--high-entropy-va,--nxcompat>")
else()
    add_link_options("$<${numbrel_optimised}:LINKER:-z,relro,-z,now>")
endif()
