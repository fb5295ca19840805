# Every translated text of the sources has its entry in each catalogue of translations/.
find_program(STAMPWISE_LUPDATE NAMES lupdate-qt6 lupdate HINTS /usr/lib/qt6/bin REQUIRED)
file(GLOB catalogues ${PROJECT_SOURCE_DIR}/translations/*.ts)
add_test(NAME i18n_catalogues_complete
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/catalogue_complete.py --lupdate ${STAMPWISE_LUPDATE}
                 --src ${PROJECT_SOURCE_DIR}/src ${catalogues})
set_tests_properties(i18n_catalogues_complete PROPERTIES LABELS app TIMEOUT 300)
