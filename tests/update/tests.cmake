# End-to-end update tests: two builds of a small driver program (versions 1.10 and 1.20) with
# the test release key built in, the release tool, and a loopback HTTP server in Python.
set(update_test_key ${CMAKE_CURRENT_LIST_DIR}/driver/release-test.key)
file(READ ${CMAKE_CURRENT_LIST_DIR}/driver/release-test.pub update_test_pub)
string(STRIP "${update_test_pub}" update_test_pub)
foreach(v a b)
  add_executable(update_driver_${v} ${CMAKE_CURRENT_LIST_DIR}/driver/UpdateDriver.cpp)
  target_link_libraries(update_driver_${v} PRIVATE stampwise_update)
  target_compile_definitions(update_driver_${v} PRIVATE DRIVER_PUBLIC_KEY="${update_test_pub}"
                             DRIVER_GUID="{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}")
endforeach()
target_compile_definitions(update_driver_a PRIVATE DRIVER_VERSION="1.10")
target_compile_definitions(update_driver_b PRIVATE DRIVER_VERSION="1.20")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME update_end_to_end
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_update.py
                 --driver-a $<TARGET_FILE:update_driver_a> --driver-b $<TARGET_FILE:update_driver_b>
                 --release $<TARGET_FILE:stampwise-release> --key ${update_test_key})
set_tests_properties(update_end_to_end PROPERTIES LABELS update TIMEOUT 600
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../lsan.supp:print_suppressions=0")
