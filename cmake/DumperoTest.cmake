# add_dumpero_test(NAME SOURCES <files> LIBS <targets> [RESOURCES <qrc>])
# One GoogleTest executable per subsystem, sharing the offscreen QApplication main.
function(add_dumpero_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;RESOURCES;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_RESOURCES})
  target_link_libraries(${name} PRIVATE dumpero_test_support ${T_LIBS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    DUMPERO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DUMPERO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${T_PROPERTIES})
endfunction()
