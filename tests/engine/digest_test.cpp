// The PMP file's digest: SHA-256's published test messages, fed whole and in uneven pieces.
#include "digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestrin {
namespace {

std::string hex(const PmpDigest& digest) {
    std::string text;
    char two[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

TEST(DigestTest, PublishedMessagesGiveTheirDigestsInAnyPieces) {
    const std::string million(1000000, 'a');
    // (message, the first 128 bits of its published SHA-256)
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb924"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223"},
        // 56 bytes: the length no longer fits in the first block's padding.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65},
                                  c.message.size() + 1}) {
            Sha256 sha;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.message.data());
            for (std::size_t at = 0; at < c.message.size(); at += piece)
                sha.add(bytes + at, std::min(piece, c.message.size() - at));
            EXPECT_EQ(hex(sha.finish128()), c.digest) << c.message.size() << " in " << piece;
        }
    }
}

}  // namespace
}  // namespace kestrin
