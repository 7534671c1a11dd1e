# cmake -DNM=<nm> -DLIBRARY=<Quaystone.so> [-DFMI=2] [-DEXPORT_MAP=<exports.map>] [-DEXTRA=<name>]
#       -P check_exports.cmake
# Fails unless the dynamic symbol table defines exactly the FMI functions of
# the library's version: the 25 prefixed FMI 1.0 ones, the 34 FMI 2.0
# co-simulation ones, or, with EXPORT_MAP, the names that map lists one by
# one (FMI 3.0), and EXTRA (a test build's one more function).
set(expected
    Quaystone_fmiCancelStep Quaystone_fmiDoStep Quaystone_fmiFreeSlaveInstance
    Quaystone_fmiGetBoolean Quaystone_fmiGetBooleanStatus Quaystone_fmiGetInteger
    Quaystone_fmiGetIntegerStatus Quaystone_fmiGetReal Quaystone_fmiGetRealOutputDerivatives
    Quaystone_fmiGetRealStatus Quaystone_fmiGetStatus Quaystone_fmiGetString
    Quaystone_fmiGetStringStatus Quaystone_fmiGetTypesPlatform Quaystone_fmiGetVersion
    Quaystone_fmiInitializeSlave Quaystone_fmiInstantiateSlave Quaystone_fmiResetSlave
    Quaystone_fmiSetBoolean Quaystone_fmiSetDebugLogging Quaystone_fmiSetInteger
    Quaystone_fmiSetReal Quaystone_fmiSetRealInputDerivatives Quaystone_fmiSetString
    Quaystone_fmiTerminateSlave)
if(FMI STREQUAL "2")
    set(expected)
    foreach(name GetTypesPlatform GetVersion SetDebugLogging Instantiate FreeInstance
                 SetupExperiment EnterInitializationMode ExitInitializationMode Terminate Reset
                 GetReal GetInteger GetBoolean GetString SetReal SetInteger SetBoolean SetString
                 GetFMUstate SetFMUstate FreeFMUstate SerializedFMUstateSize SerializeFMUstate
                 DeSerializeFMUstate GetDirectionalDerivative SetRealInputDerivatives
                 GetRealOutputDerivatives DoStep CancelStep GetStatus GetRealStatus
                 GetIntegerStatus GetBooleanStatus GetStringStatus)
        list(APPEND expected fmi2${name})
    endforeach()
endif()
if(DEFINED EXPORT_MAP)
    file(STRINGS "${EXPORT_MAP}" listed REGEX "^ +[A-Za-z_][A-Za-z_0-9]*;$")
    set(expected ${EXTRA})
    foreach(line IN LISTS listed)
        string(STRIP "${line}" line)
        string(REPLACE ";" "" line "${line}")
        list(APPEND expected "${line}")
    endforeach()
endif()
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE table RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
set(found)
foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the name may carry a version suffix.
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND found "${name}")
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported symbols differ.\nexpected: ${expected}\nfound:    ${found}")
endif()
list(LENGTH found count)
message(STATUS "${count} exported functions, as expected")
