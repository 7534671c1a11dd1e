# cmake -DNM=<nm> -DLIBRARY=<libquaystone_vessel.a> -P check_symbols.cmake
# Fails unless everything the vessel library takes from outside is in the
# list below: trig's correctly rounded sine and cosine, sqrt (correctly
# rounded by IEEE; called only to set errno for a negative argument, which
# never occurs) and the C library's memory copies. So no sine, cosine,
# logarithm, exponential or power of a C library can reach its results.
cmake_minimum_required(VERSION 3.25)
set(allowed _Z10realSinCosdPdS_ sqrt memcpy memset)
execute_process(COMMAND "${NM}" --undefined-only --format=posix "${LIBRARY}"
                OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
execute_process(COMMAND "${NM}" --defined-only --format=posix "${LIBRARY}"
                OUTPUT_VARIABLE defined RESULT_VARIABLE status2)
if(NOT status EQUAL 0 OR NOT status2 EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined}")
string(REGEX MATCHALL "[^\n]+" defined_lines "${defined}")
set(own)
foreach(line IN LISTS defined_lines)
    if(line MATCHES "^([^ ]+) [A-Za-z] ")
        list(APPEND own "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(foreign)
foreach(line IN LISTS undefined_lines)
    if(line MATCHES "^([^ ]+) U")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name IN_LIST own AND NOT name IN_LIST allowed)
            list(APPEND foreign "${name}")
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES foreign)
if(foreign)
    message(FATAL_ERROR "the vessel library takes from outside: ${foreign}")
endif()
message(STATUS "the vessel library takes only ${allowed} from outside")
