#pragma once
// Component names under which the client library raises diagnostics. A GRAPH_LOG
// directive selects by prefix, so related components share their leading words.

#include <string_view>

namespace graph::log::components {

inline constexpr std::string_view subscriber = "graph::tcpros::subscriber";
inline constexpr std::string_view publisher = "graph::tcpros::publisher";
inline constexpr std::string_view acceptor = "graph::tcpros::acceptor";
inline constexpr std::string_view core = "graph::node::core";
inline constexpr std::string_view topics = "graph::node::topics";
inline constexpr std::string_view subscriptions = "graph::node::subscriptions";
inline constexpr std::string_view xmlrpc = "graph::node::xmlrpc";
inline constexpr std::string_view queue = "graph::util::queue";
inline constexpr std::string_view http_server = "http_server";
inline constexpr std::string_view http_client = "http_client";

}  // namespace graph::log::components
