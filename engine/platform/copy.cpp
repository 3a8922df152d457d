// Copying a stretch of the input into an output: in the kernel where asked and the platform can,
// else through a fixed buffer, so that memory does not grow with the file.
#include <cstring>
#include <vector>

#include "platform.h"

namespace kestrin::platform {

OutputFile::Copied OutputFile::copyFrom(InputFile& input,
                                        std::uint64_t offset,
                                        std::uint64_t count,
                                        std::uint64_t at,
                                        CopyWay way,
                                        const std::uint8_t* after,
                                        std::size_t afterCount) {
    const auto writeAfter = [&] {
        return afterCount == 0 || write(at, after, afterCount) ? Copied::Done : Copied::WriteFailed;
    };
    if (way == CopyWay::InKernel) {
        switch (copyInKernel(input, offset, count, at)) {
            case KernelCopy::Done: return writeAfter();
            case KernelCopy::InputEnded: return Copied::InputEnded;
            case KernelCopy::ReadFailed: return Copied::ReadFailed;
            case KernelCopy::WriteFailed: return Copied::WriteFailed;
            case KernelCopy::NotInKernel: break;
        }
    }
    const std::uint64_t whole = count + afterCount;
    std::vector<std::uint8_t> buffer(whole < kCopyPiece ? static_cast<std::size_t>(whole)
                                                        : kCopyPiece);
    while (count > 0) {
        const std::size_t want =
            count < buffer.size() ? static_cast<std::size_t>(count) : buffer.size();
        const std::int64_t got = input.readAt(offset, buffer.data(), want);
        if (got < 0) {
            m_error = input.error();
            return Copied::ReadFailed;
        }
        if (got == 0) return Copied::InputEnded;
        const auto size = static_cast<std::size_t>(got);
        // The last piece takes the bytes after it along, where they fit.
        const bool along = size == count && afterCount > 0 && size + afterCount <= buffer.size();
        if (along) std::memcpy(buffer.data() + size, after, afterCount);
        if (!write(at, buffer.data(), along ? size + afterCount : size)) return Copied::WriteFailed;
        if (along) afterCount = 0;
        at += size;
        offset += size;
        count -= size;
    }
    return writeAfter();
}

}  // namespace kestrin::platform
