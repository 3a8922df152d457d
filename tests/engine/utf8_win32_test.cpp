// Names between UTF-16 and UTF-8: whole in both directions, and refused rather than misspelt.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace {

struct Spelling {
    std::wstring wide;
    std::string utf8;
};

TEST(Utf8, NamesKeepTheirSpellingBothWays) {
    const Spelling cases[] = {
        {L"", ""},
        {L"Omega.PMP", "Omega.PMP"},
        {L"\u03a9mega.PMP", "\xce\xa9mega.PMP"},
        {L"caf\u00e9 100%.PMP", "caf\xc3\xa9 100%.PMP"},
        {L"\u0424\u043e\u0442\u043e.PMP", "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.PMP"},
        {L"\u5199\u771f.PMP", "\xe5\x86\x99\xe7\x9c\x9f.PMP"},
        // Outside the basic plane: a surrogate pair in UTF-16, four bytes in UTF-8.
        {L"\U0001F4F7.PMP", "\xf0\x9f\x93\xb7.PMP"},
        // A zero inside a counted text is a character like any other.
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Spelling& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8FromWide(c.wide.data(), c.wide.size()), c.utf8);
        EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
    }
}

TEST(Utf8, InvalidTextGivesNothing) {
    const std::wstring badWide[] = {
        std::wstring(1, wchar_t(0xD83D)) + L".PMP",  // a high surrogate with no low one
        L"x" + std::wstring(1, wchar_t(0xDCF7)),     // a low surrogate alone
    };
    for (const std::wstring& wide : badWide)
        EXPECT_EQ(Utf8FromWide(wide.data(), wide.size()), std::nullopt);
    const std::string badUtf8[] = {"\xce", "a\xff.PMP", "\xed\xa0\x80"};
    for (const std::string& utf8 : badUtf8)
        EXPECT_EQ(WideFromUtf8(utf8), std::nullopt) << utf8;
}

TEST(Utf8, OnlyTheCountedPartIsTaken) {
    const wchar_t text[] = L"\u03a9mega.PMP and more";
    EXPECT_EQ(Utf8FromWide(text, 9), "\xce\xa9mega.PMP");
}

}  // namespace
