# Cross build for Windows x86-64 with mingw-w64 g++ (posix threads), linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Our own libraries, built from Debian's sources by scripts/lib/build-windows-deps.
if(DEFINED ENV{GRAPH_WINDOWS_DEPS})
  set(GRAPH_WINDOWS_DEPS "$ENV{GRAPH_WINDOWS_DEPS}")
else()
  get_filename_component(GRAPH_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" ABSOLUTE)
endif()
set(GRAPH_WINDOWS_PREFIX "${GRAPH_WINDOWS_DEPS}/prefix")

# Appended to, so that a project that uses an installed graph can name that prefix too
# (-DCMAKE_FIND_ROOT_PATH=<prefix> -DCMAKE_PREFIX_PATH=<prefix>).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${GRAPH_WINDOWS_PREFIX}")
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-run")
