# The system's PulseAudio client library (pkg-config libpulse-simple and
# libpulse), for the host's play and listen commands. As with libsndfile,
# cross and 32-bit builds often have only the build machine's copy, so it is
# taken only when a program of this target links against it. Sets
# QUORVEL_HAVE_PULSE (cached, for every folder) and the target quorvel_pulse.
include_guard(GLOBAL)
include(CheckCSourceCompiles)

set(QUORVEL_HAVE_PULSE OFF CACHE INTERNAL "libpulse links for this target")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT WIN32)
    pkg_check_modules(QUORVEL_PULSE QUIET IMPORTED_TARGET GLOBAL libpulse-simple libpulse)
endif()
if(QUORVEL_PULSE_FOUND)
    set(CMAKE_REQUIRED_LIBRARIES PkgConfig::QUORVEL_PULSE)
    set(CMAKE_REQUIRED_QUIET ON)
    check_c_source_compiles([[
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
int main(void) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_free(loop);
    return pa_simple_new(0, 0, PA_STREAM_PLAYBACK, 0, 0, 0, 0, 0, 0) != 0;
}]] QUORVEL_PULSE_LINKS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_QUIET)
    if(QUORVEL_PULSE_LINKS)
        set(QUORVEL_HAVE_PULSE ON CACHE INTERNAL "libpulse links for this target")
        add_library(quorvel_pulse INTERFACE)
        target_link_libraries(quorvel_pulse INTERFACE PkgConfig::QUORVEL_PULSE)
    endif()
endif()
if(NOT QUORVEL_HAVE_PULSE)
    message(STATUS "libpulse does not link for this target: text2wav plays and listens without a sound server")
endif()
