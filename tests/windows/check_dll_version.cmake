# Fails unless the DLL carries a version resource: file and product version
# 1.0.0.1 and the module name QuorvelText2WAV.
file(READ "${DLL}" hex HEX)
# VS_FIXEDFILEINFO: signature, structure version, then file and product
# versions as (major << 16 | minor, build << 16 | revision), little-endian.
set(fixed "bd04effe" "00000100" "00000100" "01000000" "00000100" "01000000")
string(JOIN "" fixed ${fixed})
if(NOT hex MATCHES "${fixed}")
    message(FATAL_ERROR "no version resource for 1.0.0.1 in ${DLL}")
endif()
# The strings are UTF-16LE in the resource.
foreach(text IN ITEMS "1.0.0.1" "QuorvelText2WAV" "QuorvelText2WAV.dll")
    string(HEX "${text}" narrow)
    string(REGEX REPLACE "(..)" "\\100" wide "${narrow}")
    if(NOT hex MATCHES "${wide}")
        message(FATAL_ERROR "the version resource of ${DLL} lacks \"${text}\"")
    endif()
endforeach()
message(STATUS "version resource: 1.0.0.1, QuorvelText2WAV")
