# Install layout (cmake --install) and the Debian package (cpack). Include it after every program
# target is defined: a program joins the install only when its target exists.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(KVX_MAINTAINER "kvx maintainers <kvx@example.org>")

set(_kvx_programs kvx_cli kvx_sim_tool)
set(_kvx_pages kvx_cli.1 kvx_sim.1)
if(TARGET kvx_upgrade)
  list(APPEND _kvx_programs kvx_upgrade)
  list(APPEND _kvx_pages kvx_upgrade.8)
endif()
install(TARGETS ${_kvx_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages get the project version; they are installed compressed, as Debian wants them.
set(_kvx_gen ${CMAKE_BINARY_DIR}/install)
set(KVX_MAN_PAGES)
foreach(page kvx_cli.1 kvx_sim.1 kvx_upgrade.8)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${_kvx_gen}/${page} @ONLY)
  list(APPEND KVX_MAN_PAGES ${_kvx_gen}/${page})
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${_kvx_gen}/changelog @ONLY)

# Bash completion, written at build time from the tools' own word tables.
add_executable(kvx_completion tools/completion/main.cc tools/completion/completion_script.cc)
target_include_directories(kvx_completion PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kvx_completion PRIVATE kvx_frontend kvx_sim)
set(_kvx_completions ${_kvx_gen}/completions/kvx_cli ${_kvx_gen}/completions/kvx_sim)
add_custom_command(OUTPUT ${_kvx_completions}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${_kvx_gen}/completions
                   COMMAND kvx_completion ${_kvx_gen}/completions
                   DEPENDS kvx_completion VERBATIM)

set(_kvx_compressed)
foreach(file IN LISTS _kvx_pages ITEMS changelog)
  add_custom_command(OUTPUT ${_kvx_gen}/gz/${file}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${_kvx_gen}/${file} ${_kvx_gen}/gz/${file}
                     COMMAND gzip -9nf ${_kvx_gen}/gz/${file}
                     DEPENDS ${_kvx_gen}/${file} VERBATIM)
  list(APPEND _kvx_compressed ${_kvx_gen}/gz/${file}.gz)
endforeach()
add_custom_target(kvx_install_files ALL DEPENDS ${_kvx_compressed} ${_kvx_completions})

foreach(page IN LISTS _kvx_pages)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${_kvx_gen}/gz/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
install(FILES ${_kvx_completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES images/aprom.bin images/adapter.cfg images/board.json images/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kvx)
install(FILES packaging/copyright ${_kvx_gen}/gz/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(KVX_BUILD_TESTS)
  add_test(NAME man_pages COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/check_man.sh
                                  ${KVX_MAN_PAGES})
  add_test(NAME install_tree COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh
                                     ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND})
  add_test(NAME apt_source_entry
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/apt_source_entry_test.sh
                   ${CMAKE_SOURCE_DIR}/scripts/apt-source-entry.sh)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvx)
set(CPACK_PACKAGE_CONTACT "${KVX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the service MCU of Stellamar storage controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "kvx_cli sends one command to the service microcontroller of a storage\n"
    "controller board through the controller driver's I2C pass-through: identity,\n"
    "LEDs, fans, host status, firmware and data flash maintenance. kvx_upgrade\n"
    "upgrades every board's firmware and data flash. kvx_sim serves virtual boards\n"
    "to both, so they can be tried without hardware.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# dpkg-shlibdeps finds the runtime libraries (cJSON, libcrypto, the C++ runtime) and their versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
