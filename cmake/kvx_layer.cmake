# One static library per folder. Sources are the folder's *.cc files; *_test.cc files beside
# them form the folder's test executable. Files ending in _posix.cc / _posix_test.cc are built only
# off Windows, _windows.cc / _windows_test.cc only on Windows; POSIX_ONLY and WINDOWS_ONLY name
# further files of a folder that hold one platform's implementation.
include_guard(GLOBAL)

# Keeps the FILES that belong to the platform being built for.
function(kvx_platform_files out_var)
  cmake_parse_arguments(F "" "" "FILES;POSIX_ONLY;WINDOWS_ONLY" ${ARGN})
  set(_kept)
  foreach(f IN LISTS F_FILES)
    get_filename_component(_name ${f} NAME)
    if(WIN32)
      if(_name MATCHES "_posix(_test)?\\.cc$" OR _name IN_LIST F_POSIX_ONLY)
        continue()
      endif()
    elseif(_name MATCHES "_windows(_test)?\\.cc$" OR _name IN_LIST F_WINDOWS_ONLY)
      continue()
    endif()
    list(APPEND _kept ${f})
  endforeach()
  set(${out_var} ${_kept} PARENT_SCOPE)
endfunction()

# Under a cross build the test executable runs once as one test through the emulator (Wine):
# starting it is slow there, so its cases are not registered one by one.
function(kvx_register_tests target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "KVX_BIN_DIR=${CMAKE_BINARY_DIR}"
                                              TIMEOUT 600)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "KVX_BIN_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

function(kvx_layer target dir)
  cmake_parse_arguments(L "" "" "DEPS;TEST_DEPS;POSIX_ONLY;WINDOWS_ONLY" ${ARGN})
  file(GLOB _found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${dir}/*.cc")
  kvx_platform_files(_all FILES ${_found} POSIX_ONLY ${L_POSIX_ONLY} WINDOWS_ONLY ${L_WINDOWS_ONLY})
  set(_srcs)
  set(_tests)
  foreach(f IN LISTS _all)
    if(f MATCHES "_test\\.cc$")
      list(APPEND _tests ${f})
    else()
      list(APPEND _srcs ${f})
    endif()
  endforeach()
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
  if(_tests AND KVX_BUILD_TESTS)
    add_executable(${target}_tests ${_tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${L_TEST_DEPS} kvx_testing
                          GTest::gtest GTest::gmock GTest::gtest_main)
    kvx_register_tests(${target}_tests)
  endif()
endfunction()
