#pragma once

#include "foundation/xexception.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

// A growable array of element pointers that can keep itself sorted. The slots grow and shrink by a
// fixed step (the growth). The vector does not own its elements: Destroy frees the slots only,
// DestroyOwning deletes the elements as well. XOwningVector does the latter on destruction.
template <class T> class XVector
{
public:
    // Negative, zero or positive as a orders before, with or after b.
    using CompareFn = int (*)(const T& a, const T& b);

    explicit XVector(uint32_t growth = 16, CompareFn compare = nullptr)
        : growth_(growth == 0 ? 1 : growth), compare_(compare)
    {
    }
    XVector(const XVector&) = delete;
    XVector& operator=(const XVector&) = delete;
    XVector(XVector&& other) noexcept
        : items_(std::move(other.items_)), growth_(other.growth_),
          capacity_(std::exchange(other.capacity_, 0)), count_(std::exchange(other.count_, 0)),
          compare_(other.compare_)
    {
    }
    virtual ~XVector() = default;

    // Unsorted: appends. Sorted: inserts after the last equal element, or before the first greater
    // one, so that equal elements keep their insertion order. Returns the index used.
    int Add(T* item)
    {
        if (compare_ == nullptr) {
            Insert(item, count_);
            return count_ - 1;
        }
        int mid = 0;
        int index = 0;
        if (BinarySearch(*item, mid) != nullptr) {
            index = mid;
            while (index < count_ && compare_(*items_[index], *item) == 0) {
                ++index;
            }
        } else {
            index = mid;
            while (index < count_ && compare_(*items_[index], *item) <= 0) {
                ++index;
            }
            while (index > 0 && compare_(*items_[index - 1], *item) > 0) {
                --index;
            }
        }
        Insert(item, index);
        return index;
    }

    // Inserts at index (clamped to the end).
    void Insert(T* item, int index)
    {
        if (count_ == capacity_) {
            Resize(capacity_ + static_cast<int>(growth_));
        }
        index = std::clamp(index, 0, count_);
        std::move_backward(items_.get() + index, items_.get() + count_, items_.get() + count_ + 1);
        items_[index] = item;
        ++count_;
    }

    // Removes the slot at index and returns its element (none for a bad index).
    T* RemoveAt(int index)
    {
        if (index < 0 || index >= count_) {
            return nullptr;
        }
        T* removed = items_[index];
        std::move(items_.get() + index + 1, items_.get() + count_, items_.get() + index);
        --count_;
        if (count_ == capacity_ - static_cast<int>(growth_)) {
            Resize(count_);
        }
        return removed;
    }

    // Removes the element found by Find; returns it, or none when absent.
    T* Remove(const T* item)
    {
        int index = -1;
        T* found = Find(item, &index);
        return found != nullptr ? RemoveAt(index) : nullptr;
    }

    // Sorted: binary search for an equal element (index receives the last midpoint, also when
    // nothing is found). Unsorted: the same pointer (index receives -1 when absent).
    T* Find(const T* item, int* index = nullptr) const
    {
        if (item == nullptr) {
            return nullptr;
        }
        if (compare_ != nullptr) {
            int mid = 0;
            T* found = BinarySearch(*item, mid);
            if (index != nullptr) {
                *index = mid;
            }
            return found;
        }
        for (int i = 0; i < count_; ++i) {
            if (items_[i] == item) {
                if (index != nullptr) {
                    *index = i;
                }
                return items_[i];
            }
        }
        if (index != nullptr) {
            *index = -1;
        }
        return nullptr;
    }

    // Sorted vectors: the element equal to item when there is one (item is then not added),
    // otherwise item after adding it.
    T* FindOrAdd(T* item)
    {
        if (T* found = Find(item)) {
            return found;
        }
        Add(item);
        return item;
    }

    // Linear search with the caller's predicate.
    template <class Pred> T* FindIf(Pred&& pred, int* index = nullptr) const
    {
        for (int i = 0; i < count_; ++i) {
            if (pred(*items_[i])) {
                if (index != nullptr) {
                    *index = i;
                }
                return items_[i];
            }
        }
        if (index != nullptr) {
            *index = -1;
        }
        return nullptr;
    }

    // The element at index, none for a bad index.
    T* At(int index) const { return (index >= 0 && index < count_) ? items_[index] : nullptr; }
    T* operator[](int index) const { return At(index); }
    int Count() const noexcept { return count_; }
    int Capacity() const noexcept { return capacity_; }
    uint32_t Growth() const noexcept { return growth_; }
    bool IsSorted() const noexcept { return compare_ != nullptr; }
    T* const* Items() const noexcept { return items_.get(); }

    T* const* begin() const noexcept { return items_.get(); }
    T* const* end() const noexcept { return items_.get() + count_; }

    // Frees the slots; the elements are left to their owners.
    void Destroy() noexcept
    {
        items_.reset();
        capacity_ = 0;
        count_ = 0;
    }

    // Deletes every element in order, stopping at the first empty slot, then frees the slots.
    void DestroyOwning() noexcept
    {
        for (int i = 0; i < count_ && items_[i] != nullptr; ++i) {
            std::unique_ptr<T> owned(items_[i]);
            items_[i] = nullptr;
        }
        Destroy();
    }

private:
    T* BinarySearch(const T& item, int& mid) const
    {
        int low = 0;
        int high = count_ - 1;
        mid = 0;
        while (low <= high) {
            mid = low + (high - low) / 2;
            const int c = compare_(*items_[mid], item);
            if (c == 0) {
                return items_[mid];
            }
            if (c < 0) {
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        return nullptr;
    }

    void Resize(int capacity)
    {
        if (capacity == 0) {
            items_.reset();
            capacity_ = 0;
            return;
        }
        std::unique_ptr<T*[]> slots;
        try {
            slots = std::make_unique<T*[]>(static_cast<std::size_t>(capacity));
        } catch (const std::bad_alloc&) {
            throw XException(items_ ? "Failed to reallocate memory." : "Failed to allocate memory.", 0);
        }
        std::copy(items_.get(), items_.get() + count_, slots.get());
        items_ = std::move(slots);
        capacity_ = capacity;
    }

    std::unique_ptr<T*[]> items_;
    uint32_t growth_;
    int capacity_ = 0;
    int count_ = 0;
    CompareFn compare_;
};

// An XVector that owns its elements: they are deleted with it.
template <class T> class XOwningVector : public XVector<T>
{
public:
    using XVector<T>::XVector;
    XOwningVector(XOwningVector&&) noexcept = default;
    ~XOwningVector() override { this->DestroyOwning(); }

    // Takes ownership of item and adds it; returns it.
    T* Add(std::unique_ptr<T> item)
    {
        XVector<T>::Add(item.get());
        return item.release();
    }
    // Sorted: the equal element when there is one (item is then deleted), else item, now owned.
    T* FindOrAdd(std::unique_ptr<T> item)
    {
        T* found = XVector<T>::FindOrAdd(item.get());
        if (found == item.get()) {
            item.release();
        }
        return found;
    }
    // Removes the slot at index and hands its element back to the caller.
    std::unique_ptr<T> Take(int index) { return std::unique_ptr<T>(XVector<T>::RemoveAt(index)); }
    // Removes and deletes the element at index.
    void Erase(int index) { Take(index); }
};

// Walks a vector: Next returns the following element, or none at the end.
template <class T> class XVectorIterator
{
public:
    explicit XVectorIterator(const XVector<T>& vector) : vector_(vector) {}
    T* Next()
    {
        if (index_ >= vector_.Count()) {
            return nullptr;
        }
        return vector_.At(index_++);
    }

private:
    const XVector<T>& vector_;
    int index_ = 0;
};
