# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread).
# Programs built here run under Wine when the build or the tests need them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KVX_WINE NAMES wine wine64 REQUIRED)
# Wine without its own diagnostics (a program's output is only its own) and without its .NET and
# HTML engines, which it would otherwise offer to install on first use. Wine maps Windows file
# names to Unix ones through the Unix locale's character set: a UTF-8 locale of its own (C.UTF-8
# is always there on Debian) keeps non-ASCII names intact whatever the caller's locale.
set(CMAKE_CROSSCOMPILING_EMULATOR env LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
                                  ${KVX_WINE})
