#pragma once

#include <cstddef>
#include <string_view>

namespace trallix {

// A growable byte buffer for documents of hundreds of megabytes. Room is
// reserved as address space and backed by memory only where written; on
// Linux it asks for huge pages, which makes filling and writing such a
// buffer many times faster than with small pages.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    ~TextBuffer();

    void Reserve(std::size_t capacity);

    void Append(std::string_view text)
    {
        if (text.size() > capacity_ - size_) {
            Grow(text.size());
        }
        // Empty views may carry a null pointer, which memcpy must not see.
        if (!text.empty()) {
            CopyIn(text);
        }
    }

    // Empties the buffer and keeps its memory for the next fill.
    void Clear() { size_ = 0; }

    std::string_view View() const { return {data_, size_}; }
    std::size_t Size() const { return size_; }

private:
    void Grow(std::size_t more);
    void CopyIn(std::string_view text);
    void Release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace trallix
