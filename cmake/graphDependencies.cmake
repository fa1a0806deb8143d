# The libraries that graph links, as imported targets. Both our own build
# (CMakeLists.txt) and a program that uses the installed package (graphConfig.cmake,
# beside which this file is installed) find them with this file, so the two cannot
# drift apart. The includer defines two macros:
#   graph_find_dependency(<package> [find_package arguments...])
#     find_package that must succeed: a fatal error in our build, find_dependency()
#     in the package;
#   graph_dependency_missing(<text>)
#     for what find_package cannot find: a fatal error in our build, "graph not
#     found" with the text in the package.
# Afterwards these targets exist:
#   Threads::Threads, Boost::headers, pugixml::pugixml, yaml-cpp, re2::re2;
#   graph::stack_trace_backend, what Boost.Stacktrace needs on this platform (linked by
#   graph/os/stack_trace.cpp's library only; its definitions do not reach users).

graph_find_dependency(Threads)

if(WIN32)
  # Boost is header-only here, and the cross build has no CMake package of it: its
  # headers reach the build through a private folder of links to the host's, which the
  # toolchain file names (never -I/usr/include, which would pull in glibc's headers).
  # An imported target's folder is passed with -isystem, which keeps Asio's own
  # warnings out of our build.
  if(NOT TARGET Boost::headers)
    find_path(GRAPH_BOOST_INCLUDE_DIR NAMES boost/version.hpp
              HINTS "${GRAPH_WINDOWS_PREFIX}/boost-include"
              DOC "Boost's headers for the Windows build (a folder that holds boost/)")
    if(NOT GRAPH_BOOST_INCLUDE_DIR)
      graph_dependency_missing("Boost's headers not found: set GRAPH_BOOST_INCLUDE_DIR to a folder that holds boost/ (see cmake/mingw-w64-x86_64.cmake)")
    endif()
    add_library(Boost::headers INTERFACE IMPORTED)
    set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${GRAPH_BOOST_INCLUDE_DIR}")
  endif()
  graph_find_dependency(pugixml CONFIG)
  graph_find_dependency(yaml-cpp CONFIG)
  graph_find_dependency(re2 CONFIG)
  if(NOT TARGET graph::stack_trace_backend)
    add_library(graph::stack_trace_backend INTERFACE IMPORTED)
    set_target_properties(graph::stack_trace_backend PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS BOOST_STACKTRACE_USE_WINDBG
      INTERFACE_LINK_LIBRARIES "ole32;dbgeng")
  endif()
else()
  graph_find_dependency(Boost 1.74 CONFIG COMPONENTS headers)
  graph_find_dependency(pugixml CONFIG)
  graph_find_dependency(yaml-cpp CONFIG)
  # Debian's RE2 has a pkg-config file and no CMake package: re2::re2 is made from it,
  # under the name that RE2's own CMake package uses.
  if(NOT TARGET re2::re2)
    graph_find_dependency(PkgConfig)
    pkg_check_modules(GRAPH_RE2 QUIET IMPORTED_TARGET re2)
    if(NOT GRAPH_RE2_FOUND)
      graph_dependency_missing("RE2 not found: pkg-config knows no re2 (Debian: libre2-dev)")
    endif()
    add_library(re2::re2 INTERFACE IMPORTED)
    set_target_properties(re2::re2 PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::GRAPH_RE2)
  endif()
  # Stack traces with function names and file:line, through the compiler's own
  # libbacktrace (GCC's; clang finds the same one).
  if(NOT TARGET graph::stack_trace_backend)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libbacktrace.a
                    OUTPUT_VARIABLE GRAPH_LIBBACKTRACE OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${GRAPH_LIBBACKTRACE}" OR NOT EXISTS "${GRAPH_LIBBACKTRACE}")
      graph_dependency_missing("libbacktrace.a not found: ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a gave '${GRAPH_LIBBACKTRACE}'")
    endif()
    get_filename_component(GRAPH_LIBBACKTRACE_DIR "${GRAPH_LIBBACKTRACE}" DIRECTORY)
    add_library(graph::stack_trace_backend STATIC IMPORTED)
    set_target_properties(graph::stack_trace_backend PROPERTIES
      IMPORTED_LOCATION "${GRAPH_LIBBACKTRACE}"
      INTERFACE_COMPILE_DEFINITIONS
        "BOOST_STACKTRACE_USE_BACKTRACE;BOOST_STACKTRACE_BACKTRACE_INCLUDE_FILE=<${GRAPH_LIBBACKTRACE_DIR}/include/backtrace.h>"
      INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
  endif()
endif()
