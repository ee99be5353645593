# Installs the shared library with its versioned names, the public header,
# the receiver library and its header, the host and its live sound module,
# a CMake package (QuorvelText2WAV::QuorvelText2WAV, QuorvelText2WAV::Receiver)
# and a pkg-config file for each library (quorveltext2wav,
# quorveltext2wav-receiver).
include(CMakePackageConfigHelpers)

set(QUORVEL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelText2WAV")

install(TARGETS QuorvelText2WAV QuorvelText2WAVReceiver EXPORT QuorvelText2WAVTargets
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/QuorvelText2WAV")
if(TARGET text2wav)
    install(TARGETS text2wav RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
# The host's live sound module, in the one place the host looks for it.
if(TARGET text2wav_sound_backends)
    install(TARGETS text2wav_sound_backends LIBRARY DESTINATION "${QUORVEL_SOUND_MODULE_DIR}")
endif()

install(EXPORT QuorvelText2WAVTargets
    NAMESPACE QuorvelText2WAV::
    FILE QuorvelText2WAVTargets.cmake
    DESTINATION "${QUORVEL_CMAKE_DIR}")
configure_package_config_file(cmake/QuorvelText2WAVConfig.cmake.in
    "${PROJECT_BINARY_DIR}/QuorvelText2WAVConfig.cmake"
    INSTALL_DESTINATION "${QUORVEL_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/QuorvelText2WAVConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/QuorvelText2WAVConfig.cmake"
    "${PROJECT_BINARY_DIR}/QuorvelText2WAVConfigVersion.cmake"
    DESTINATION "${QUORVEL_CMAKE_DIR}")

# The prefix is found from where the file lies, so an install moved with
# --prefix or DESTDIR still points at itself.
file(RELATIVE_PATH QUORVEL_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" QUORVEL_PC_TO_PREFIX "${QUORVEL_PC_TO_PREFIX}")
configure_file(cmake/quorveltext2wav.pc.in "${PROJECT_BINARY_DIR}/quorveltext2wav.pc" @ONLY)
configure_file(cmake/quorveltext2wav-receiver.pc.in "${PROJECT_BINARY_DIR}/quorveltext2wav-receiver.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/quorveltext2wav.pc" "${PROJECT_BINARY_DIR}/quorveltext2wav-receiver.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
