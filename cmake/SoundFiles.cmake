# The system's libsndfile (pkg-config sndfile), for the host's receive
# command and the receiver's file tests. Cross and 32-bit builds often have
# only the build machine's copy, so it is taken only when a program of this
# target links against it. Sets QUORVEL_HAVE_SNDFILE (cached, for every
# folder) and the target quorvel_sndfile.
include_guard(GLOBAL)
include(CheckCSourceCompiles)

set(QUORVEL_HAVE_SNDFILE OFF CACHE INTERNAL "libsndfile links for this target")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(QUORVEL_SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
endif()
if(QUORVEL_SNDFILE_FOUND)
    set(CMAKE_REQUIRED_LIBRARIES PkgConfig::QUORVEL_SNDFILE)
    set(CMAKE_REQUIRED_QUIET ON)
    check_c_source_compiles(
        "#include <sndfile.h>\nint main(void) { SF_INFO info = {0}; return sf_open(\"\", SFM_READ, &info) != 0; }"
        QUORVEL_SNDFILE_LINKS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_QUIET)
    if(QUORVEL_SNDFILE_LINKS)
        set(QUORVEL_HAVE_SNDFILE ON CACHE INTERNAL "libsndfile links for this target")
        add_library(quorvel_sndfile INTERFACE)
        target_link_libraries(quorvel_sndfile INTERFACE PkgConfig::QUORVEL_SNDFILE)
    endif()
endif()
if(NOT QUORVEL_HAVE_SNDFILE)
    message(STATUS "libsndfile does not link for this target: text2wav receive and the sound-file tests are left out")
endif()
