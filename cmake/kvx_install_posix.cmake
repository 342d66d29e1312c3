# Install layout and Debian package off Windows (through cmake/kvx_install.cmake): programs under
# bin, manual pages, bash completion, sample files, the metrics timer's systemd units, the
# documentation and the package's documents.
include(GNUInstallDirs)

set(_kvx_programs kvx_cli kvx_sim_tool kvx_metrics)
set(_kvx_pages kvx_cli.1 kvx_sim.1 kvx_metrics.8)
if(TARGET kvx_upgrade)
  list(APPEND _kvx_programs kvx_upgrade)
  list(APPEND _kvx_pages kvx_upgrade.8)
endif()
install(TARGETS ${_kvx_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${KVX_GEN_DIR}/changelog @ONLY)

# Bash completion, written at build time from the tools' own word tables.
add_executable(kvx_completion tools/completion/main.cc tools/completion/completion_script.cc)
target_include_directories(kvx_completion PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kvx_completion PRIVATE kvx_frontend kvx_sim)
set(_kvx_completions ${KVX_GEN_DIR}/completions/kvx_cli ${KVX_GEN_DIR}/completions/kvx_sim)
add_custom_command(OUTPUT ${_kvx_completions}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${KVX_GEN_DIR}/completions
                   COMMAND kvx_completion ${KVX_GEN_DIR}/completions
                   DEPENDS kvx_completion VERBATIM)

# Manual pages and the changelog are installed compressed, as Debian wants them.
set(_kvx_compressed)
foreach(file IN LISTS _kvx_pages ITEMS changelog)
  add_custom_command(OUTPUT ${KVX_GEN_DIR}/gz/${file}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${KVX_GEN_DIR}/${file}
                             ${KVX_GEN_DIR}/gz/${file}
                     COMMAND gzip -9nf ${KVX_GEN_DIR}/gz/${file}
                     DEPENDS ${KVX_GEN_DIR}/${file} VERBATIM)
  list(APPEND _kvx_compressed ${KVX_GEN_DIR}/gz/${file}.gz)
endforeach()
add_custom_target(kvx_install_files ALL DEPENDS ${_kvx_compressed} ${_kvx_completions})

foreach(page IN LISTS _kvx_pages)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${KVX_GEN_DIR}/gz/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
install(FILES ${_kvx_completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES images/aprom.bin images/adapter.cfg images/board.json images/README.md
              share/kvx/kvx.schema.json share/kvx/kvx-metrics.rules.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kvx)
# The service finds kvx_metrics on systemd's own search path, so one unit serves every prefix.
# Installed, not enabled: `systemctl enable --now kvx-metrics.timer` once the host's node exporter
# and KVX_PORT are in place.
set(KVX_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd units go, relative to the prefix or absolute")
set(_kvx_units ${CMAKE_SOURCE_DIR}/packaging/systemd/kvx-metrics.service
               ${CMAKE_SOURCE_DIR}/packaging/systemd/kvx-metrics.timer)
install(FILES ${_kvx_units} DESTINATION ${KVX_SYSTEMD_UNIT_DIR})
install(FILES packaging/copyright ${KVX_GEN_DIR}/gz/changelog.gz README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${KVX_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The Ansible collection kvx.rack, as a tree in the system-wide collections directory that
# Debian's ansible-core searches by default (/usr/share/ansible/collections).
install(DIRECTORY ansible/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/kvx/rack
        PATTERN tests EXCLUDE PATTERN .gitignore EXCLUDE PATTERN __pycache__ EXCLUDE)

if(KVX_BUILD_TESTS)
  add_test(NAME man_pages COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/check_man.sh
                                  ${KVX_MAN_PAGES})
  add_test(NAME doc_links COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/install/check_doc_links.py
                                  ${CMAKE_SOURCE_DIR})
  add_test(NAME install_tree COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh
                                     ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND})
  add_test(NAME systemd_units COMMAND sh ${CMAKE_SOURCE_DIR}/tests/metrics/systemd_units_test.sh
                                      $<TARGET_FILE:kvx_metrics> ${_kvx_units})
  add_test(NAME node_exporter
           COMMAND ${KVX_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/metrics/node_exporter_test.py
                   --bin ${CMAKE_BINARY_DIR}
                   --rules ${CMAKE_SOURCE_DIR}/share/kvx/kvx-metrics.rules.yml)
  set_tests_properties(systemd_units node_exporter PROPERTIES LABELS metrics TIMEOUT 300)
  add_test(NAME maintainer_scripts
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/maintainer_scripts_test.sh
                   ${CMAKE_SOURCE_DIR}/packaging/debian)
  add_test(NAME apt_source_entry
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/apt_source_entry_test.sh
                   ${CMAKE_SOURCE_DIR}/scripts/apt-source-entry.sh)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# dpkg-shlibdeps finds the runtime libraries (cJSON, libcrypto, the C++ runtime) and their versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kvx_metrics writes into the node exporter's textfile folder; the other tools need it not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS prometheus-node-exporter)
# Stop an enabled metrics timer when the package goes, and let systemd forget its units.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
                                       ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
