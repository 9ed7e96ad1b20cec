// Windows: SO_REUSEADDR would let another process bind the same port and take
// connections; SO_EXCLUSIVEADDRUSE forbids exactly that.
#include <winsock2.h>

#include "keeper/serve/listen_socket_options.h"

namespace keeper {
namespace {

// A boolean option in the shape Asio's set_option takes.
class ExclusiveAddressUse {
 public:
  template <typename Protocol>
  int level(const Protocol&) const {
    return SOL_SOCKET;
  }
  template <typename Protocol>
  int name(const Protocol&) const {
    return SO_EXCLUSIVEADDRUSE;
  }
  template <typename Protocol>
  const void* data(const Protocol&) const {
    return &value_;
  }
  template <typename Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof(value_);
  }

 private:
  int value_ = 1;
};

}  // namespace

void SetListenSocketOptions(boost::asio::ip::tcp::acceptor& acceptor,
                            boost::system::error_code& error) {
  acceptor.set_option(ExclusiveAddressUse(), error);
}

}  // namespace keeper
