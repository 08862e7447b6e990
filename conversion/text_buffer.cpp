/*
 * Implements a growable byte buffer that holds one block of memory, from mmap on Linux and from
 * malloc elsewhere. Appending asks for room first and then copies to the end of the filled part,
 * so growth happens before a byte is written. Capacity and block change together, since the
 * capacity is also the length the block is given back with.
 */
#include "text_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace trallix {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20U;
// A small document would only pay for zeroing a whole huge page it does not fill.
constexpr std::size_t kHugePagesFrom = std::size_t{32} << 20U;

#if defined(__linux__)
void AdviseHugePages(void* memory, std::size_t capacity)
{
    // Smaller blocks stay on ordinary pages. Growth asks again, so a buffer that starts at 2 MiB
    // gets the advice once it reaches 32 MiB.
    if (capacity >= kHugePagesFrom) {
        madvise(memory, capacity, MADV_HUGEPAGE);  // advice only: small pages still work
    }
}
#endif

char* Allocate(std::size_t capacity)
{
#if defined(__linux__)
    void* memory = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);  // cppcheck-suppress invalidFunctionArg ; no file: fd -1
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    AdviseHugePages(memory, capacity);
    return static_cast<char*>(memory);
#else
    void* memory = std::malloc(capacity);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<char*>(memory);
#endif
}

// `capacity` must be the block's present length, because munmap releases exactly that range; free
// needs only the pointer.
void Free(char* data, std::size_t capacity) noexcept
{
#if defined(__linux__)
    munmap(data, capacity);
#else
    (void)capacity;
    std::free(data);
#endif
}

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

TextBuffer::~TextBuffer()
{
    Release();
}

void TextBuffer::Release() noexcept
{
    if (data_ != nullptr) {
        Free(data_, capacity_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void TextBuffer::Reserve(std::size_t capacity)
{
    if (capacity <= capacity_) {
        return;
    }
    // Rounds up to whole huge pages: 3,000,000 bytes become 4,194,304, two pages of 2 MiB. The
    // block may move below, so a view taken earlier must not be used afterwards.
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
#if defined(__linux__)
    if (data_ != nullptr) {
        // Moves the pages rather than copying them: no second copy of a large document.
        void* moved = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        // On failure the old block is still mapped and the members are untouched, so the contents
        // survive the exception.
        if (moved == MAP_FAILED) {
            throw std::bad_alloc();
        }
        AdviseHugePages(moved, capacity);
        data_ = static_cast<char*>(moved);
        capacity_ = capacity;
        return;
    }
#endif
    char* data = Allocate(capacity);
    if (size_ != 0) {
        std::memcpy(data, data_, size_);
    }
    // Release sets the size to zero, so it is kept here first; the old block goes only after its
    // bytes were copied.
    const std::size_t size = size_;
    Release();
    data_ = data;
    size_ = size;
    capacity_ = capacity;
}

void TextBuffer::Grow(std::size_t more)
{
    // Doubling keeps the number of growths small over many short appends, while a text larger than
    // that gets the room it needs.
    Reserve(std::max(size_ + more, capacity_ * 2));
}

void TextBuffer::CopyIn(std::string_view text)
{
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

}  // namespace trallix
