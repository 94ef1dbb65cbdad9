#include "foundation/xbuffer.h"

#include "foundation/xexception.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

XBuffer::XBuffer(std::size_t granule) : granule_(granule == 0 ? 1 : granule) {}

XBuffer::XBuffer(const void* bytes, std::size_t length, std::size_t granule) : XBuffer(granule)
{
    SetLength(length);
    if (bytes != nullptr && length > 0) {
        std::memcpy(data_.get(), bytes, length);
    }
}

XBuffer::XBuffer(const XBuffer& other) : XBuffer(other.data_.get(), other.length_, other.granule_) {}

XBuffer& XBuffer::operator=(const XBuffer& other)
{
    if (this != &other) {
        XBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

XBuffer::XBuffer(XBuffer&& other) noexcept
    : data_(std::move(other.data_)), length_(std::exchange(other.length_, 0)),
      size_(std::exchange(other.size_, 0)), granule_(other.granule_)
{
}

XBuffer& XBuffer::operator=(XBuffer&& other) noexcept
{
    if (this != &other) {
        data_ = std::move(other.data_);
        length_ = std::exchange(other.length_, 0);
        size_ = std::exchange(other.size_, 0);
        granule_ = other.granule_;
    }
    return *this;
}

void XBuffer::SetLength(std::size_t length)
{
    const std::size_t size = (length + granule_ - 1) / granule_ * granule_;
    if (size != size_) {
        std::unique_ptr<uint8_t[]> block;
        if (size > 0) {
            try {
                block = std::make_unique<uint8_t[]>(size); // zero-filled
            } catch (const std::bad_alloc&) {
                throw XException(data_ ? "Failed to reallocate memory." : "Failed to allocate memory.", 0);
            }
            if (data_) {
                std::memcpy(block.get(), data_.get(), std::min(length_, length));
            }
        }
        data_ = std::move(block);
        size_ = size;
    } else if (length > length_) {
        std::memset(data_.get() + length_, 0, length - length_);
    }
    length_ = length;
}

void XBuffer::Destroy() noexcept
{
    data_.reset();
    length_ = 0;
    size_ = 0;
}
