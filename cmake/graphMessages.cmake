# graph_add_messages: C++ message types generated from ROS 1 .msg files, for the
# library's own standard packages and for any project that uses the installed graph.
#
#   graph_add_messages(TARGET <target> PACKAGE <package> FILES <file.msg>...
#                      [DEPENDS <message target>...])
#
# makes the static library <target>: for each FILES entry <Type>.msg the header
# <package>/<Type>.hpp (struct <package>::<Type> with its MessageTraits) and its
# source, generated at build time by graph_genmsg. The target links graph::graph and the
# DEPENDS targets (the message targets of the packages whose types the files use, for
# instance graph::std_msgs), and gives users the include folder of the headers. Each
# message target records the .msg files of its package and of everything it depends on
# (the GRAPH_MESSAGE_FILES property, "<package>=<file>" entries), which the generator
# reads to compute MD5 sums and full definition texts.
#
# The generator runs on the build machine: the global property GRAPH_GENMSG holds its
# path and GRAPH_GENMSG_DEPENDS what builds it (graph's own tree, or the installed
# package's graphConfig.cmake set them).

function(graph_add_messages)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;PACKAGE" "FILES;DEPENDS")
  if(NOT arg_TARGET OR NOT arg_PACKAGE OR NOT arg_FILES)
    message(FATAL_ERROR "graph_add_messages needs TARGET, PACKAGE and FILES")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "graph_add_messages: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PACKAGE MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "graph_add_messages: '${arg_PACKAGE}' is not a package name")
  endif()
  get_property(generator GLOBAL PROPERTY GRAPH_GENMSG)
  get_property(generator_depends GLOBAL PROPERTY GRAPH_GENMSG_DEPENDS)
  if(NOT generator)
    message(FATAL_ERROR "graph_add_messages: no graph_genmsg (find_package(graph) first)")
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_messages")
  set(own_files "")
  set(all_files "")
  set(headers "")
  set(sources "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(type "${file}" NAME_WE)
    list(APPEND own_files "${file}")
    list(APPEND all_files "${arg_PACKAGE}=${file}")
    list(APPEND headers "${out}/include/${arg_PACKAGE}/${type}.hpp")
    list(APPEND sources "${out}/src/${arg_PACKAGE}/${type}.cpp")
  endforeach()

  set(dependency_arguments "")
  set(dependency_files "")
  foreach(dependency IN LISTS arg_DEPENDS)
    if(NOT TARGET "${dependency}")
      message(FATAL_ERROR "graph_add_messages: DEPENDS names '${dependency}', which is no target")
    endif()
    get_target_property(entries "${dependency}" GRAPH_MESSAGE_FILES)
    if(NOT entries)
      message(FATAL_ERROR "graph_add_messages: '${dependency}' is not a message target")
    endif()
    list(APPEND all_files ${entries})
  endforeach()
  list(REMOVE_DUPLICATES all_files)
  foreach(entry IN LISTS all_files)
    string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1" package "${entry}")
    string(REGEX REPLACE "^([^=]*)=(.*)$" "\\2" file "${entry}")
    if(NOT package STREQUAL arg_PACKAGE)
      list(APPEND dependency_arguments --dependency "${entry}")
      list(APPEND dependency_files "${file}")
    endif()
  endforeach()

  add_custom_command(
    OUTPUT ${headers} ${sources}
    COMMAND "${generator}" --package "${arg_PACKAGE}" --output "${out}" ${dependency_arguments} ${own_files}
    DEPENDS ${own_files} ${dependency_files} "${generator}" ${generator_depends}
    COMMENT "Generating the C++ message types of ${arg_PACKAGE}"
    VERBATIM)

  add_library(${arg_TARGET} STATIC ${sources} ${headers})
  target_include_directories(${arg_TARGET} PUBLIC "$<BUILD_INTERFACE:${out}/include>")
  target_link_libraries(${arg_TARGET} PUBLIC graph::graph ${arg_DEPENDS})
  target_compile_features(${arg_TARGET} PUBLIC cxx_std_23)
  # Each type's source is small and includes much the same: compiled in batches.
  set_target_properties(${arg_TARGET} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE 16
    GRAPH_MESSAGE_PACKAGE "${arg_PACKAGE}"
    GRAPH_MESSAGE_FILES "${all_files}")
endfunction()
