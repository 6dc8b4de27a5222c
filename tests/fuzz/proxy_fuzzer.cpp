// libFuzzer over the PROXY header parser: any bytes, read as they come a
// byte at a time, must never be taken as more than was received, and a
// header found must read the same once more bytes follow it.
#include <cstdlib>
#include <vector>

#include "wire/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> input(bytes, size);
    for (std::size_t length = 0; length <= size; ++length) {
        const ProxyHeader header = ParseProxyHeader(input.first(length));
        if (header.status == ProxyHeader::Status::Incomplete) {
            continue;
        }
        if (header.status != ProxyHeader::Status::Refused) {
            if (header.length == 0 || header.length > length || header.length > ProxyHeaderLimit) {
                std::abort();
            }
            const ProxyHeader again = ParseProxyHeader(input);
            if (again.status != header.status || again.length != header.length || again.address != header.address) {
                std::abort();
            }
        }
        break;
    }
    return 0;
}
