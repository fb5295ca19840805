# cmake --install into a scratch prefix puts every file where desktops look for it.
add_test(NAME packaging_install_rules
         COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_rules.cmake)
set_tests_properties(packaging_install_rules PROPERTIES LABELS app)
