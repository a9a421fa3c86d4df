// The maker's addresses behind the help menu's items and the about box's link labels.
#pragma once

namespace quenlow {

inline constexpr const char* kHomePageUrl = "https://quenlow.example.org/";
inline constexpr const char* kEmailUrl = "mailto:support@quenlow.example.org";
inline constexpr const char* kChatUrl = "https://quenlow.example.org/chat";

inline constexpr const char* kHomePageText = "quenlow.example.org";
inline constexpr const char* kEmailText = "support@quenlow.example.org";
inline constexpr const char* kChatText = "在线交流";

}  // namespace quenlow
