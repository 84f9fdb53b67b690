#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace corvane::host {

// Overwrites a buffer before it is released.
inline void wipeBuffer(void *data, std::size_t size)
{
    auto *bytes = static_cast<volatile unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// A secret's bytes, overwritten with zeros when the holder lets go of them.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const char> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(SecretBytes &&other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes &operator=(SecretBytes &&other) noexcept
    {
        wipe();
        bytes_ = std::move(other.bytes_);
        return *this;
    }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes() { wipe(); }

    std::span<const char> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    void wipe()
    {
        wipeBuffer(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

    std::vector<char> bytes_;
};

} // namespace corvane::host
