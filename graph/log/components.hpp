#pragma once
// Component names under which the client library raises diagnostics. A GRAPH_LOG
// directive selects by prefix, so related components share their leading words.

#include <string_view>

namespace graph::log::components {

inline constexpr std::string_view kSubscriber = "graph::tcpros::subscriber";
inline constexpr std::string_view kPublisher = "graph::tcpros::publisher";
inline constexpr std::string_view kAcceptor = "graph::tcpros::acceptor";
inline constexpr std::string_view kCore = "graph::node::core";
inline constexpr std::string_view kTopics = "graph::node::topics";
inline constexpr std::string_view kSubscriptions = "graph::node::subscriptions";
inline constexpr std::string_view kXmlrpc = "graph::node::xmlrpc";
inline constexpr std::string_view kQueue = "graph::util::queue";
// The diagnostics logger itself: the count of lines it had to drop.
inline constexpr std::string_view kDiagnostics = "graph::log::diagnostics";
inline constexpr std::string_view kHttpServer = "http_server";
inline constexpr std::string_view kHttpClient = "http_client";

}  // namespace graph::log::components
