// The practical limit of a subscriber that logs what it receives: plain POSIX sockets
// and no library at all. It registers at the master (ROS_MASTER_URI) with
// registerSubscriber, asks the first publisher with requestTopic, exchanges headers,
// reads frames and writes one line "Received: <text>" per message to standard output,
// one write(2) per line. SIGINT or SIGTERM: unregisterSubscriber, exit 0.
//
// Usage: raw_subscriber [topic, default /chatter]
// Its own XML-RPC port is opened for the caller API but never served: the benchmark
// registers the publisher first and changes nothing while this subscriber runs.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kCallerId[] = "/raw_subscriber";
constexpr char kType[] = "std_msgs/String";
constexpr char kMd5[] = "992ce8a1687cec8c8bd883ec73ca41d1";

volatile sig_atomic_t stop_requested = 0;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "raw_subscriber: %s\n", why.c_str());
  std::exit(1);
}

struct Uri {
  std::string host;
  std::string port;
};

Uri split(const std::string& uri) {
  auto rest = uri.substr(uri.find("://") == std::string::npos ? 0 : uri.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  auto colon = rest.rfind(':');
  if (colon == std::string::npos) return {rest, "80"};
  return {rest.substr(0, colon), rest.substr(colon + 1)};
}

int connect_to(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) die("cannot resolve " + host);
  for (auto* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      freeaddrinfo(found);
      return fd;
    }
    if (fd >= 0) close(fd);
  }
  die("cannot connect to " + host + ":" + port);
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    auto n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die(std::string("write failed: ") + std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string param(const std::string& text) { return "<param><value><string>" + text + "</string></value></param>"; }

// One XML-RPC call over HTTP/1.0; returns the whole answer, headers included.
std::string call(const std::string& uri, const std::string& method, const std::string& params) {
  auto [host, port] = split(uri);
  std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>" + params +
                     "</params></methodCall>";
  std::string request = "POST /RPC2 HTTP/1.0\r\nHost: " + host +
                        "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                        body;
  int fd = connect_to(host, port);
  write_all(fd, request.data(), request.size());
  std::string answer;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read failed during " + method);
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// The text of the next element <tag> after `from` (for <string>, <i4>, <int>).
std::string next_text(const std::string& xml, std::size_t& from, const std::string& tag) {
  auto open = xml.find("<" + tag + ">", from);
  if (open == std::string::npos) return {};
  open += tag.size() + 2;
  from = xml.find('<', open);
  return xml.substr(open, from - open);
}

// The text of the next <value> after `from`: typed (<value><string>x</string></value>) or
// untyped (<value>x</value>, a string too), as XML-RPC allows and roscpp answers.
std::string next_value_text(const std::string& xml, std::size_t& from) {
  auto open = xml.find("<value>", from);
  if (open == std::string::npos) return {};
  from = open + 7;
  if (xml.compare(from, 8, "<string>") == 0) return next_text(xml, from, "string");
  auto end = xml.find('<', from);
  auto text = xml.substr(from, end - from);
  from = end;
  return text;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);  // little-endian machine
  return v;
}

void on_stop(int) { stop_requested = 1; }

// Fills `data` from the socket. False when a stop was requested meanwhile; when the
// publisher has gone it waits to be stopped (no reconnection) and then returns false.
bool read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0 && !stop_requested) {
    auto n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      while (!stop_requested) pause();
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return size == 0 && !stop_requested;
}

}  // namespace

int main(int argc, char** argv) {
  std::string topic = argc > 1 ? argv[1] : "/chatter";
  if (topic[0] != '/') topic = "/" + topic;
  const char* env = std::getenv("ROS_MASTER_URI");
  std::string master = env ? env : "http://localhost:11311/";

  struct sigaction action {};
  action.sa_handler = on_stop;  // no SA_RESTART: a blocked read returns EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  int api = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(api, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(api, 16) != 0 ||
      getsockname(api, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    die("cannot open the caller API port");
  std::string caller_api = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  auto registered =
      call(master, "registerSubscriber", param(kCallerId) + param(topic) + param(kType) + param(caller_api));
  auto found = registered.find("http://");
  if (found == std::string::npos) die("no publisher of " + topic + " is registered: " + registered);
  auto publisher = registered.substr(found, registered.find('<', found) - found);

  auto answer = call(publisher, "requestTopic",
                     param(kCallerId) + param(topic) +
                         "<param><value><array><data><value><array><data><value><string>TCPROS</string></value>"
                         "</data></array></value></data></array></value></param>");
  std::size_t at = answer.find("TCPROS");
  if (at == std::string::npos) die("requestTopic answered without TCPROS: " + answer);
  std::string host = next_value_text(answer, at);
  std::size_t at_int = at;
  std::string port = next_text(answer, at, "i4");
  if (port.empty()) port = next_text(answer, at_int, "int");

  int fd = connect_to(host, port);
  std::string header;
  for (std::string field : {std::string("message_definition=string data\n"), "callerid=" + std::string(kCallerId),
                            "topic=" + topic, "md5sum=" + std::string(kMd5), "type=" + std::string(kType)}) {
    put_u32(header, static_cast<std::uint32_t>(field.size()));
    header += field;
  }
  std::string block;
  put_u32(block, static_cast<std::uint32_t>(header.size()));
  write_all(fd, (block + header).data(), block.size() + header.size());

  // Each frame as the node has to read it: its 4 length bytes, then its N bytes in
  // one read into a buffer sized from N (reused here); then one write per line.
  std::string payload;
  std::string line = "Received: ";
  bool header_done = false;
  while (!stop_requested) {
    char length[4];
    if (!read_exactly(fd, length, 4)) continue;
    payload.resize(get_u32(length));
    if (!read_exactly(fd, payload.data(), payload.size())) continue;
    if (!header_done) {
      if (payload.find("md5sum=") == std::string::npos) die("publisher refused the connection: " + payload);
      header_done = true;
    } else if (payload.size() >= 4 && get_u32(payload.data()) <= payload.size() - 4) {
      line.resize(10);
      line.append(payload.data() + 4, get_u32(payload.data()));
      line.push_back('\n');
      write_all(STDOUT_FILENO, line.data(), line.size());
    }
  }
  call(master, "unregisterSubscriber", param(kCallerId) + param(topic) + param(caller_api));
  return 0;
}
