# Fails unless the shared library's dynamic symbol table defines exactly the
# expected calls among the project's own symbols: EXPECTED, sorted names
# parted by commas, or by default the two calls of the exact library.
if(NOT DEFINED EXPECTED)
    set(EXPECTED "Sound2Text,Text2Sound")
endif()
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        # Version nodes and the toolchain's own markers are not code of ours.
        if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start|_DYNAMIC|_GLOBAL_OFFSET_TABLE_)$"
           AND NOT line MATCHES " A ")
            list(APPEND names "${name}")
        endif()
    endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL EXPECTED)
    message(FATAL_ERROR "exported symbols are [${names}], expected exactly [${EXPECTED}]")
endif()
message(STATUS "exports: ${names}")
