# Helpers shared by every subsystem folder.

# pal_add_library(NAME SOURCES... [DEPS targets...])
# A static library named pal_NAME whose headers are included from src/ ("base/log/...").
function(pal_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(pal_${name} STATIC ${ARG_SOURCES})
  target_include_directories(pal_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(pal_${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# pal_add_test(NAME SOURCES... LIBS... [DISPLAY])
# A GoogleTest program run through CTest. DISPLAY marks tests that need an X server
# (make test runs them under Xvfb; the sanitizer pass leaves them out).
function(pal_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PALOMIRE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PALOMIRE_BIN_DIR="${PALOMIRE_BIN_DIR}"
    PALOMIRE_TEST_DIR="${CMAKE_BINARY_DIR}/tests")
  if(ARG_DISPLAY)
    # Each display test gets an X server of its own, so tests that change modes, focus or the
    # screensaver cannot disturb one another when they run in parallel.
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:${name}>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  if(ARG_DISPLAY)
    set_tests_properties(${name} PROPERTIES LABELS display)
  else()
    set_tests_properties(${name} PROPERTIES LABELS unit)
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# pal_add_globbed_library(NAME [EXCLUDE regex] DEPS targets...)
# For folders that several pieces share: every .cpp of the folder (not of its subfolders) goes
# into pal_NAME.
function(pal_add_globbed_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  pal_add_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
endfunction()

# pal_add_module(NAME SOURCES... [DEPS targets...])
# A library the program opens itself on first use (platform/system/Modules.h): libNAME.so in the
# program folder, installed into lib/palomire/modules. Everything it links statically stays inside it;
# only its entry function (marked visibility "default" in its sources) is exported.
function(pal_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PALOMIRE_BIN_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # A symbol left undefined would only show when the module is opened; the sanitizer runtimes
  # live in the executable, so those builds cannot check this.
  if(NOT PALOMIRE_SANITIZE AND NOT PALOMIRE_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION lib/palomire/modules)
  set_property(GLOBAL APPEND PROPERTY PALOMIRE_MODULES ${name})
endfunction()

# pal_copy_program_modules(TARGET)
# For a program built outside the program folder (tests, benchmarks) that reaches a module: a
# copy of every module beside it (its RUNTIME_OUTPUT_DIRECTORY), where the program looks first,
# made again whenever a module is rebuilt.
function(pal_copy_program_modules target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  get_property(modules GLOBAL PROPERTY PALOMIRE_MODULES)
  set(copies "")
  foreach(module ${modules})
    set(copy ${folder}/lib${module}.so)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${module}> ${copy}
      DEPENDS ${module}
      COMMENT "Copying ${module} beside ${target}")
    list(APPEND copies ${copy})
  endforeach()
  add_custom_target(${target}_modules DEPENDS ${copies})
  add_dependencies(${target} ${target}_modules)
endfunction()
