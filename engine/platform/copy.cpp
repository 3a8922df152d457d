// Copying a stretch of the input into an output: in the kernel where asked and the platform can,
// else through a fixed buffer, so that memory does not grow with the file.
#include <vector>

#include "platform.h"

namespace kestrin::platform {

OutputFile::Copied OutputFile::copyFrom(InputFile& input,
                                        std::uint64_t offset,
                                        std::uint64_t count,
                                        std::uint64_t at,
                                        CopyWay way) {
    if (way == CopyWay::InKernel) {
        switch (copyInKernel(input, offset, count, at)) {
            case KernelCopy::Done: return Copied::Done;
            case KernelCopy::InputEnded: return Copied::InputEnded;
            case KernelCopy::ReadFailed: return Copied::ReadFailed;
            case KernelCopy::WriteFailed: return Copied::WriteFailed;
            case KernelCopy::NotInKernel: break;
        }
    }
    std::vector<std::uint8_t> buffer(count < kCopyPiece ? static_cast<std::size_t>(count)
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
        if (!write(at, buffer.data(), size)) return Copied::WriteFailed;
        at += size;
        offset += size;
        count -= size;
    }
    return Copied::Done;
}

}  // namespace kestrin::platform
