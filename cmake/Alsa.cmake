# The system's ALSA library (pkg-config alsa, libasound), for the host's play,
# listen and devices commands on machines without a sound server. As with
# the PulseAudio client library, cross and 32-bit builds often have only the
# build machine's copy, so it is taken only when a program of this target
# links against it. Sets QUORVEL_HAVE_ALSA (cached, for every folder) and the
# target quorvel_alsa.
include_guard(GLOBAL)
include(CheckCSourceCompiles)

set(QUORVEL_HAVE_ALSA OFF CACHE INTERNAL "libasound links for this target")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT WIN32)
    pkg_check_modules(QUORVEL_ALSA QUIET IMPORTED_TARGET GLOBAL alsa)
endif()
if(QUORVEL_ALSA_FOUND)
    set(CMAKE_REQUIRED_LIBRARIES PkgConfig::QUORVEL_ALSA)
    set(CMAKE_REQUIRED_QUIET ON)
    check_c_source_compiles([[
#include <alsa/asoundlib.h>
int main(void) {
    snd_pcm_t* pcm = 0;
    return snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0 && snd_pcm_close(pcm) != 0;
}]] QUORVEL_ALSA_LINKS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_QUIET)
    if(QUORVEL_ALSA_LINKS)
        set(QUORVEL_HAVE_ALSA ON CACHE INTERNAL "libasound links for this target")
        add_library(quorvel_alsa INTERFACE)
        target_link_libraries(quorvel_alsa INTERFACE PkgConfig::QUORVEL_ALSA)
    endif()
endif()
if(NOT QUORVEL_HAVE_ALSA)
    message(STATUS "libasound does not link for this target: text2wav plays and listens without ALSA")
endif()
