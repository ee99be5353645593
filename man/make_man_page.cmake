# Writes text2wav(1) from the program's own help texts, through help2man:
# the commands are those that `text2wav --help` lists, and each command's
# section is its `text2wav COMMAND --help` turned into roff, so the page has
# no copy of an option that could fall behind. text2wav.h2m adds what no
# help text says (description, exit status, files, examples, see also).
# Usage: cmake -DTEXT2WAV=exe -DHELP2MAN=exe -DSECTIONS=text2wav.h2m
#              -DOUTPUT=text2wav.1 -P make_man_page.cmake
cmake_minimum_required(VERSION 3.16)

foreach(variable IN ITEMS TEXT2WAV HELP2MAN SECTIONS OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "make_man_page.cmake needs -D${variable}=...")
    endif()
endforeach()

function(run_help out)
    execute_process(COMMAND "${TEXT2WAV}" ${ARGN} --help
        OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "text2wav ${ARGN} --help failed (${status})")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# CMake's lists keep a ";" inside square brackets, so the help texts' own
# brackets and semicolons stand in as control characters while they are
# lists of lines.
string(ASCII 1 open_bracket)
string(ASCII 2 close_bracket)
string(ASCII 3 semicolon)
function(as_lines out text)
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "[" "${open_bracket}" text "${text}")
    string(REPLACE "]" "${close_bracket}" text "${text}")
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Plain text as roff: backslashes escaped, a dash that starts a word (an
# option, or - for standard input) a minus sign, and no line taken for a
# request.
function(roff out text)
    string(REPLACE "${open_bracket}" "[" text "${text}")
    string(REPLACE "${close_bracket}" "]" text "${text}")
    string(REPLACE "${semicolon}" ";" text "${text}")
    string(REPLACE "\\" "\\e" text "${text}")
    set(previous "")
    while(NOT text STREQUAL previous)
        set(previous "${text}")
        string(REGEX REPLACE "(^|[ ([|=-])-" "\\1\\\\-" text "${text}")
        string(REGEX REPLACE "\n-" "\n\\\\-" text "${text}")
    endwhile()
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands, in the order `text2wav --help` lists them.
run_help(overview)
as_lines(lines "${overview}")
set(commands "")
foreach(line IN LISTS lines)
    if(line MATCHES "^(Usage:)? +text2wav ([a-z][a-z0-9-]*)")
        list(APPEND commands "${CMAKE_MATCH_2}")
    endif()
endforeach()
list(REMOVE_DUPLICATES commands)
if(NOT commands)
    message(FATAL_ERROR "text2wav --help lists no command")
endif()

# Each command's help: its usage line goes to the synopsis; an indented
# "  --option  words" line starts an entry of its option list, a deeper
# indented line goes on with it, and the rest are paragraphs.
set(synopsis "")
set(sections "")
foreach(command IN LISTS commands)
    run_help(help ${command})
    as_lines(lines "${help}")
    list(GET lines 0 usage)
    list(REMOVE_AT lines 0)
    roff(usage "${usage}")
    if(NOT usage MATCHES "^Usage: text2wav ${command}( (.*))?$")
        message(FATAL_ERROR "text2wav ${command} --help does not start with its usage line")
    endif()
    set(operands "${CMAKE_MATCH_2}")
    string(APPEND synopsis ".B text2wav ${command}\n${operands}\n.br\n")
    string(APPEND sections ".SS \"text2wav ${command} ${operands}\"\n")
    set(in_list OFF)
    foreach(line IN LISTS lines)
        if(line MATCHES "^  (-[^ ]*( [^ -][^ ]*)?)  +(.*)$")
            roff(term "${CMAKE_MATCH_1}")
            roff(words "${CMAKE_MATCH_3}")
            string(APPEND sections ".TP\n.B ${term}\n${words}\n")
            set(in_list ON)
        elseif(in_list AND line MATCHES "^    +(.*)$")
            roff(words "${CMAKE_MATCH_1}")
            string(APPEND sections "${words}\n")
        else()
            if(in_list)
                string(APPEND sections ".PP\n")
                set(in_list OFF)
            endif()
            string(STRIP "${line}" line)
            if(line STREQUAL "")
                string(APPEND sections ".PP\n")
            else()
                roff(words "${line}")
                string(APPEND sections "${words}\n")
            endif()
        endif()
    endforeach()
endforeach()
string(APPEND synopsis ".B text2wav\n\\-\\-help | \\-\\-version\n")

get_filename_component(directory "${OUTPUT}" DIRECTORY)
set(include "${directory}/text2wav-commands.h2m")
file(WRITE "${include}" "[=SYNOPSIS]\n${synopsis}\n[COMMANDS]\n${sections}")

# The sound server's client library reads its own variables; they apply
# once the host speaks to it.
if("play" IN_LIST commands OR "listen" IN_LIST commands)
    file(APPEND "${include}" "[ENVIRONMENT]
.TP
.B PULSE_SERVER
the sound server that \\fBplay\\fR and \\fBlisten\\fR connect to
(see \\fBpulse-client.conf\\fR(5))
.TP
.B PULSE_SINK\\fR, \\fBPULSE_SOURCE
the device played to, or listened to, when \\fB\\-\\-device\\fR is not given
")
endif()

execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
        "--name=carry short text messages as sound"
        "--include=${include}" "--include=${SECTIONS}"
        "--output=${OUTPUT}" "${TEXT2WAV}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "help2man failed (${status})")
endif()
