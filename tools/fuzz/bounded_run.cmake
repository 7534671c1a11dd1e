# Runs the fuzzer for SECONDS on a fresh work corpus seeded from SEEDS, so that
# no run starts from what an earlier one found. Crashes, leaks and timeouts
# land in WORK/artifacts and fail the test.
foreach(var FUZZER SEEDS WORK SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "bounded_run.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
file(GLOB seeds "${SEEDS}/*")
file(COPY ${seeds} DESTINATION "${WORK}/corpus")

execute_process(
    COMMAND "${FUZZER}" "-max_total_time=${SECONDS}" -timeout=10 -rss_limit_mb=2048
            -detect_leaks=1 -print_final_stats=1 "-artifact_prefix=${WORK}/artifacts/"
            "${WORK}/corpus"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(GLOB artifacts "${WORK}/artifacts/*")
    message(FATAL_ERROR "${FUZZER} ended with ${result}; inputs kept: ${artifacts}")
endif()
