# One library per source folder. Sources directly in src/<folder> form stampwise_<folder>
# (QtCore/QtGui at most, so its tests run without a display); sources in src/<folder>/widgets
# form stampwise_<folder>_widgets.
function(stampwise_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;WIDGET_DEPS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB core_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM core_src ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set(core stampwise_${folder})
  add_library(${core} STATIC ${core_src})
  target_include_directories(${core} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${core} PUBLIC Qt6::Core Qt6::Gui ${ARG_DEPS} ${ARG_LIBS})
  file(GLOB widget_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.h ${CMAKE_CURRENT_SOURCE_DIR}/widgets/*.qrc)
  if(widget_src)
    add_library(${core}_widgets STATIC ${widget_src})
    target_link_libraries(${core}_widgets PUBLIC ${core} Qt6::Widgets Qt6::Svg ${ARG_WIDGET_DEPS})
  else()
    add_library(${core}_widgets INTERFACE)
    target_link_libraries(${core}_widgets INTERFACE ${core} Qt6::Widgets Qt6::Svg ${ARG_WIDGET_DEPS})
  endif()
endfunction()

# Every tests/<folder>/<Name>_test.cpp is one test executable labelled <folder>; tests under
# tests/<folder>/widgets link the widget library and run on the offscreen platform.
function(stampwise_tests folder)
  file(GLOB core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  file(GLOB widget_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/widgets/*_test.cpp)
  foreach(src IN LISTS core_tests widget_tests)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${folder}_${name})
    add_executable(${exe} ${src})
    if(src IN_LIST widget_tests)
      target_link_libraries(${exe} PRIVATE stampwise_${folder}_widgets stampwise_test_gui_main Qt6::Test)
    else()
      target_link_libraries(${exe} PRIVATE stampwise_${folder} stampwise_test_main)
    endif()
    target_compile_options(${exe} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/common/TestPrinters.h)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS ${folder} TIMEOUT 600
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0")
  endforeach()
endfunction()
