// Where encoders and page writers put their bytes: a socket, an output
// buffer, a file or (in tests) a string. Writing never fails from the
// writer's point of view; a sink that cannot deliver remembers that itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qavo {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char* bytes, std::size_t length) = 0;
    void write(std::string_view text) { write(text.data(), text.size()); }
};

class StringSink final : public ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override { text.append(bytes, length); }
    std::string text;
};

}  // namespace qavo
