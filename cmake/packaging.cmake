# What `cmake --install` puts into a prefix, and how CPack turns that into the
# release artefacts (scripts/package drives it):
#   Windows: listener-<version>-windows-x86_64.zip
#   Linux:   listener-<version>-linux-x86_64.tar.gz and listener_<version>_amd64.deb
# The tree is the same on both: bin/listener[.exe], bin/talker[.exe], bin/graph-echo[.exe],
# bin/graph-pub[.exe] and share/doc/listener/ with README.md, LICENSE and
# third-party/<library>.txt: the install's "runtime" component.
# `cmake --install` also puts the client library's package there (the "development"
# component, graph/CMakeLists.txt), which the artefacts leave out.
include(GNUInstallDirs)

install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT runtime)

# Licence texts of what the program carries inside it (or, on Linux, loads), taken
# from the Debian packages on the build machine when the tree is installed, so that
# they match the versions actually built against. A missing file stops the install.
set(GRAPH_THIRD_PARTY_LICENSES
  boost "/usr/share/doc/libboost1.74-dev/copyright"
  pugixml "/usr/share/doc/libpugixml-dev/copyright"
  yaml-cpp "/usr/share/doc/libyaml-cpp-dev/copyright"
  re2 "/usr/share/doc/libre2-dev/copyright")
if(WIN32)
  # The static exe also holds the GCC runtime (libstdc++, libgcc: GPL-3 with the GCC
  # Runtime Library Exception, whose GPL text the copyright file only points to) and
  # the mingw-w64 runtime with winpthreads.
  list(APPEND GRAPH_THIRD_PARTY_LICENSES
    gcc-runtime "/usr/share/doc/gcc-mingw-w64-base/copyright"
    gcc-runtime-GPL-3 "/usr/share/common-licenses/GPL-3"
    mingw-w64-winpthreads "/usr/share/doc/mingw-w64-x86-64-dev/copyright")
else()
  # GCC's libbacktrace (BSD-3-Clause) is linked in statically for stack traces.
  string(REGEX MATCH "^[0-9]+" GRAPH_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
  list(APPEND GRAPH_THIRD_PARTY_LICENSES
    gcc-libbacktrace "/usr/share/doc/libgcc-${GRAPH_GCC_MAJOR}-dev/copyright")
endif()
while(GRAPH_THIRD_PARTY_LICENSES)
  list(POP_FRONT GRAPH_THIRD_PARTY_LICENSES name path)
  install(FILES "${path}" DESTINATION "${CMAKE_INSTALL_DOCDIR}/third-party" RENAME "${name}.txt"
          COMPONENT runtime)
endwhile()

set(CPACK_PACKAGE_NAME listener)
set(CPACK_PACKAGE_VENDOR "the listener developers")
set(CPACK_PACKAGE_CONTACT "the listener developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ROS 1 nodes that log, print and publish the messages of a topic")
set(CPACK_PACKAGE_DESCRIPTION
    "listener joins a ROS 1 graph as the node /listener, subscribes to one topic of type std_msgs/String (chatter unless given as the argument) and logs every message that arrives. talker, beside it, publishes \"hello world N\" on that topic at 10 Hz; graph-echo prints the messages of any topic as rostopic echo does, and graph-pub publishes a message of any standard type given as YAML, as rostopic pub does.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# One package of the program alone: the runtime component, installed at the root.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};runtime;/")
set(CPACK_PACKAGE_CHECKSUM SHA256)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" GRAPH_PACKAGE_ARCH)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "listener-${PROJECT_VERSION}-windows-${GRAPH_PACKAGE_ARCH}")
  # Windows cannot read GCC's debug information for stack traces anyway, so the
  # shipped exe is stripped.
  set(CPACK_STRIP_FILES ON)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "listener-${PROJECT_VERSION}-linux-${GRAPH_PACKAGE_ARCH}")
  # Not stripped: the stack traces of a fatal stop read function names and
  # file:line from the debug information.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
