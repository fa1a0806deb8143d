# The sources of graph_genmsg: its own, and the library's files that read message
# definitions (and what they use). The generator is built from these alone, not from
# the whole library, so that a cross build can also build it natively in a few seconds
# and with nothing but the standard library and Boost's headers (tools/genmsg/).
# Paths are relative to the root of the repository.
set(GRAPH_GENMSG_SOURCES
  tools/genmsg/generator.cpp
  tools/genmsg/main.cpp
  graph/error/error.cpp
  graph/msgs/definition.cpp
  graph/msgs/definition_loader.cpp
  graph/msgs/definition_parser.cpp
  graph/msgs/definition_set.cpp
  graph/util/md5.cpp)
