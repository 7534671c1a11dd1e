# The FMI 3.0 platform master (platform_master.cpp): plain C++ over the test
# master's loader, built natively and in the aarch64 and Windows cross builds,
# whose hosts run it under qemu-user and wine. Needs tests/master.
add_executable(quaystone_fmi3_platform_master "${CMAKE_SOURCE_DIR}/tests/fmi3/platform_master.cpp")
target_link_libraries(quaystone_fmi3_platform_master PRIVATE quaystone_test_master)
set_target_properties(quaystone_fmi3_platform_master PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/fmi3")
