# Tests that run stampwise-tool as a program: every tests/tool/<Name>_test.cpp, labelled "tool".
file(GLOB tool_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src IN LISTS tool_tests)
  get_filename_component(name ${src} NAME_WE)
  set(exe tool_${name})
  add_executable(${exe} ${src})
  target_link_libraries(${exe} PRIVATE stampwise_app stampwise_test_main)
  add_dependencies(${exe} stampwise-tool)
  target_compile_options(${exe} PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/../common/TestPrinters.h)
  target_compile_definitions(${exe} PRIVATE STAMPWISE_TOOL="$<TARGET_FILE:stampwise-tool>"
                                            STAMPWISE_DEMO_DIR="${PROJECT_SOURCE_DIR}/data/demo")
  add_test(NAME ${exe} COMMAND ${exe})
  set_tests_properties(${exe} PROPERTIES LABELS tool TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../lsan.supp:print_suppressions=0")
endforeach()
