# Helpers that keep each folder's CMakeLists.txt to a few lines.
# Sources are globbed per folder, so parallel work on one folder never
# touches a shared list; CONFIGURE_DEPENDS picks up new files on rebuild.

# orlo_library(<target> [DEPS <targets...>])
# A static library of every .cpp in the calling folder.
function(orlo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# orlo_tests(<target> [DEPS <targets...>] [SUPPORT])
# One test program of every *_test.cpp in the calling folder, each test a
# CTest case. SUPPORT links the shared helpers of tests/support.
function(orlo_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(TARGET orlo_test_support)
    target_link_libraries(${target} PRIVATE orlo_test_support)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# orlo_bench(<target> <source> [DEPS <targets...>])
function(orlo_bench target source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
