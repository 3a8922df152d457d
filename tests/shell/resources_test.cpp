// The resources compiled into the built kestrin.exe, read back from the file and checked against
// the templates, string, icon, picture, version block and manifest the program is meant to carry.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrin_version.h"
#include "resource.h"

namespace {

const char* const kExePath = KESTRIN_EXE;
// The version in the forms the program shows it: "major, minor, patch, 1" in the version
// block's text entries, major.minor in the About box.
const std::string kVersionText = std::to_string(KESTRIN_VERSION_MAJOR) + ", " +
                                 std::to_string(KESTRIN_VERSION_MINOR) + ", " +
                                 std::to_string(KESTRIN_VERSION_PATCH) + ", 1";
const std::string kAboutVersion = "kestrin, Version " + std::to_string(KESTRIN_VERSION_MAJOR) +
                                  "." + std::to_string(KESTRIN_VERSION_MINOR);

// The program, mapped as data: nothing in it runs.
class ProgramResources : public ::testing::Test {
  protected:
    // Runs once before the first test of the fixture, so the tests share one mapping. A failure
    // leaves module null, which SetUp reports for each test.
    static void SetUpTestSuite() {
        module = LoadLibraryExA(kExePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
    // The fatal assertion keeps a test body from running with a null module. FindResourceA would
    // take null to mean the test executable itself and search the wrong file.
    void SetUp() override { ASSERT_NE(module, nullptr) << "cannot map " << kExePath; }

    // Returns a copy of one resource, or an empty vector if the file has none with that id and
    // type. Callers therefore check the size, or let Reader throw, before they use the content.
    static std::vector<std::uint8_t> bytes(UINT id, LPCSTR type) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
        if (!found) return {};
        // LockResource gives a pointer into the mapping, which needs no release of its own but
        // ends with FreeLibrary. The copy made from it does not depend on the mapping.
        const auto* data =
            static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
        return std::vector<std::uint8_t>(data, data + SizeofResource(module, found));
    }

    static HMODULE module;
};
HMODULE ProgramResources::module = nullptr;

// Reads the little-endian fields of a resource one after another.
class Reader {
  public:
    // Keeps a reference, not a copy, so the vector must outlive the Reader. A temporary passed
    // here would be gone by the first read.
    explicit Reader(const std::vector<std::uint8_t>& data) : m_data(data) {}

    // T must be a plain type whose memory layout equals the stored bytes, since the value is
    // copied as it stands and the position moves on by sizeof(T).
    template <class T>
    T read() {
        T value{};
        // Checked before the copy, so a truncated or missing resource ends the test with an
        // exception instead of reading past the buffer.
        if (m_pos + sizeof(T) > m_data.size()) throw std::out_of_range("resource ends early");
        // Fields may lie at offsets that do not suit T's alignment; memcpy copes with that where a
        // pointer cast would not.
        std::memcpy(&value, m_data.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    // Rounds the position up to a multiple of four, counted from the start of the resource: 90
    // becomes 92, and 92 stays.
    void alignTo4() { m_pos = (m_pos + 3) & ~std::size_t{3}; }
    // Does no range check itself; if it goes past the end, the next read throws.
    void skip(std::size_t count) { m_pos += count; }

    std::string wideString() {
        std::string text;
        // Consumes the terminating zero as well, leaving the position at the next field. A string
        // without a terminator runs into the range check in read. Characters outside ASCII become
        // '?', so they cannot match an expected text by accident of code page.
        for (auto c = read<std::uint16_t>(); c != 0; c = read<std::uint16_t>())
            text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    // A name or ordinal: "" for none, "#n" for an ordinal, else the text.
    std::string nameOrOrdinal() {
        const auto first = read<std::uint16_t>();
        if (first == 0x0000) return "";
        // The words 0xFFFF, 0x0081 give "#129", the form in which the tables below name a picture
        // or icon.
        if (first == 0xFFFF) return "#" + std::to_string(read<std::uint16_t>());
        // The word just read was the first character of a text, so step back and let wideString
        // read it again.
        m_pos -= 2;
        return wideString();
    }

  private:
    const std::vector<std::uint8_t>& m_data;
    std::size_t m_pos = 0;
};

// The expected tables fill this by position, so reordering the fields would change what each row
// means. The order differs from the stored one, where the id comes after the position and size.
struct Control {
    std::uint32_t id;
    std::string windowClass;
    DWORD style;
    short x, y, cx, cy;
    std::string text;
};

struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, windowClass, caption;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::string typeface;
    std::vector<Control> controls;
};

// Dialog templates store the predefined window classes as ordinals, 0x80 for buttons and 0x82 for
// static controls. Any other class keeps its "#n" or name and so shows up in a failed comparison.
std::string className(const std::string& nameOrOrdinal) {
    if (nameOrOrdinal == "#128") return "Button";
    if (nameOrOrdinal == "#130") return "Static";
    return nameOrOrdinal;
}

// The extended template that DS_SHELLFONT dialogs are stored as.
DialogTemplate parseDialog(const std::vector<std::uint8_t>& data) {
    Reader in(data);
    DialogTemplate dialog;
    // An extended template opens with version 1 and the signature 0xFFFF. The left operand is
    // evaluated first, so the two words are read in their stored order.
    if (in.read<WORD>() != 1 || in.read<WORD>() != 0xFFFF)
        throw std::runtime_error("not an extended dialog template");
    // Not compared, but it has to be read to reach the next field.
    in.read<DWORD>();  // help id
    dialog.exStyle = in.read<DWORD>();
    dialog.style = in.read<DWORD>();
    const WORD count = in.read<WORD>();
    dialog.x = in.read<short>();
    dialog.y = in.read<short>();
    dialog.cx = in.read<short>();
    dialog.cy = in.read<short>();
    dialog.menu = in.nameOrOrdinal();
    dialog.windowClass = in.nameOrOrdinal();
    dialog.caption = in.wideString();
    // The font fields exist only with this style bit, which DS_SHELLFONT includes. Reading them
    // without it would swallow the start of the first control.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.read<WORD>();
        dialog.weight = in.read<WORD>();
        dialog.italic = in.read<BYTE>();
        dialog.charset = in.read<BYTE>();
        dialog.typeface = in.wideString();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary, while the strings and creation data before
        // it can end between two. Without this step, every later field would be shifted.
        in.alignTo4();
        Control control{};
        in.read<DWORD>();  // help id
        // Control has no field for an extended style, so a nonzero one is refused here rather than
        // dropped unseen.
        if (in.read<DWORD>() != 0) throw std::runtime_error("a control has an extended style");
        control.style = in.read<DWORD>();
        control.x = in.read<short>();
        control.y = in.read<short>();
        control.cx = in.read<short>();
        control.cy = in.read<short>();
        control.id = in.read<DWORD>();
        control.windowClass = className(in.nameOrOrdinal());
        // For a picture or icon control this is the ordinal of its resource. It does not go
        // through className, so "#128" stays as it is here although it means "Button" as a class.
        control.text = in.nameOrOrdinal();
        // The inner read takes the byte count and moves past it before skip adds that count; zero
        // skips nothing.
        in.skip(in.read<WORD>());  // creation data
        dialog.controls.push_back(control);
    }
    return dialog;
}

// The id -1 of a control that the program need not address, as the 32-bit value an extended
// template stores.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Without WS_VISIBLE the control exists in the dialog but is not drawn.
constexpr DWORD kHiddenChild = WS_CHILD;
constexpr DWORD kShellFontDialog =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

// Compares in template order, which is also the dialog's tab order, so a swapped pair fails even
// if both controls are right.
void expectControls(const DialogTemplate& dialog, const std::vector<Control>& expected) {
    // Equal sizes are needed before indexing both lists with one counter. The assertion leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(dialog.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const Control& got = dialog.controls[i];
        const Control& want = expected[i];
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.windowClass, want.windowClass);
        EXPECT_EQ(got.style, want.style) << std::hex << got.style << " vs " << want.style;
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.text, want.text);
    }
}

// Checks what both dialogs have in common. The empty menu and class mean no menu and the system's
// standard dialog class.
void expectShellFont(const DialogTemplate& dialog) {
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 0);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, DEFAULT_CHARSET);
    EXPECT_EQ(dialog.typeface, "MS Shell Dlg");
    EXPECT_EQ(dialog.menu, "");
    EXPECT_EQ(dialog.windowClass, "");
}

TEST_F(ProgramResources, MainDialogTemplate) {
    const DialogTemplate dialog = parseDialog(bytes(IDD_MAIN, RT_DIALOG));
    EXPECT_EQ(dialog.style, kShellFontDialog | WS_VISIBLE) << std::hex << dialog.style;
    EXPECT_EQ(dialog.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(dialog.caption, "KESTRIN");
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 130);
    EXPECT_EQ(dialog.cy, 154);
    expectShellFont(dialog);
    const DWORD centredText = kChild | SS_CENTER | WS_GROUP;
    expectControls(
        dialog,
        {
            {IDOK, "Button", kHiddenChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 2, 130, 8, 14, "OK"},
            {IDCANCEL, "Button", kHiddenChild | BS_PUSHBUTTON | WS_TABSTOP, 2, 113, 6, 14,
             "Cancel"},
            // A doubled "&": drawn as one, no mnemonic, one "&" for screen readers too.
            {kNoId, "Static", centredText, 4, 25, 122, 8, "DSC-Fx PMP Files Drag && Drop here."},
            {IDC_BROWSE, "Button", kHiddenChild | BS_PUSHBUTTON | WS_TABSTOP, 123, 107, 6, 16,
             "..."},
            {IDC_PICTURE, "Static", kChild | SS_BITMAP, 8, 41, 113, 88, "#129"},
            {kNoId, "Static", centredText, 7, 132, 122, 17,
             "PMP header is added to bottom of JPG as COMMENT."},
            {kNoId, "Static", centredText | SS_SUNKEN, 3, 9, 122, 11, "PMP to JPG file converter"},
        });
}

TEST_F(ProgramResources, AboutDialogTemplate) {
    const DialogTemplate dialog = parseDialog(bytes(IDD_ABOUT, RT_DIALOG));
    EXPECT_EQ(dialog.style, kShellFontDialog) << std::hex << dialog.style;
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.caption, "About kestrin");
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 170);
    EXPECT_EQ(dialog.cy, 62);
    expectShellFont(dialog);
    const DWORD leftText = kChild | SS_LEFT | WS_GROUP;
    expectControls(
        dialog,
        {
            {kNoId, "Static", leftText | SS_NOPREFIX, 42, 14, 114, 8, kAboutVersion.c_str()},
            {kNoId, "Static", leftText, 42, 26, 114, 8, "Ctrl+O: choose files to convert"},
            {IDOK, "Button", kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 113, 41, 50, 14,
             "OK"},
            {kNoId, "Static", kChild | SS_ICON, 14, 14, 20, 20, "#128"},
        });
}

TEST_F(ProgramResources, SystemMenuString) {
    char text[64] = "";
    // The returned length leaves out the terminating null: 17 characters, counting the "&" and the
    // three dots.
    EXPECT_EQ(LoadStringA(module, IDS_ABOUT_MENU, text, sizeof text), 17);
    EXPECT_STREQ(text, "&About kestrin...");
    // Its neighbours in the same string block are empty, so only 101 resolves.
    EXPECT_EQ(LoadStringA(module, IDS_ABOUT_MENU - 1, text, sizeof text), 0);
    EXPECT_EQ(LoadStringA(module, IDS_ABOUT_MENU + 1, text, sizeof text), 0);
}

#pragma pack(push, 2)
// Packed to two bytes, the entry takes 14 bytes as stored. Default alignment would pad it to 16,
// and as Reader advances by sizeof, each entry after the first would be misread.
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconGroupHoldsFourSixteenColourImagesThenLargerScales) {
    const auto group = bytes(IDI_APP, RT_GROUP_ICON);
    Reader in(group);
    ASSERT_EQ(in.read<WORD>(), 0);
    ASSERT_EQ(in.read<WORD>(), 1);  // icons, not cursors
    // Must equal the number of rows in the table below, which the loop reads one entry each for.
    ASSERT_EQ(in.read<WORD>(), 8);
    const struct {
        int size, colours, bits;
    } expected[] = {
        {48, 16, 4},
        {32, 16, 4},
        {24, 16, 4},
        {16, 16, 4},
        // For 125 to 200 %: true colour with alpha, the largest as PNG.
        {64, 0, 32},
        {40, 0, 32},
        {20, 0, 32},
        {256, 0, 32},
    };
    for (const auto& image : expected) {
        const int size = image.size;
        SCOPED_TRACE(std::to_string(size) + " px");
        const auto entry = in.read<GroupIconEntry>();
        // A size of 256 is written as 0.
        EXPECT_EQ(entry.width, size % 256);
        EXPECT_EQ(entry.height, size % 256);
        EXPECT_EQ(entry.colourCount, image.colours);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, image.bits);

        // The group only describes the images; each entry's id leads to the RT_ICON resource that
        // holds the pixels.
        auto data = bytes(entry.id, RT_ICON);
        ASSERT_EQ(data.size(), entry.bytesInRes);
        const auto side = static_cast<std::size_t>(size);
        // The mask has one bit per pixel and rows padded to 32 bits: a side of 48 gives (48 + 31)
        // / 32 * 4 = 8 bytes. The integer division must come before the multiplication.
        const std::size_t maskRow = (side + 31) / 32 * 4;
        if (size == 256) {
            const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            ASSERT_GE(data.size(), sizeof signature + 16);
            EXPECT_EQ(std::memcmp(data.data(), signature, sizeof signature), 0);
            // IHDR: width and height, big-endian, 8 bits per channel, RGBA.
            const std::uint8_t header[] = {0, 0, 1, 0, 0, 0, 1, 0, 8, 6};
            // The signature takes 8 bytes and the chunk's length and type 4 each, so the width
            // starts at offset 16. The bytes 0, 0, 1, 0 are 256.
            EXPECT_EQ(std::memcmp(data.data() + 16, header, sizeof header), 0);
        } else {
            ASSERT_GE(data.size(), sizeof(BITMAPINFOHEADER));
            BITMAPINFOHEADER info;
            std::memcpy(&info, data.data(), sizeof info);
            EXPECT_EQ(info.biWidth, size);
            EXPECT_EQ(info.biHeight, 2 * size);  // colour image and mask
            EXPECT_EQ(info.biBitCount, image.bits);
            // The same padding for the colour rows: 48 pixels of 4 bits are 192 bits, or 24 bytes.
            const std::size_t colourRow =
                (side * static_cast<std::size_t>(image.bits) + 31) / 32 * 4;
            // Sixteen colours of four bytes each; the 32-bit images hold their colours in the
            // pixels and have no palette.
            const std::size_t palette = image.bits == 4 ? 16 * 4 : 0;
            // For the 48-pixel image: 40 + 64 + (24 + 8) * 48 = 1640 bytes.
            EXPECT_EQ(data.size(), sizeof info + palette + (colourRow + maskRow) * side);
        }
        // The system itself takes the image for an icon.
        HICON icon = CreateIconFromResourceEx(data.data(), static_cast<DWORD>(data.size()), TRUE,
                                              0x00030000, size, size, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr);
        if (icon) DestroyIcon(icon);
    }
}

TEST_F(ProgramResources, CameraPictureIs170By143With256Colours) {
    const auto picture = bytes(IDB_CAMERA, RT_BITMAP);
    ASSERT_GE(picture.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER info;
    std::memcpy(&info, picture.data(), sizeof info);
    EXPECT_EQ(info.biWidth, 170);
    EXPECT_EQ(info.biHeight, 143);
    EXPECT_EQ(info.biBitCount, 8);
    EXPECT_EQ(info.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(info.biClrUsed, 256u);
    // Bitmap rows are padded to four bytes: at one byte per pixel, 170 becomes 172.
    const std::size_t row = (170 + 3) & ~3;
    // Header, 256 palette entries of four bytes and the rows: 40 + 1024 + 172 * 143 = 25660 bytes.
    EXPECT_EQ(picture.size(), sizeof info + 256 * 4 + row * 143);
    // The system itself takes it for a picture of that size.
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageA(module, MAKEINTRESOURCEA(IDB_CAMERA), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    BITMAP loaded{};
    // Copies the dimensions out, so they can still be compared after the bitmap is deleted.
    GetObjectA(bitmap, sizeof loaded, &loaded);
    DeleteObject(bitmap);
    EXPECT_EQ(loaded.bmWidth, 170);
    EXPECT_EQ(loaded.bmHeight, 143);
}

TEST_F(ProgramResources, CameraPicturesForLargerScalesAreDrawnToTheirSize) {
    // The base picture is 170 by 143. At 125 % that makes 212.5 by 178.75, stored as 212 by 179;
    // at 150 %, 255 by 214.5, stored as 255 by 214.
    const struct {
        UINT id;
        int width, height;
    } expected[] = {
        {IDB_CAMERA_125, 212, 179},
        {IDB_CAMERA_150, 255, 214},
        {IDB_CAMERA_200, 340, 286},
    };
    for (const auto& picture : expected) {
        SCOPED_TRACE(picture.id);
        const auto data = bytes(picture.id, RT_BITMAP);
        ASSERT_GE(data.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER info;
        std::memcpy(&info, data.data(), sizeof info);
        EXPECT_EQ(info.biWidth, picture.width);
        EXPECT_EQ(info.biHeight, picture.height);
        EXPECT_EQ(info.biBitCount, 8);
        EXPECT_EQ(info.biClrUsed, 256u);
        auto* bitmap = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(picture.id),
                                                       IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(bitmap, nullptr);
        DeleteObject(bitmap);
    }
}

// Loads the version data anew for each test. VerQueryValueA returns pointers into block, so block
// must not be resized while one is in use.
class VersionBlock : public ::testing::Test {
  protected:
    void SetUp() override {
        const DWORD size = GetFileVersionInfoSizeA(kExePath, nullptr);
        ASSERT_NE(size, 0u);
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(kExePath, 0, size, block.data()));
    }
    // A missing or empty entry gives "?", which matches none of the expected texts, so the test
    // fails with the entry's name instead of stopping.
    std::string value(const std::string& path) {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), path.c_str(), &data, &length) || length == 0) return "?";
        return static_cast<const char*>(data);
    }
    std::vector<std::uint8_t> block;
};

TEST_F(VersionBlock, FixedInfo) {
    void* data = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &data, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(data);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // The patch level goes last, after a zero: 0.1.1 is 0.1.0.1.
    const DWORD high = KESTRIN_VERSION_MAJOR << 16 | KESTRIN_VERSION_MINOR;
    const DWORD low = KESTRIN_VERSION_PATCH;
    EXPECT_EQ(fixed.dwFileVersionMS, high);
    EXPECT_EQ(fixed.dwFileVersionLS, low);
    EXPECT_EQ(fixed.dwProductVersionMS, high);
    EXPECT_EQ(fixed.dwProductVersionLS, low);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, static_cast<DWORD>(VS_FF_PRIVATEBUILD));
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionBlock, StringsAndTranslation) {
    const struct {
        const char* name;
        const char* text;
    } expected[] = {
        {"CompanyName", "The Kestrin developers"},
        {"FileDescription", "Kestrin"},
        {"FileVersion", kVersionText.c_str()},
        {"InternalName", "kestrin.exe"},
        {"LegalCopyright", KESTRIN_COPYRIGHT ". MIT licence."},
        {"OriginalFilename", "kestrin.exe"},
        {"PrivateBuild", "Version " KESTRIN_VERSION},
        {"ProductName", "Kestrin"},
        {"ProductVersion", kVersionText.c_str()},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(value(std::string("\\StringFileInfo\\040904e4\\") + entry.name), entry.text)
            << entry.name;

    void* data = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &data, &length));
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const WORD*>(data);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);
}

// The last parameter carries a pointer to the caller's int. Returning TRUE keeps the enumeration
// going, so a second manifest would be counted too.
BOOL CALLBACK countName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

TEST_F(ProgramResources, ManifestAsksForNothingButTheCallersRights) {
    int manifests = 0;
    EnumResourceNamesA(module, RT_MANIFEST, countName, reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);
    // Windows looks for a program's own manifest under id 1.
    const auto data = bytes(1, RT_MANIFEST);
    // Resource data need not end in a null, so the text is built from the byte range.
    const std::string text(data.begin(), data.end());
    EXPECT_NE(text.find(R"(level="asInvoker")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(uiAccess="false")"), std::string::npos) << text;
    // No assembly to depend on: not Common Controls 6 (the classic look), not a runtime.
    EXPECT_EQ(text.find("dependency"), std::string::npos) << text;
}

TEST_F(ProgramResources, ManifestNamesWindows7To11AndDrawsForEachMonitorsDpi) {
    const auto data = bytes(1, RT_MANIFEST);
    const std::string text(data.begin(), data.end());
    const char* const systems[] = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char* id : systems)
        EXPECT_NE(text.find(std::string(R"(<supportedOS Id=")") + id + R"("/>)"), std::string::npos)
            << id;
    // Windows takes the first value in the list that it knows, so PerMonitor serves systems
    // without PerMonitorV2. Systems that do not know this element use dpiAware, checked next.
    EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << text;
    EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
}

// The program's own file: its PE header's promises to the loader.
TEST(ProgramFile, MovableNoExecuteDataAndNoStructuredExceptionHandlers) {
    HANDLE file =
        CreateFileA(kExePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> head(4096);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr));
    CloseHandle(file);
    IMAGE_DOS_HEADER dos{};
    std::memcpy(&dos, head.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    IMAGE_NT_HEADERS32 nt{};
    // The offset of the PE header comes from the file, so the header's end is compared with the
    // bytes actually read before copying.
    ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof nt, got);
    std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    const WORD flags = nt.OptionalHeader.DllCharacteristics;
    // Lets the loader place the program at a varying address; the next flag declares that it runs
    // with non-executable data pages.
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    // Its exceptions unwind by DWARF tables, so no handler is ever registered on the stack.
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NO_SEH);
}

}  // namespace
