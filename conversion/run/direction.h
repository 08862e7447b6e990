#pragma once

// Which way a file converts, told by its bytes rather than its name: the UAM
// signature makes it a UAM file (to GPX), XML a GPX file (to UAM). A file
// that is neither goes the way its name's ending says, so that its refusal
// comes from the reader the user meant it for.

#include <cstddef>
#include <filesystem>
#include <span>

namespace trallix {

enum class ContentKind { Uam, Xml, Unknown };

// Enough of the start to see past a byte-order mark and leading blank lines.
inline constexpr std::size_t kContentHeadBytes = 4096;

ContentKind KindOfContent(std::span<const unsigned char> head);

// True where `head` (the file's first bytes) converts to UAM.
bool ConvertsToUam(std::span<const unsigned char> head, const std::filesystem::path& name);
// The same for a file, from its first kContentHeadBytes; one that cannot be
// read goes by its name, and its run then says why it cannot be read.
bool ConvertsToUam(const std::filesystem::path& path);

}  // namespace trallix
