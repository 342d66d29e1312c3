# The Windows zip (through cmake/kvx_install.cmake; `cpack --preset windows`): one folder with the
# programs, their manual pages rendered as text, the README and docs/, the licences, every text
# file with Windows line ends. The programs link cJSON and the mingw-w64 runtime in, so their
# licences travel with them.
find_program(KVX_GROFF groff REQUIRED)
find_file(KVX_MINGW_COPYRIGHT copyright PATHS /usr/share/doc/mingw-w64-x86-64-dev NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_kvx_text ${KVX_GEN_DIR}/windows)
set(_kvx_script ${CMAKE_CURRENT_LIST_DIR}/kvx_windows_text.cmake)
# Pairs of source and name in the zip; manual pages are rendered.
set(_kvx_files ${CMAKE_SOURCE_DIR}/README.md README.md ${CMAKE_SOURCE_DIR}/LICENSE LICENSE.txt
               ${KVX_CJSON_SOURCE_DIR}/LICENSE third-party/cJSON-LICENSE.txt
               ${KVX_MINGW_COPYRIGHT} third-party/mingw-w64-copyright.txt)
foreach(page IN LISTS KVX_MAN_PAGES)
  get_filename_component(name ${page} NAME_WLE)
  list(APPEND _kvx_files ${page} man/${name}.txt)
endforeach()
foreach(page IN LISTS KVX_DOC_PAGES)
  get_filename_component(name ${page} NAME)
  list(APPEND _kvx_files ${page} docs/${name})
endforeach()

set(_kvx_outputs)
while(_kvx_files)
  list(POP_FRONT _kvx_files source name)
  set(render)
  if(source IN_LIST KVX_MAN_PAGES)
    set(render -DGROFF=${KVX_GROFF})
  endif()
  add_custom_command(OUTPUT ${_kvx_text}/${name}
                     COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${_kvx_text}/${name} ${render}
                             -P ${_kvx_script}
                     DEPENDS ${source} ${_kvx_script} VERBATIM)
  list(APPEND _kvx_outputs ${_kvx_text}/${name})
  get_filename_component(dir ${name} DIRECTORY)
  if(dir STREQUAL "")
    set(dir .)
  endif()
  install(FILES ${_kvx_text}/${name} DESTINATION ${dir})
endwhile()
add_custom_target(kvx_windows_files ALL DEPENDS ${_kvx_outputs})
install(TARGETS kvx_cli kvx_upgrade kvx_metrics kvx_sim_tool RUNTIME DESTINATION .)

if(KVX_BUILD_TESTS)
  add_executable(kvx_version_info tests/install/version_info_windows.cc)
  target_link_libraries(kvx_version_info PRIVATE version)
  add_test(NAME windows_zip
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/windows_zip_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_CPACK_COMMAND} ${CMAKE_COMMAND} ${PROJECT_VERSION}
                   $<TARGET_FILE:kvx_version_info> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(windows_zip PROPERTIES TIMEOUT 600)
endif()

set(CPACK_GENERATOR ZIP)
