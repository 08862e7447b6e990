// Settings as REG_DWORD values under HKEY_CURRENT_USER\Software\Trallix,
// 1 for on and 0 for off, where Windows programs keep their user's choices.
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/windows_internal.h"

#include <string>

namespace trallix::platform {

namespace {

constexpr const wchar_t* kKey = L"Software\\Trallix";

std::wstring WideName(std::string_view name)
{
    return PathFromUtf8(name).wstring();
}

// Closes the key when it goes.
class OwnedKey {
public:
    OwnedKey() = default;
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;
    ~OwnedKey()
    {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

std::optional<bool> ReadSetting(std::string_view name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // Of another type, or any other failure: as if never saved.
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, WideName(name).c_str(), RRF_RT_REG_DWORD, nullptr,
                       &value, &size) != ERROR_SUCCESS ||
        value > 1) {
        return std::nullopt;
    }
    return value == 1;
}

void WriteSetting(std::string_view name, bool value)
{
    OwnedKey key;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, key.Out(), nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD data = value ? 1 : 0;
        status = ::RegSetValueExW(key.Get(), WideName(name).c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&data), sizeof(data));
    }
    if (status != ERROR_SUCCESS) {
        detail::ThrowSystemError(detail::ErrnoOf(static_cast<DWORD>(status)));
    }
}

std::string SettingsPlace()
{
    return "HKEY_CURRENT_USER\\Software\\Trallix";
}

}  // namespace trallix::platform
