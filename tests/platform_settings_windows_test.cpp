// The user's settings as REG_DWORD values under HKCU\Software\Trallix. A
// name of the test's own, so that a user's choices stay as they were.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

namespace trallix {
namespace {

constexpr const wchar_t* kKey = L"Software\\Trallix";
// The wide spelling of the "test-choice" that the tests pass to ReadSetting and WriteSetting. The
// two must stay alike, or SetRaw would write a value that ReadSetting does not look at.
constexpr const wchar_t* kName = L"test-choice";

class PlatformSettingsWindowsTest : public ::testing::Test {
protected:
    // Removes the value beforehand too, in case an earlier run ended before its TearDown.
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    // The result is ignored, because a value that is not there gives an error and that is fine
    // here.
    static void Remove() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kName); }
    static void SetRaw(DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kName, type, data, size),
                  ERROR_SUCCESS);
    }
};

TEST_F(PlatformSettingsWindowsTest, AChoiceIsADwordAndComesBack)
{
    EXPECT_EQ(platform::ReadSetting("test-choice"), std::nullopt);
    platform::WriteSetting("test-choice", true);
    EXPECT_EQ(platform::ReadSetting("test-choice"), true);
    DWORD value = 0;
    // Goes in as the room in value, in bytes. The RRF_RT_REG_DWORD flag makes the call fail for
    // another type, so the type is checked too.
    DWORD size = sizeof(value);
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, kKey, kName, RRF_RT_REG_DWORD, nullptr, &value, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(value, 1U);
    platform::WriteSetting("test-choice", false);
    EXPECT_EQ(platform::ReadSetting("test-choice"), false);
    EXPECT_EQ(platform::SettingsPlace(), "HKEY_CURRENT_USER\\Software\\Trallix");
}

TEST_F(PlatformSettingsWindowsTest, AValueOfAnotherTypeOrNumberIsNoChoice)
{
    const wchar_t text[] = L"1";
    // Two wide characters make 4 bytes, as many as a DWORD has, so the size cannot tell the types
    // apart.
    SetRaw(REG_SZ, text, sizeof(text));
    EXPECT_EQ(platform::ReadSetting("test-choice"), std::nullopt);
    const DWORD seven = 7;
    SetRaw(REG_DWORD, &seven, sizeof(seven));
    EXPECT_EQ(platform::ReadSetting("test-choice"), std::nullopt);
}

}  // namespace
}  // namespace trallix
