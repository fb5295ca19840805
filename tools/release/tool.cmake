# stampwise-release: makes the release key pair and the static update-server folder.
add_executable(stampwise-release ${CMAKE_CURRENT_LIST_DIR}/ReleaseTool.cpp)
target_link_libraries(stampwise-release PRIVATE stampwise_platform)
