# Install layout (cmake --install) and the package (cpack): the Debian package on Linux, a zip on
# Windows. Include it after every program target is defined: a program joins the install only when
# its target exists.
include_guard(GLOBAL)

set(KVX_MAINTAINER "kvx maintainers <kvx@example.org>")

# Manual pages get the project version.
set(KVX_GEN_DIR ${CMAKE_BINARY_DIR}/install)
set(KVX_MAN_PAGES)
foreach(page kvx_cli.1 kvx_sim.1 kvx_upgrade.8 kvx_metrics.8)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${KVX_GEN_DIR}/${page} @ONLY)
  list(APPEND KVX_MAN_PAGES ${KVX_GEN_DIR}/${page})
endforeach()

# The documentation: the README and the pages of docs/ beside it, as the README links them.
file(GLOB KVX_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)

set(CPACK_PACKAGE_NAME kvx)
set(CPACK_PACKAGE_VENDOR "the kvx developers")
set(CPACK_PACKAGE_CONTACT "${KVX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the service MCU of Stellamar storage controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "kvx_cli sends one command to the service microcontroller of a storage\n"
    "controller board through the controller driver's I2C pass-through: identity,\n"
    "LEDs, fans, host status, firmware and data flash maintenance. kvx_upgrade\n"
    "upgrades every board's firmware and data flash. kvx_metrics writes every\n"
    "board's health for Prometheus' node exporter, refreshed by a systemd timer.\n"
    "kvx_sim serves virtual boards to them, so they can be tried without hardware.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/kvx_install_windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/kvx_install_posix.cmake)
endif()
include(CPack)
