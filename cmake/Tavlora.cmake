# Project-wide helpers.

set(TAVLORA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# tavlora_library(NAME SOURCES ... LIBS ...)
# One static library; the include root is src/, so headers are included as "platform/plist/Plist.h".
function(tavlora_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TAVLORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# tavlora_test(NAME SOURCES ... LIBS ...)
# A GoogleTest program registered with CTest. Its labels come from its folder under tests/:
# tests/mp4/... is labelled "mp4"; tests/platform/plist/... is labelled "platform" and "plist".
# VIRTUAL_DISPLAY: the program runs on an X server of its own (tests/support/with-virtual-display), as
# the tests that show web pages need.
function(tavlora_test name)
  cmake_parse_arguments(T "VIRTUAL_DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" labels "${rel}")
  list(APPEND labels ${T_LABELS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TAVLORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tavlora_testsupport GTest::gtest)
  if(T_VIRTUAL_DISPLAY)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/with-virtual-display)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests cannot pass a list-valued property, so the labels are set by a CTest include
  # file that runs after the discovered tests have been added.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, in name order,
# so a new folder needs no edit of a shared file.
function(tavlora_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A library made of every .cpp/.h file directly in the current folder, for folders that several people
# add files to at once.
function(tavlora_glob_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB cpps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT cpps)
    return() # nothing here yet
  endif()
  tavlora_library(${name} SOURCES ${sources} LIBS ${L_LIBS})
endfunction()

# One test program per *Test.cpp file directly in the current folder, each linked with LIBS.
function(tavlora_glob_tests prefix)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    tavlora_test(${prefix}_${base} SOURCES ${t} LIBS ${G_LIBS})
  endforeach()
endfunction()
