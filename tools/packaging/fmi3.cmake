# Quaystone-fmi3.fmu (FMI 3.0): its description and the binaries of three
# platforms under the FMI 3.0 tuples, packed by the same reproducible writer
# and built by the same fmu target. Included from tools/packaging/CMakeLists.txt.
set(fmu_fmi3 "${CMAKE_BINARY_DIR}/Quaystone-fmi3.fmu")
set(entries_fmi3
    "modelDescription.xml=${QUAYSTONE_MODEL_DESCRIPTION_FMI3}"
    "binaries/x86_64-linux/Quaystone.so=$<TARGET_FILE:quaystone_fmi3>")
set(inputs_fmi3 "${QUAYSTONE_MODEL_DESCRIPTION_FMI3}" "$<TARGET_FILE:quaystone_fmi3>")
if(DEFINED QUAYSTONE_AARCH64_FMI3_LIBRARY)
    list(APPEND entries_fmi3 "binaries/aarch64-linux/Quaystone.so=${QUAYSTONE_AARCH64_FMI3_LIBRARY}")
    list(APPEND inputs_fmi3 "${QUAYSTONE_AARCH64_FMI3_LIBRARY}")
endif()
if(DEFINED QUAYSTONE_WIN64_FMI3_DLL)
    list(APPEND entries_fmi3 "binaries/x86_64-windows/Quaystone.dll=${QUAYSTONE_WIN64_FMI3_DLL}")
    list(APPEND inputs_fmi3 "${QUAYSTONE_WIN64_FMI3_DLL}")
endif()
add_custom_command(
    OUTPUT "${fmu_fmi3}"
    COMMAND Python3::Interpreter "${writer}" --output "${fmu_fmi3}" ${entries_fmi3}
    DEPENDS "${writer}" ${inputs_fmi3}
    COMMENT "Packing Quaystone-fmi3.fmu"
    VERBATIM)
add_custom_target(fmu_fmi3 DEPENDS "${fmu_fmi3}")
add_dependencies(fmu_fmi3 quaystone_fmi3 quaystone_model_table)
if(DEFINED QUAYSTONE_AARCH64_FMI3_LIBRARY)
    add_dependencies(fmu_fmi3 quaystone_aarch64)
endif()
if(DEFINED QUAYSTONE_WIN64_FMI3_DLL)
    add_dependencies(fmu_fmi3 quaystone_win64)
endif()
add_dependencies(fmu fmu_fmi3)
