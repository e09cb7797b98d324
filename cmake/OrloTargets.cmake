# Helpers that keep each folder's CMakeLists.txt to a few lines.
# Sources are globbed per folder, so parallel work on one folder never
# touches a shared list; CONFIGURE_DEPENDS picks up new files on rebuild.

# orlo_library(<target> [SKIP_OWN_FOLDERS] [DEPS <targets...>])
# A static library of every .cpp in the calling folder and its subfolders (a folder that
# grows past about 30 files splits into subfolders by concern, still one library).
# SKIP_OWN_FOLDERS leaves out subfolders that have a CMakeLists.txt of their own (and
# build their own targets, e.g. a program's windows beside a Qt-free core).
function(orlo_library target)
  cmake_parse_arguments(ARG "SKIP_OWN_FOLDERS" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(ARG_SKIP_OWN_FOLDERS)
    file(GLOB_RECURSE own LIST_DIRECTORIES false CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
    foreach(list_file IN LISTS own)
      get_filename_component(folder "${list_file}" DIRECTORY)
      foreach(source IN LISTS sources)
        string(FIND "${source}" "${folder}/" at)
        if(at EQUAL 0)
          list(REMOVE_ITEM sources "${source}")
        endif()
      endforeach()
    endforeach()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# orlo_tests(<target> [DEPS <targets...>] [THREADED <tests...>] [LONG <tests...>])
# One test program of every *_test.cpp in the calling folder, each test a
# CTest case; the shared helpers of tests/support are linked when they exist.
# Tests are named Suite.Name (gtest patterns allowed):
#   THREADED  tests that start threads: label "threads", run by make tsan
#             under ThreadSanitizer (orlo_threaded_tests builds their programs).
#   LONG      tests that take minutes on a loaded machine: label "long" and a
#             timeout of ORLO_LONG_TEST_TIMEOUT seconds instead of ctest's.
set(ORLO_LONG_TEST_TIMEOUT 900)
function(orlo_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS;THREADED;LONG" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(TARGET orlo_test_support)
    target_link_libraries(${target} PRIVATE orlo_test_support)
  endif()
  orlo_stamp_version(${target})
  # Precompiled GoogleTest, and Qt's most used headers for programs that link
  # Qt: every test source includes them, the compiler parses them once.
  set(headers <gtest/gtest.h> <string> <vector>)
  orlo_linked_targets(linked ${target})
  if("Qt6::Core" IN_LIST linked)
    list(APPEND headers <QByteArray> <QList> <QObject> <QString>)
  endif()
  if("Qt6::Widgets" IN_LIST linked)
    list(APPEND headers <QApplication> <QWidget>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # Translation sources of a test folder become .qm files beside the test.
  file(GLOB translations CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.ts")
  if(translations)
    qt6_add_lrelease(${target} TS_FILES ${translations} OPTIONS -silent)
  endif()
  # Each group is discovered with its own filter and properties, the rest apart.
  set(discovery DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set(environment ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  set(grouped "")
  if(ARG_THREADED)
    list(JOIN ARG_THREADED ":" filter)
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "${filter}"
      TEST_LIST ${target}_threaded PROPERTIES ${environment} LABELS threads)
    list(APPEND grouped ${ARG_THREADED})
    if(NOT TARGET orlo_threaded_tests)
      add_custom_target(orlo_threaded_tests)
    endif()
    add_dependencies(orlo_threaded_tests ${target})
  endif()
  if(ARG_LONG)
    list(JOIN ARG_LONG ":" filter)
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "${filter}"
      TEST_LIST ${target}_long
      PROPERTIES ${environment} LABELS long TIMEOUT ${ORLO_LONG_TEST_TIMEOUT})
    list(APPEND grouped ${ARG_LONG})
  endif()
  set(rest "")
  if(grouped)
    list(JOIN grouped ":" filter)
    set(rest TEST_FILTER "*-${filter}")
  endif()
  gtest_discover_tests(${target} ${discovery} ${rest} PROPERTIES ${environment})
endfunction()

# orlo_bench(<target> <source> [DEPS <targets...>])
function(orlo_bench target source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# orlo_program(<target> [DEPS <targets...>])
# A program of every .cpp in the calling folder, carrying the version stamp.
function(orlo_program target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  orlo_stamp_version(${target})
endfunction()

# orlo_stamp_version(<target>)
# Links the version stamp (ORLO_VERSION_TEXT padded to four parts, in the
# section platform/os/file_version.h reads) into a program. Users of the
# stamp see the four-part text as ORLO_STAMPED_VERSION.
function(orlo_stamp_version target)
  if(NOT TARGET orlo_version_stamp)
    string(REPLACE "." ";" parts "${ORLO_VERSION_TEXT}")
    list(APPEND parts 0 0 0 0)
    list(SUBLIST parts 0 4 parts)
    list(JOIN parts ", " ORLO_VERSION_PARTS)
    list(JOIN parts "." stamped)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/version_stamp.cpp.in"
                   "${PROJECT_BINARY_DIR}/version_stamp.cpp" @ONLY)
    add_library(orlo_version_stamp OBJECT "${PROJECT_BINARY_DIR}/version_stamp.cpp")
    target_compile_definitions(orlo_version_stamp INTERFACE ORLO_STAMPED_VERSION="${stamped}")
  endif()
  target_link_libraries(${target} PRIVATE orlo_version_stamp)
endfunction()

# orlo_linked_targets(<out> <target>...)
# The targets and every target they link, directly or through others.
function(orlo_linked_targets out)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      if(link AND NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# orlo_forbid_qt(<folder>...)
# Fails the configuration when a target of these folders links Qt, directly
# or through the libraries it links.
function(orlo_forbid_qt)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      continue()
    endif()
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    orlo_linked_targets(linked ${targets})
    foreach(current IN LISTS linked)
      if(current MATCHES "^Qt6?::")
        message(FATAL_ERROR "${folder} links Qt (${current}); the engine must not.")
      endif()
    endforeach()
  endforeach()
endfunction()

# orlo_check_layers(<folder>...)
# The folders (paths from the source root) are given lowest first; fails the configuration
# when a source of one folder includes a header of a folder after it (a lower layer calls up
# only through an interface it owns and a higher layer fills at start-up). Includes of
# folders not named are left to other checks.
function(orlo_check_layers)
  set(higher ${ARGN})
  foreach(folder IN LISTS ARGN)
    list(POP_FRONT higher)
    if(NOT higher)
      break()
    endif()
    list(JOIN higher "|" alternatives)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${alternatives})/")
      foreach(line IN LISTS includes)
        string(REGEX MATCH "\"(${alternatives})/" upper "${line}")
        file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${source}")
        message(FATAL_ERROR "${name} includes from ${CMAKE_MATCH_1}, a higher layer than ${folder}: ${line}")
      endforeach()
    endforeach()
  endforeach()
endfunction()

# orlo_check_entrance(<layer> UPPER <folders...> ENTRANCE <headers...>)
# Fails the configuration when a source of an upper folder includes a header of the layer
# that is not one of its entrance headers (paths below the layer's folder).
function(orlo_check_entrance layer)
  cmake_parse_arguments(ARG "" "" "UPPER;ENTRANCE" ${ARGN})
  foreach(folder IN LISTS ARG_UPPER)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${layer}/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"${layer}/([^\"]*)\".*$" "\\1" header "${line}")
        if(NOT header IN_LIST ARG_ENTRANCE)
          file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${source}")
          message(FATAL_ERROR "${name} includes ${layer}/${header}, which is not one of the "
                              "entrance headers of ${layer} (named in the README's layout)")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# orlo_link_alone(<library>)
# A small program that links every object of the library, with only the libraries it
# declares, so that a symbol it leaves to a higher layer fails the build.
function(orlo_link_alone library)
  add_executable(${library}_links_alone "${PROJECT_SOURCE_DIR}/cmake/link_alone_main.cpp")
  target_link_libraries(${library}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# orlo_xvfb_test(<name> <target> <gtest filter> <timeout seconds> [LONG])
# One run of a test program's X server tests under xvfb-run (label xvfb; LONG adds the
# label long); without xvfb-run no such test is made, and the program's own runs of those
# tests skip (no QT_QPA_PLATFORM=xcb).
function(orlo_xvfb_test name target filter timeout)
  cmake_parse_arguments(ARG "LONG" "" "" ${ARGN})
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                   $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set(labels xvfb)
  if(ARG_LONG)
    list(APPEND labels long)
  endif()
  # The X keyboard library copies a counted string that is not NUL-terminated, which
  # the sanitizer's strict string check takes for an overflow; the rest stays on.
  set_tests_properties(${name} PROPERTIES
                       ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0"
                       LABELS "${labels}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT ${timeout})
endfunction()
