#pragma once
// The body of a request to the node XML-RPC endpoint as Beast's parser fills it. It
// grows only as the bytes come, in blocks of one size, and is made one piece once the
// request is complete. Beast's own string body reserves the whole announced
// Content-Length at once and grows by reallocating: peers announcing the cap and
// sending little would hold memory they never sent, and bodies of every size, refused
// or abandoned midway, would leave the heap in pieces that no later body fits, so the
// node would hold far more than the connection slots count. Used on one connection's
// strand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>

namespace graph::xmlrpc::endpoint {

class BodyBytes {
 public:
  // The bytes still to come, when the request announced its length: no block is made
  // larger than that.
  void expect(std::uint64_t bytes) noexcept { expected_ = bytes; }
  void append(const char* data, std::size_t size);
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The memory its blocks take.
  std::size_t capacity() const noexcept { return capacity_; }
  // The whole body, made one block first when it is not; valid until the next change.
  std::string_view whole();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t expected_ = 0;
};

// Beast's body concept names the members `value_type` and `reader`.
struct RequestBody {
  using value_type = BodyBytes;

  class reader {
   public:
    template <bool IsRequest, class Fields>
    reader(boost::beast::http::header<IsRequest, Fields>&, value_type& body) : body_(body) {}

    // The parser has checked the announced length against its body limit already.
    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) body_.expect(*length);
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t size = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        body_.append(static_cast<const char*>(it->data()), it->size());
        size += it->size();
      }
      ec = {};
      return size;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace graph::xmlrpc::endpoint
