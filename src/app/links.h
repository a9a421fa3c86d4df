// The maker's addresses, all in one place and all on one web host: the help menu's items, the
// about box's link labels, the advertisement label's defaults, the download page, and the
// update service and content server that the background check asks.
#pragma once

namespace quenlow {

inline constexpr const char* kMakerHost = "www.quenlow.com";

inline constexpr const char* kHomePageUrl = "http://www.quenlow.com/";
inline constexpr const char* kHelpPageUrl = "http://www.quenlow.com/help/";
inline constexpr const char* kDownloadPageUrl = "http://www.quenlow.com/download/";
inline constexpr const char* kChatUrl = "http://www.quenlow.com/chat/";
inline constexpr const char* kEmailUrl = "mailto:support@quenlow.com";

inline constexpr const char* kHomePageText = "www.quenlow.com";
inline constexpr const char* kEmailText = "support@quenlow.com";
inline constexpr const char* kChatText = "在线交流";

// The service addresses are kept enciphered (DeStr) and decode to
// "http://www.quenlow.com/qn10/version.txt" and "http://www.quenlow.com".
inline constexpr const char* kStoredUpdateAddress =
    "00000027F9CE8B165BCA92F60F1CFA7F849EED8A34AEE4C14D137A3C4B66A10B"
    "DCF0F4249F683A1572CCF8746A59EF6238B3141312E6E73E569E47DEF86FBF1F"
    "33FCC7F19129714C68495E1147FCECB21E7A7E18";
inline constexpr const char* kStoredContentAddress =
    "00000016F9CE8B165BCA92F60F1CFA7F849EED8A34AEE4C14D137A3C4B66A10B"
    "DCF0F42410DC2DC8795531305A5C50ACC60F48D3";

}  // namespace quenlow
