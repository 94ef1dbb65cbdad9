#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// An owned byte block whose allocated size is its length rounded up to a multiple of the granule.
class XBuffer
{
public:
    explicit XBuffer(std::size_t granule = 256);
    XBuffer(const void* bytes, std::size_t length, std::size_t granule = 256);
    XBuffer(const XBuffer& other);
    XBuffer& operator=(const XBuffer& other);
    // The moved-from buffer is left empty (no block, length and size 0).
    XBuffer(XBuffer&& other) noexcept;
    XBuffer& operator=(XBuffer&& other) noexcept;
    virtual ~XBuffer() = default;

    // Grows or shrinks; the kept bytes stay, new bytes are zero.
    void SetLength(std::size_t length);
    // Frees the block.
    void Destroy() noexcept;

    const uint8_t* Data() const noexcept { return data_.get(); }
    uint8_t* Data() noexcept { return data_.get(); }
    std::size_t Length() const noexcept { return length_; }
    std::size_t Size() const noexcept { return size_; }
    std::size_t Granule() const noexcept { return granule_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t length_ = 0;
    std::size_t size_ = 0;
    std::size_t granule_;
};
